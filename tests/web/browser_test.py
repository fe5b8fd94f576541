#!/usr/bin/env python3
"""The web pages in a real browser (headless chromium, driven through its DevTools protocol),
against the same programs built natively and run headless:

  - the demonstration and gfxview play a script, and the canvas at each compared flip equals
    the native run's shot of that flip, pixel for pixel;
  - real pointer events raise and drag a window, the right button ends the program with status
    0, and the session the page recorded replays natively to the same last frame;
  - a bad picture given to gfxview is named on the page, which stays responsive.

    browser_test.py --site build/web --native build/debug [--source .] [-k NAME]
"""
import argparse
import base64
import os
import shutil
import subprocess
import sys
import tempfile
import unittest
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cdp  # noqa: E402

OPTIONS = None


def read_ppm(path):
    """(width, height, RGB bytes) of a binary PPM."""
    with open(path, "rb") as f:
        data = f.read()
    fields, at = [], 0
    while len(fields) < 4:
        while data[at:at + 1].isspace():
            at += 1
        if data[at:at + 1] == b"#":
            at = data.index(b"\n", at)
            continue
        end = at
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[at:end])
        at = end
    if fields[0] != b"P6" or fields[3] != b"255":
        raise ValueError(f"{path}: not an 8-bit binary PPM")
    width, height = int(fields[1]), int(fields[2])
    return width, height, data[at + 1:at + 1 + width * height * 3]


def canvas_rgb(frame):
    rgba = base64.b64decode(frame["rgba"])
    rgb = bytearray(len(rgba) // 4 * 3)
    rgb[0::3], rgb[1::3], rgb[2::3] = rgba[0::4], rgba[1::4], rgba[2::4]
    return frame["width"], frame["height"], bytes(rgb)


def first_difference(a, b, width):
    for i in range(0, min(len(a), len(b)), 3):
        if a[i:i + 3] != b[i:i + 3]:
            return f"first at ({i // 3 % width}, {i // 3 // width}): {a[i:i+3].hex()} vs {b[i:i+3].hex()}"
    return "sizes differ"


def run_native(program, args, cwd=None):
    command = [os.path.join(OPTIONS.native, program), "--headless", *args]
    done = subprocess.run(command, cwd=cwd, capture_output=True, text=True, timeout=600)
    return done.returncode, done.stderr


class BrowserTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.files = tempfile.mkdtemp(prefix="voranth-web-test-")
        cls.site = cdp.Site(OPTIONS.site, cls.files)
        cls.browser = cdp.Browser()

    @classmethod
    def tearDownClass(cls):
        cls.browser.close()
        cls.site.close()
        shutil.rmtree(cls.files, ignore_errors=True)

    def open(self, page, **query):
        pairs = []
        for key, value in query.items():
            for v in value if isinstance(value, list) else [value]:
                pairs.append((key.replace("_", "-"), v))
        url = self.site.url + page + ("?" + urllib.parse.urlencode(pairs) if pairs else "")
        tab = self.browser.page(url)
        self.addCleanup(tab.close)
        tab.wait_for("typeof voranthPage !== 'undefined'", 60, "the page's script")
        return tab

    def expect_frames_equal_native(self, tab, flips, native_dir):
        tab.wait_for(" && ".join(f"({f} in voranthPage.frames)" for f in flips) +
                     " || voranthPage.status !== null", 300, f"the canvas at flips {flips}")
        for flip in flips:
            with self.subTest(flip=flip):
                frame = tab.evaluate(f"voranthPage.frames[{flip}] || null")
                self.assertIsNotNone(frame, f"no frame at flip {flip}; page said: "
                                     f"{tab.evaluate('voranthPage.messages')}")
                width, height, shown = canvas_rgb(frame)
                nw, nh, native = read_ppm(os.path.join(native_dir, f"{flip}.ppm"))
                self.assertEqual((width, height), (nw, nh))
                self.assertTrue(shown == native, f"flip {flip}: the canvas differs from the "
                                f"native shot, {first_difference(shown, native, width)}")

    def scripted(self, page, program, script, flips, clock, program_args, page_files=None):
        native_dir = tempfile.mkdtemp(dir=self.files)
        # A name of its own for each test's script: the browser may keep an earlier test's file
        # of the same address in its cache and play that session instead.
        served = f"{page.split('.')[0]}-{os.path.basename(script)}"
        shutil.copy(script, os.path.join(self.files, served))
        shots = [f"{f}:{f}.ppm" for f in flips]
        args = ["--script", script, "--clock", str(clock)]
        for flip in flips:
            args += ["--shot", f"{flip}:{os.path.join(native_dir, f'{flip}.ppm')}"]
        status, err = run_native(program, args + program_args)
        self.assertIn(status, (0, 2), err)
        query = {"script": f"/test-files/{served}", "clock": str(clock), "shot": shots,
                 "fast": "1"}
        if page_files:
            query["file"] = [f"/test-files/{name}" for name in page_files]
        tab = self.open(page, **query)
        self.expect_frames_equal_native(tab, flips, native_dir)
        return tab

    def test_demonstration_frames_equal_the_native_run(self):
        script = os.path.join(OPTIONS.source, "scripts", "demo-session.txt")
        flips = [1, 10, 16, 22, 35, 50, 64, 71]
        tab = self.scripted("index.html", "voranth", script, flips, 30000,
                            ["--dir", os.path.join(OPTIONS.native, "demo")])
        # The session's right click ends the program normally.
        tab.wait_for("voranthPage.status !== null", 120, "the end of the program")
        self.assertEqual(tab.evaluate("voranthPage.status"), 0)

    def test_gfxview_frames_equal_the_native_run(self):
        pictures = tempfile.mkdtemp(dir=self.files)
        picture = os.path.join(self.files, "tiles.gif")
        if shutil.which("convert") is None:
            self.skipTest("ImageMagick's convert is not installed")
        # An animated GIF of three frames, drawn by ImageMagick.
        subprocess.run(["convert", "-delay", "5", "-size", "120x80", "xc:navy",
                        "-fill", "gold", "-draw", "circle 60,40 60,10", "(", "-size", "120x80",
                        "plasma:fractal", "-seed", "7", ")", "(", "-size", "120x80",
                        "gradient:red-blue", ")", "-loop", "0", picture], check=True,
                       env={**os.environ, "MAGICK_SEED": "7"})
        shutil.copy(picture, pictures)
        script = os.path.join(self.files, "gfxview-session.txt")
        with open(script, "w") as f:
            f.write("# gfxview shows the picture and plays it\n1 10 10 0\n30 12 10 0\n")
        self.scripted("gfxview.html", "gfxview", script, [1, 5, 12, 20, 30], 30000,
                      ["--dir", pictures, "."], page_files=["tiles.gif"])

    def canvas_point(self, tab, x, y):
        """The page point over image pixel (x, y) of the canvas."""
        box = tab.evaluate("""(() => { const c = document.getElementById('screen');
            const r = c.getBoundingClientRect();
            return [r.left, r.top, r.width / c.width, r.height / c.height]; })()""")
        return box[0] + (x + 0.5) * box[2], box[1] + (y + 0.5) * box[3]

    def test_real_pointer_drags_a_window_and_the_right_button_ends(self):
        tab = self.open("index.html", arg=["--record", "/shots/session.txt"])
        # The windows have faded in by flip 30.
        tab.wait_for("voranthPage.flip >= 30", 120, "the demonstration's frames")
        before = tab.evaluate("""(() => { const c = document.getElementById('screen');
            return c.toDataURL(); })()""")
        x, y = self.canvas_point(tab, 185, 75)
        tab.mouse("mouseMoved", x, y)
        tab.mouse("mousePressed", x, y, "left", 1)
        for step in range(1, 11):
            px, py = self.canvas_point(tab, 185 - 6 * step, 75 - 3 * step)
            tab.mouse("mouseMoved", px, py, "left", 1)
            target = tab.evaluate("voranthPage.flip") + 1
            tab.wait_for(f"voranthPage.flip >= {target}", 60, "the next frame")
        tab.mouse("mouseReleased", px, py, "left", 0)
        target = tab.evaluate("voranthPage.flip") + 2
        tab.wait_for(f"voranthPage.flip >= {target}", 60, "the frames after the drag")
        after = tab.evaluate("document.getElementById('screen').toDataURL()")
        self.assertNotEqual(before, after, "the drag changed nothing on the canvas")
        x, y = self.canvas_point(tab, 240, 130)
        tab.mouse("mouseMoved", x, y)
        tab.mouse("mousePressed", x, y, "right", 2)
        tab.mouse("mouseReleased", x, y, "right", 0)
        tab.wait_for("voranthPage.status !== null", 120, "the end of the program")
        self.assertEqual(tab.evaluate("voranthPage.status"), 0)
        # What the page recorded replays natively to the canvas the page shows last.
        recorded = tab.evaluate("""new TextDecoder().decode(
            voranthPage.run.module.FS.readFile('/shots/session.txt'))""")
        self.assertRegex(recorded, r"\n\d+ \d+ \d+ 1\n", "no press reached the program")
        self.assertRegex(recorded, r"\n\d+ \d+ \d+ 2\n", "no right button reached the program")
        script = os.path.join(self.files, "recorded.txt")
        with open(script, "w") as f:
            f.write(recorded)
        last = tab.evaluate("voranthPage.flip")
        shot = os.path.join(self.files, "recorded-last.ppm")
        status, err = run_native("voranth", ["--script", script, "--shot", f"{last}:{shot}",
                                             "--dir", os.path.join(OPTIONS.native, "demo")])
        self.assertEqual(status, 0, err)
        frame = tab.evaluate("""(() => { const c = document.getElementById('screen');
            const data = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
            let text = '';
            for (let i = 0; i < data.length; i += 0x8000)
                text += String.fromCharCode.apply(null, data.subarray(i, i + 0x8000));
            return { width: c.width, height: c.height, rgba: btoa(text) }; })()""")
        width, height, shown = canvas_rgb(frame)
        nw, nh, native = read_ppm(shot)
        self.assertEqual((width, height), (nw, nh))
        self.assertTrue(shown == native, "the replay's last frame differs from the page's: "
                        + first_difference(shown, native, width))

    def test_a_bad_picture_is_named_on_the_page(self):
        tab = self.open("gfxview.html")
        bad = os.path.join(self.files, "broken.gif")
        with open(bad, "wb") as f:
            f.write(b"GIF89a\x10\x00\x10\x00\xf7\x00\x00" + b"\x00" * 40)
        node = tab.send("Runtime.evaluate", {"expression": "document.getElementById('files')"})
        tab.send("DOM.setFileInputFiles", {"objectId": node["result"]["objectId"],
                                           "files": [bad]})
        tab.wait_for("document.getElementById('messages').textContent.includes('broken.gif')",
                     120, "the page to name the bad picture")
        tab.wait_for("voranthPage.status !== null", 120, "gfxview to end")
        self.assertNotEqual(tab.evaluate("voranthPage.status"), 0)
        # The page still answers and offers to show another picture.
        self.assertEqual(tab.evaluate("document.getElementById('files').disabled"), False)


def main():
    global OPTIONS
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--site", required=True, help="the web build's site folder")
    parser.add_argument("--native", required=True, help="the native build (voranth, gfxview)")
    parser.add_argument("--source", default=os.path.join(os.path.dirname(__file__), "..", ".."))
    parser.add_argument("-k", dest="pattern", help="only the tests whose names hold this")
    OPTIONS, rest = parser.parse_known_args()
    argv = [sys.argv[0], *rest] + (["-k", OPTIONS.pattern] if OPTIONS.pattern else [])
    unittest.main(argv=argv, verbosity=2)


if __name__ == "__main__":
    main()
