#!/usr/bin/env bash
# Builds the programs for the browser with emscripten (emcmake) in BUILD, writing the site into
# SITE: configured once, then only what changed is built again. With TARGETs, only those (./test
# builds the programs it opens and the test suites it runs); otherwise the whole site.
#
#   scripts/web-build.sh BUILD SITE [TARGET...]
#
# Environment: VORANTH_JOBS=N builds N at a time (default 4).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
[ $# -ge 2 ] || { echo "usage: scripts/web-build.sh BUILD SITE [TARGET...]" >&2; exit 2; }
build="$1" site="$2"
shift 2
# Debian's emscripten runs its tools with node, which finds their modules only when told.
export NODE_PATH="${NODE_PATH:-/usr/share/nodejs}"
# emscripten builds its system libraries once into a cache: its own folder when that can be
# written (as root), otherwise one in the build tree.
if [ -z "${EM_CACHE:-}" ] && [ ! -w /usr/share/emscripten/cache ]; then
    export EM_CACHE="$here/build/emscripten-cache"
fi
if [ ! -f "$build/build.ninja" ]; then
    emcmake cmake -S "$here" -B "$build" -G Ninja -DVORANTH_WEB=ON -DCMAKE_BUILD_TYPE=Release \
        -DVORANTH_WERROR=ON -DVORANTH_SITE_DIR="$site" >/dev/null
fi
targets=()
for t in "$@"; do targets+=(--target "$t"); done
cmake --build "$build" -j "${VORANTH_JOBS:-4}" "${targets[@]}"
