#!/usr/bin/env python3
"""Serves the browser build on 127.0.0.1 with the headers that isolate the page
(Cross-Origin-Opener-Policy and Cross-Origin-Embedder-Policy): only an isolated page has the
shared memory its AudioWorklet plays from; without them the page falls back to the browser's
older, slower sound path and says so.
Usage: python3 web/serve.py [FOLDER [PORT]]   (FOLDER: build/web, PORT: 8000)"""
import functools
import http.server
import sys


class IsolatingHandler(http.server.SimpleHTTPRequestHandler):
    extensions_map = {**http.server.SimpleHTTPRequestHandler.extensions_map, ".wasm": "application/wasm",
                      ".js": "text/javascript"}

    def end_headers(self):
        self.send_header("Cross-Origin-Opener-Policy", "same-origin")
        self.send_header("Cross-Origin-Embedder-Policy", "require-corp")
        super().end_headers()


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else "build/web"
    port = int(sys.argv[2]) if len(sys.argv) > 2 else 8000
    handler = functools.partial(IsolatingHandler, directory=folder)
    with http.server.ThreadingHTTPServer(("127.0.0.1", port), handler) as server:
        print(f"Serving {folder} on http://127.0.0.1:{server.server_address[1]}/", flush=True)
        server.serve_forever()


if __name__ == "__main__":
    main()
