#!/usr/bin/env python3
"""An HTTPS server on 127.0.0.1 for the updater's tests.

    https_server.py CERT KEY ROUTES

Prints the port it listens on, then serves until killed. ROUTES is a JSON file,
read again for every request, mapping a path to what to answer:
    {"file": PATH}                      200 with the file (Content-Length set)
    {"status": 404}                     that status, empty body
    {"file": PATH, "mode": "cut"}       announces the whole file, sends half, closes
    {"file": PATH, "mode": "oversize"}  no length given; the file and as much again
    {"file": PATH, "mode": "slow", "seconds": S}
                                        the whole file in twenty pieces spread over S seconds
    {"mode": "hang"}                    accepts and never answers
    {"mode": "redirect", "to": URL}     302 to URL
"""
import http.server
import json
import ssl
import sys
import time


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"

    def log_message(self, *args):
        pass

    def do_GET(self):
        with open(sys.argv[3]) as f:
            routes = json.load(f)
        route = routes.get(self.path.split("?")[0])
        if route is None:
            self.send_response(404)
            self.end_headers()
            return
        mode = route.get("mode", "ok")
        if mode == "hang":
            time.sleep(120)
            return
        if mode == "redirect":
            self.send_response(302)
            self.send_header("Location", route["to"])
            self.end_headers()
            return
        if "status" in route:
            self.send_response(route["status"])
            self.end_headers()
            return
        with open(route["file"], "rb") as f:
            body = f.read()
        self.send_response(200)
        if mode != "oversize":
            self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if mode == "cut":
            self.wfile.write(body[: len(body) // 2])
            self.wfile.flush()
            self.connection.shutdown(2)
            return
        if mode == "slow":
            pieces = 20
            step = (len(body) + pieces - 1) // pieces
            for start in range(0, len(body), step):
                self.wfile.write(body[start:start + step])
                self.wfile.flush()
                time.sleep(float(route["seconds"]) / pieces)
            return
        self.wfile.write(body)
        if mode == "oversize":
            self.wfile.write(body)


def main():
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(sys.argv[1], sys.argv[2])
    server.socket = context.wrap_socket(server.socket, server_side=True)
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
