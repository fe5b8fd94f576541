"""A headless chromium driven through its DevTools protocol, over the pipe chromium offers for
it (--remote-debugging-pipe: JSON messages ended by NUL on descriptors 3 and 4), with Python's
standard library only; and a loopback server of the site with a folder of a test's own files."""

import functools
import http.server
import json
import os
import select
import shutil
import subprocess
import tempfile
import threading
import time


class BrowserError(Exception):
    pass


def find_chromium():
    for name in ("chromium", "chromium-browser", "google-chrome"):
        path = shutil.which(name)
        if path:
            return path
    raise BrowserError("no chromium found (scripts/setup.sh --test installs it)")


class Browser:
    """One headless chromium with a fresh profile; `page(url)` opens a tab and attaches to it."""

    def __init__(self, width=1000, height=800):
        self.profile = tempfile.mkdtemp(prefix="voranth-chromium-")
        flags = ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update",
                 "--disable-sync", "--user-data-dir=" + self.profile,
                 "--remote-debugging-pipe", f"--window-size={width},{height}",
                 "--disable-background-timer-throttling",
                 "--disable-renderer-backgrounding"]
        # Chromium's sandbox refuses to start as root; only then is it turned off.
        if os.geteuid() == 0:
            flags.append("--no-sandbox")
        to_child_r, self.to_child = os.pipe()
        self.from_child, from_child_w = os.pipe()
        # The child reads commands on descriptor 3 and writes answers on 4 (moved out of the way
        # first, in case the pipes themselves are 3 or 4).
        def arrange():
            high_r, high_w = os.dup(to_child_r) + 100, os.dup(from_child_w) + 100
            os.dup2(to_child_r, high_r)
            os.dup2(from_child_w, high_w)
            os.dup2(high_r, 3)
            os.dup2(high_w, 4)
        log = open(os.path.join(self.profile, "chromium.log"), "wb")
        self.process = subprocess.Popen([find_chromium(), *flags, "about:blank"],
                                        pass_fds=(3, 4, to_child_r, from_child_w),
                                        preexec_fn=arrange, stdout=log, stderr=log)
        log.close()
        os.close(to_child_r)
        os.close(from_child_w)
        self.buffer = b""
        self.next_id = 0
        self.events = []
        self.lock = threading.Lock()

    def close(self):
        try:
            self.send("Browser.close", timeout=10)
        except BrowserError:
            pass
        try:
            self.process.wait(timeout=20)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        for fd in (self.to_child, self.from_child):
            try:
                os.close(fd)
            except OSError:
                pass
        shutil.rmtree(self.profile, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def _read_message(self, deadline):
        while b"\0" not in self.buffer:
            left = deadline - time.monotonic()
            if left <= 0:
                raise BrowserError("chromium did not answer in time")
            ready, _, _ = select.select([self.from_child], [], [], left)
            if not ready:
                continue
            chunk = os.read(self.from_child, 1 << 20)
            if not chunk:
                raise BrowserError("chromium ended")
            self.buffer += chunk
        message, self.buffer = self.buffer.split(b"\0", 1)
        return json.loads(message)

    def send(self, method, params=None, session=None, timeout=60):
        """Sends one command and waits for its answer; events met meanwhile are kept."""
        with self.lock:
            self.next_id += 1
            ident = self.next_id
            message = {"id": ident, "method": method, "params": params or {}}
            if session:
                message["sessionId"] = session
            os.write(self.to_child, json.dumps(message).encode() + b"\0")
            deadline = time.monotonic() + timeout
            while True:
                answer = self._read_message(deadline)
                if answer.get("id") == ident:
                    if "error" in answer:
                        raise BrowserError(f"{method}: {answer['error'].get('message')}")
                    return answer.get("result", {})
                self.events.append(answer)

    def page(self, url):
        target = self.send("Target.createTarget", {"url": "about:blank"})["targetId"]
        session = self.send("Target.attachToTarget", {"targetId": target, "flatten": True})
        page = Page(self, session["sessionId"], target)
        page.send("Page.enable")
        page.send("Runtime.enable")
        page.send("Page.navigate", {"url": url})
        return page


class Page:
    def __init__(self, browser, session, target):
        self.browser, self.session, self.target = browser, session, target

    def send(self, method, params=None, timeout=60):
        return self.browser.send(method, params, self.session, timeout)

    def evaluate(self, expression, timeout=60):
        """The value of a JavaScript expression (a promise is awaited)."""
        result = self.send("Runtime.evaluate", {"expression": expression, "awaitPromise": True,
                                                "returnByValue": True}, timeout)
        if "exceptionDetails" in result:
            details = result["exceptionDetails"]
            text = details.get("exception", {}).get("description") or details.get("text")
            raise BrowserError(f"{expression}: {text}")
        return result.get("result", {}).get("value")

    def wait_for(self, expression, timeout=120, what=None):
        """Waits until the expression is true in the page: the page itself waits for it (a promise
        that checks at each animation frame or timer), so no fixed time is slept here."""
        script = f"""new Promise((resolve) => {{
            const end = performance.now() + {timeout * 1000};
            const check = () => {{
                let value = false;
                try {{ value = ({expression}); }} catch (e) {{}}
                if (value || performance.now() > end) resolve(Boolean(value));
                else setTimeout(check, 10);
            }};
            check();
        }})"""
        if not self.evaluate(script, timeout + 30):
            raise BrowserError(f"timed out waiting for {what or expression}")

    def mouse(self, kind, x, y, button="none", buttons=0):
        """A real pointer event at page point (x, y): kind is mouseMoved, mousePressed or
        mouseReleased; buttons the mask held (1 left, 2 right)."""
        self.send("Input.dispatchMouseEvent", {"type": kind, "x": x, "y": y, "button": button,
                                               "buttons": buttons, "clickCount": 1})

    def close(self):
        self.browser.send("Target.closeTarget", {"targetId": self.target})


class _SiteHandler(http.server.SimpleHTTPRequestHandler):
    extensions_map = {**http.server.SimpleHTTPRequestHandler.extensions_map,
                      ".wasm": "application/wasm", ".js": "text/javascript"}
    files = None  # the folder served under /test-files/

    def translate_path(self, path):
        if path.startswith("/test-files/") and self.files:
            name = path[len("/test-files/"):].split("?")[0]
            return os.path.join(self.files, os.path.basename(name))
        return super().translate_path(path)

    def log_message(self, format, *args):
        pass


class Site:
    """The site folder on a free loopback port, with `files` under /test-files/."""

    def __init__(self, folder, files=None):
        handler = functools.partial(type("Handler", (_SiteHandler,), {"files": files}),
                                    directory=folder)
        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
        self.server.daemon_threads = True
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()
        self.url = f"http://127.0.0.1:{self.server.server_address[1]}/"

    def close(self):
        self.server.shutdown()
        self.server.server_close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
