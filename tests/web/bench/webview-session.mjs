// The editor in a window of its own with the page in the plug-in's web view, for the web-view
// benchmarks: `editor_page_host --window` under Debian's xvfb-run, a fresh home for each session,
// questions to the page through the host (`page <script>`, answered by one line), and the
// processes the view runs in.

import { spawn } from "node:child_process";
import { mkdtempSync, readFileSync, readdirSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { createInterface } from "node:readline";

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const ticks = 100; // clock ticks per second of /proc's times (USER_HZ on Linux)

// utime + stime of a process or thread, in seconds.
export function cpuOf(statPath) {
  try {
    const stat = readFileSync(statPath, "utf8");
    const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
    return (Number(fields[11]) + Number(fields[12])) / ticks;
  } catch {
    return 0;
  }
}

// Every process below pid (children, grandchildren, ...).
export function descendants(pid) {
  const parents = new Map();
  for (const name of readdirSync("/proc")) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = readFileSync(`/proc/${name}/stat`, "utf8");
      parents.set(Number(name), Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]));
    } catch {
      // gone meanwhile
    }
  }
  const out = [];
  const walk = (p) => {
    for (const [child, parent] of parents) {
      if (parent === p) {
        out.push(child);
        walk(child);
      }
    }
  };
  walk(pid);
  return out;
}

// The host program below xvfb-run.
export function hostPid(rootPid) {
  for (const p of descendants(rootPid)) {
    try {
      if (readFileSync(`/proc/${p}/cmdline`, "utf8").split("\0").includes("--window")) return p;
    } catch {
      // gone meanwhile
    }
  }
  return -1;
}

// Resident memory of a process in bytes, 0 when it is gone.
export function residentBytes(pid) {
  try {
    const line = readFileSync(`/proc/${pid}/status`, "utf8").split("\n").find((l) => l.startsWith("VmRSS:"));
    return line ? Number(line.split(/\s+/)[1]) * 1024 : 0;
  } catch {
    return 0;
  }
}

// Starts the host with its window: {ask(script) -> the page's answer, command(text, answer) -> the
// host's whole answer line to any other command (the first line beginning with `answer`), pid() ->
// the host's process, close()}.
export function openWebView(hostBinary, name = "webview-bench") {
  const home = mkdtempSync(path.join(tmpdir(), `velorin-${name}-`));
  const env = { ...process.env, HOME: home, XDG_CONFIG_HOME: path.join(home, ".config"), VELORIN_PATCH_DIR: path.join(home, "patches") };
  const proc = spawn("xvfb-run", ["-a", "-s", "-screen 0 1400x1000x24", hostBinary, "--window"], { env, stdio: ["pipe", "pipe", "ignore"] });
  const waiting = []; // [answer prefix, resolve, command], in the order asked
  createInterface({ input: proc.stdout }).on("line", (line) => {
    // A host that does not know a command answers "unknown" and the command.
    const i = waiting.findIndex(([prefix, , text]) => line.startsWith(prefix) || line === `unknown ${text}`);
    if (i < 0) return;
    const [[, resolve]] = waiting.splice(i, 1);
    resolve(line);
  });
  const command = (text, answer) => new Promise((resolve) => {
    waiting.push([answer, resolve, text]);
    proc.stdin.write(`${text}\n`);
  });
  const ask = async (script) => (await command(`page ${script}`, "page ")).slice(5);
  const close = async () => {
    proc.stdin.end();
    const gone = () => proc.exitCode !== null || proc.signalCode !== null;
    const exit = new Promise((r) => proc.on("exit", r));
    const waitExit = (ms) => (gone() ? null : Promise.race([exit, sleep(ms)]));
    await waitExit(10000);
    // A host that does not quit is asked to end first: xvfb-run then stops its X server itself, which
    // a kill of xvfb-run would leave running along with the host.
    if (!gone()) {
      const host = hostPid(proc.pid);
      try {
        if (host > 0) process.kill(host, "SIGTERM");
      } catch {
        // gone meanwhile
      }
      await waitExit(5000);
    }
    if (!gone()) {
      proc.kill("SIGTERM");
      await waitExit(5000);
    }
    if (!gone()) proc.kill("SIGKILL");
    rmSync(home, { recursive: true, force: true });
  };
  return { ask, command, pid: () => hostPid(proc.pid), close };
}
