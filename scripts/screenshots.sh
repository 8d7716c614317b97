#!/bin/sh
# Builds the screenshot tool and saves one PNG per device page (an "ai", an "ao",
# a "di" and a mode-selector "ai" page from config/devices, with sample values) into
# <build>/screenshots/. Runs offscreen; with ORTELIA_XVFB=1 under Xvfb instead.
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
build=${ORTELIA_BUILD_DIR:-$here/build}
jobs=${JOBS:-$(nproc)}
if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$build" --target ortelia_screenshots -j "$jobs"
out="$build/screenshots"
mkdir -p "$out"
tool="$build/bin/ortelia_screenshots"
if [ "${ORTELIA_XVFB:-0}" = 1 ] && command -v xvfb-run >/dev/null 2>&1; then
    xvfb-run -a -s "-screen 0 1920x1600x24" "$tool" "$out" "$here/config/devices"
else
    QT_QPA_PLATFORM=offscreen "$tool" "$out" "$here/config/devices"
fi
