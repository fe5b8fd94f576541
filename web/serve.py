#!/usr/bin/env python3
"""Serves a folder of static files on 127.0.0.1 (the web site that ./run --web builds).

    web/serve.py FOLDER [--port N]

Prints the address once it listens (port 0, the default, takes a free port) and serves until
Ctrl+C. Only the standard library; any other static web server serves the site as well.
"""
import argparse
import functools
import http.server
import sys


class Handler(http.server.SimpleHTTPRequestHandler):
    extensions_map = {**http.server.SimpleHTTPRequestHandler.extensions_map,
                      ".wasm": "application/wasm", ".js": "text/javascript",
                      ".data": "application/octet-stream"}

    def log_message(self, format, *args):  # quiet: the address is all a person needs
        pass

    def end_headers(self):
        # A rebuilt site is loaded afresh, never from the browser's cache.
        self.send_header("Cache-Control", "no-cache")
        super().end_headers()


def make_server(folder, port=0):
    """A threading server of `folder` on 127.0.0.1:port, not yet serving."""
    handler = functools.partial(Handler, directory=folder)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", port), handler)
    server.daemon_threads = True
    return server


def main():
    parser = argparse.ArgumentParser(prog="serve.py", description=__doc__.splitlines()[0])
    parser.add_argument("folder")
    parser.add_argument("--port", type=int, default=0)
    options = parser.parse_args()
    try:
        server = make_server(options.folder, options.port)
    except OSError as error:
        print(f"serve.py: cannot listen on 127.0.0.1:{options.port}: {error.strerror}",
              file=sys.stderr)
        return 1
    print(f"Serving {options.folder} at http://127.0.0.1:{server.server_address[1]}/ "
          "(Ctrl+C stops)", flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    finally:
        server.server_close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
