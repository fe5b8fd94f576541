#!/usr/bin/env bash
# What the programs cost the host while they wait: each runs in a window on a private X display
# (Xvfb, 1024 x 768, with openbox when it is installed), and its CPU time (user + system, from
# /proc/PID/stat) over a quiet span is printed as a share of one core. Then the same scripted
# demonstration session runs headless and in a window, and their CPU times are compared.
#
#   bench/idle.sh [BUILD_DIR] [SECONDS]
#
# BUILD_DIR defaults to build/bench (what ./benchmark builds), SECONDS to 10.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$here/build/bench}"
span="${2:-10}"
for tool in Xvfb xdotool; do
    command -v "$tool" >/dev/null || { echo "idle.sh: $tool is needed (scripts/setup.sh --test)" >&2; exit 1; }
done
for program in voranth gfxview testcard; do
    [ -x "$build/$program" ] || { echo "idle.sh: $build/$program is missing: build it first" >&2; exit 1; }
done

work="$(mktemp -d)"
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# A display of our own: the server writes its number on the descriptor once it takes clients.
Xvfb -displayfd 1 -screen 0 1024x768x24 -nolisten tcp -noreset >"$work/display" 2>/dev/null &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=":$(head -n1 "$work/display")"
manager="no window manager"
if command -v openbox >/dev/null; then
    openbox >/dev/null 2>&1 &
    pids+=($!)
    manager="openbox"
    for _ in $(seq 100); do
        xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break
        sleep 0.1
    done
fi

ticks() {  # user + system clock ticks of a process (fields 14 and 15 of its stat line)
    local stat
    stat="$(cat "/proc/$1/stat")"
    stat="${stat##*) }"
    read -r -a f <<<"$stat"
    echo $((f[11] + f[12]))
}
hz="$(getconf CLK_TCK)"

# Starts a program in a window, waits for the window and a settling second, then measures.
measure() {
    local label="$1"
    shift
    "$@" >/dev/null 2>&1 &
    local pid=$!
    pids+=("$pid")
    timeout 60 xdotool search --sync --onlyvisible --pid "$pid" >/dev/null
    sleep 2
    local before after
    before="$(ticks "$pid")"
    sleep "$span"
    after="$(ticks "$pid")"
    kill "$pid"
    wait "$pid" 2>/dev/null || true
    awk -v l="$label" -v t=$((after - before)) -v hz="$hz" -v s="$span" \
        'BEGIN { printf "%-40s %6.1f %% of a core\n", l, 100 * t / hz / s }'
}

echo "At rest, in a window on Xvfb ($manager), over $span s:"
measure "gfxview, a still picture" "$build/gfxview" --dir "$build/demo" blue.bmp
measure "testcard" "$build/testcard"
measure "the demonstration" "$build/voranth" --dir "$build/demo"

# The same session (a drag across the scene for 200 frames, then the right button at frame 700)
# headless and in a window. Headless it runs flat out; in a window it keeps the mode's 70 Hz, so
# its time is held to 700 frames at 70 Hz, and its CPU time is the program's work plus what
# showing the changed frames costs.
session="$work/session.txt"
{
    echo "10 60 60 0"
    for i in $(seq 0 199); do echo "$((20 + i)) $((60 + i % 200)) $((60 + i % 100)) 1"; done
    echo "300 100 100 0"
    echo "700 100 100 2"
} >"$session"
run_times() {  # wall, user + system seconds of a whole run
    local TIMEFORMAT="%R %U %S" t
    t="$( { time "$@" >/dev/null 2>&1; } 2>&1 )" || true
    awk -v t="$t" 'BEGIN { split(t, f, " "); print f[1], f[2] + f[3] }'
}
read -r hwall hcpu <<<"$(run_times "$build/voranth" --dir "$build/demo" --headless --script "$session")"
read -r wwall wcpu <<<"$(run_times "$build/voranth" --dir "$build/demo" --script "$session")"
awk -v hw="$hwall" -v hc="$hcpu" -v ww="$wwall" -v wc="$wcpu" 'BEGIN {
    printf "A 700-frame demonstration session, headless: %.2f s, %.2f s of CPU\n", hw, hc
    printf "The same in a window: %.2f s (%+.1f %% of 700 frames at 70 Hz), %.2f s of CPU (%.1f %% of a core)\n",
           ww, 100 * (ww - 10) / 10, wc, 100 * wc / ww }'
