#!/usr/bin/env python3
"""An HTTPS server for the update-check tests.

    httpsreply.py PORT CERT KEY REPLYFILE

Answers every GET on 127.0.0.1:PORT with the bytes of REPLYFILE, and records
the request path in REPLYFILE.path. Prints "ready" once it listens.
"""
import http.server
import ssl
import sys


class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        with open(sys.argv[4] + ".path", "w") as out:
            out.write(self.path)
        with open(sys.argv[4], "rb") as f:
            body = f.read()
        self.send_response(200)
        self.send_header("Content-Type", "text/plain")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


def main():
    server = http.server.HTTPServer(("127.0.0.1", int(sys.argv[1])), Handler)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(sys.argv[2], sys.argv[3])
    server.socket = context.wrap_socket(server.socket, server_side=True)
    print("ready", flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
