#!/bin/sh
# Configures and builds the project into build/ (or $ORTELIA_BUILD_DIR).
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
build=${ORTELIA_BUILD_DIR:-$here/build}
"$here/scripts/install-deps.sh"
if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
fi
cmake --build "$build" -j "$(nproc)"
