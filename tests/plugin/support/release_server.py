#!/usr/bin/env python3
"""A loopback server for the release check's tests, on Python's own HTTP server.

usage: release_server.py PORT_FILE DOC_DIR [CERT KEY]
Listens on 127.0.0.1 at a free port (HTTPS when given a certificate and key) and writes the port
to PORT_FILE once it accepts connections. Routes:
  /doc/NAME            200 with the bytes of DOC_DIR/NAME
  /status/N            status N with a small body
  /redirect/K/NAME     302 to /redirect/K-1/NAME, and K = 0 to /doc/NAME
  /to/ENCODED          302 to the percent-decoded address ENCODED
  /agent               200 with a release document whose notes carry the request's User-Agent
  /slow                waits a minute before it answers
Ends on its own after two minutes, so a crashed test leaves nothing behind.
"""
import http.server
import json
import os
import ssl
import sys
import threading
import time
import urllib.parse


class Handler(http.server.BaseHTTPRequestHandler):
    doc_dir = "."

    def log_message(self, *args):
        pass

    def send(self, status, body=b"", location=None):
        self.send_response(status)
        if location:
            self.send_header("Location", location)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        parts = self.path.split("/")[1:]
        if parts[0] == "doc" and len(parts) == 2:
            try:
                with open(os.path.join(self.doc_dir, os.path.basename(parts[1])), "rb") as f:
                    self.send(200, f.read())
            except OSError:
                self.send(404)
        elif parts[0] == "status" and len(parts) == 2:
            self.send(int(parts[1]), b"no")
        elif parts[0] == "redirect" and len(parts) == 3:
            left = int(parts[1])
            target = "/doc/" + parts[2] if left == 0 else "/redirect/%d/%s" % (left - 1, parts[2])
            self.send(302, location=target)
        elif parts[0] == "to" and len(parts) == 2:
            self.send(302, location=urllib.parse.unquote(parts[1]))
        elif parts[0] == "agent":
            doc = {"release": {"version": "1.0.0", "downloadUrl": "https://x",
                               "notes": self.headers.get("User-Agent", "")}}
            self.send(200, json.dumps(doc).encode())
        elif parts[0] == "slow":
            time.sleep(60)
            self.send(200)
        else:
            self.send(404)


def main():
    port_file, Handler.doc_dir = sys.argv[1], sys.argv[2]
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    if len(sys.argv) == 5:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(sys.argv[3], sys.argv[4])
        server.socket = context.wrap_socket(server.socket, server_side=True)
    threading.Timer(120, os._exit, args=(0,)).start()
    with open(port_file + ".tmp", "w") as f:
        f.write(str(server.server_address[1]))
    os.replace(port_file + ".tmp", port_file)
    server.serve_forever()


if __name__ == "__main__":
    main()
