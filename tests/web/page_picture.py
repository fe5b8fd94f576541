#!/usr/bin/env python3
"""A picture of the demonstration's web page in headless chromium, for the README:

    tests/web/page_picture.py --site build/web --out docs/web-page.png [--flip 40]

The page plays the demonstration's session (scripts/demo-session.txt) at its own pace and the
browser's own screenshot of the whole page is taken once the canvas has reached the given flip."""
import argparse
import base64
import os
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cdp  # noqa: E402


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--site", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--flip", type=int, default=40)
    options = parser.parse_args()
    source = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
    files = tempfile.mkdtemp(prefix="voranth-page-picture-")
    try:
        shutil.copy(os.path.join(source, "scripts", "demo-session.txt"), files)
        with cdp.Site(options.site, files) as site, cdp.Browser(960, 760) as browser:
            tab = browser.page(site.url + "index.html?clock=30000&script=/test-files/demo-session.txt")
            tab.wait_for(f"typeof voranthPage !== 'undefined' && voranthPage.flip >= {options.flip}",
                         120, f"flip {options.flip}")
            shot = tab.send("Page.captureScreenshot", {"format": "png"})
        with open(options.out, "wb") as f:
            f.write(base64.b64decode(shot["data"]))
    finally:
        shutil.rmtree(files, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
