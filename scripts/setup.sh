#!/usr/bin/env bash
# Installs the Debian packages the project builds and tests with, when any is missing:
# through apt-get as root, through sudo otherwise, or says which packages to install.
set -euo pipefail

packages=(cmake ninja-build g++ pkg-config libsdl2-dev libx11-dev libpng-dev libjpeg62-turbo-dev
          libcli11-dev libgtest-dev libbenchmark-dev)
for group in "$@"; do
    case "$group" in
        # A virtual X display for the window tests, with and without a window manager
        # (openbox), xdotool and the X utilities to drive and look at the window from outside,
        # clang-format for the formatting check; ImageMagick writes and decodes the image files
        # the import tests compare with and captures the screen; clang and its libFuzzer
        # runtime build the fuzz targets ./test runs briefly; emscripten, node, GoogleTest's
        # sources and chromium build the web pages, run their tests under node and in a browser.
        --test) packages+=(xvfb xauth xdotool x11-utils openbox clang-format imagemagick clang-14
                           libclang-rt-14-dev emscripten nodejs googletest chromium python3) ;;
        # The web site (./run --web): emscripten and node build it, Python serves it.
        --web) packages+=(emscripten nodejs python3) ;;
        # The aarch64 cross build and its tests under qemu (./test --aarch64).
        --aarch64) packages+=(g++-aarch64-linux-gnu qemu-user googletest) ;;
        # The benchmarks' peers (SDL2 is already in the base list, for the host).
        --bench) packages+=(libpixman-1-dev libgif-dev libstb-dev) ;;
        # The HTML reference built from the headers (./docs).
        --docs) packages+=(doxygen) ;;
    esac
done

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}" >&2
if [ "$(id -u)" -eq 0 ]; then
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
elif command -v sudo >/dev/null 2>&1 && sudo -n true 2>/dev/null; then
    sudo apt-get update -qq
    sudo DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
else
    echo "These packages are missing; please install them with:" >&2
    echo "    sudo apt-get install ${missing[*]}" >&2
    exit 1
fi
