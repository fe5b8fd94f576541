#!/usr/bin/env bash
# Makes the README's pictures of the examples, each by the example itself: run headless with its
# script here, the page on display after the flip named by the script's "# shot: N" line saved
# as docs/examples/NAME.png.
#   examples/scripts/screenshots.sh [BUILD_DIR]      (default build/release)
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"
build="$(cd "${1:-$root/build/release}" && pwd)"
mkdir -p "$root/docs/examples"
for script in "$here"/*.txt; do
    name="$(basename "$script" .txt)"
    shot="$(sed -n 's/^# shot: *//p' "$script")"
    (cd "$build/examples" && "./$name" --headless --clock 0 --script "$script" \
        --shot "$shot:$root/docs/examples/$name.png")
    echo "docs/examples/$name.png"
done
