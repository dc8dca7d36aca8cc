// Records every message the page sends to the plug-in, in order, by watching the bridge's socket
// (the web view's bridge object itself is frozen).
export async function recordPageMessages(page) {
  await page.evaluate(() => {
    window.sentToHost = [];
    if (window.sentToHostWatched) return;
    window.sentToHostWatched = true;
    const send = WebSocket.prototype.send;
    WebSocket.prototype.send = function (text) {
      try {
        const m = JSON.parse(text);
        if (m && m.kind === "event") window.sentToHost.push(m.payload);
      } catch {
        // Not a bridge message.
      }
      return send.call(this, text);
    };
  });
}

// The recorded messages of the given types.
export function pageMessages(page, types) {
  return page.evaluate((t) => window.sentToHost.filter((m) => m && t.includes(m.type)), types);
}
