#!/usr/bin/env bash
# The window tests (those that open a window on a private or the inherited X display) three runs
# in a row beside twice as many busy processes as the machine has cores: a test that waits for a
# fixed time instead of for what it waits for fails here.
#
#   scripts/window-tests-under-load.sh [BUILD_DIR] [RUNS]
#
# BUILD_DIR defaults to build/debug (configured and built as ./test does), RUNS to 3.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$here/build/debug}"
runs="${2:-3}"
[ -x "$build/host_tests" ] || { echo "window-tests-under-load.sh: build $build first" >&2; exit 1; }
command -v xvfb-run >/dev/null || { echo "window-tests-under-load.sh: xvfb-run is needed" >&2; exit 1; }

busy=()
stop_busy() {
    for pid in "${busy[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait "${busy[@]}" 2>/dev/null || true
}
trap stop_busy EXIT
for _ in $(seq $((2 * $(nproc)))); do
    yes >/dev/null &
    busy+=($!)
done

pattern='GfxView.TheWindowTitle|HostWindow|WindowPresents|Testcard.Window|Testcard.AScale|Testcard.ARecordedWindow|Testcard.Interrupt'
for run in $(seq "$runs"); do
    echo "run $run of $runs beside ${#busy[@]} busy processes"
    (cd "$build" && xvfb-run -a -s "-screen 0 1024x768x24" ctest -R "$pattern" -j 4 --output-on-failure)
done
