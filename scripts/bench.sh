#!/bin/sh
# Builds the project optimised and runs every benchmark in bench/.
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
export ORTELIA_BUILD_DIR=${ORTELIA_BUILD_DIR:-$here/build-release}
if [ ! -f "$ORTELIA_BUILD_DIR/CMakeCache.txt" ]; then
    "$here/scripts/install-deps.sh"
    cmake -S "$here" -B "$ORTELIA_BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DORTELIA_BUILD_TESTS=OFF >/dev/null
fi
"$here/scripts/build.sh"
for b in "$ORTELIA_BUILD_DIR"/bench/bench_*; do
    [ -f "$b" ] && [ -x "$b" ] || continue
    echo "== $(basename "$b")"
    QT_QPA_PLATFORM=offscreen "$b"
done
