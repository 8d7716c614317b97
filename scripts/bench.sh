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
# Benchmarks of a session against the simulator bind the fixed ports: as root they run in a
# network namespace of their own, otherwise under the port lock the tests use.
isolated() {
    if [ "$(id -u)" = 0 ] && command -v unshare >/dev/null 2>&1; then
        unshare -n sh -c 'ip link set lo up && "$@"' sh "$@"
    else
        flock /tmp/ortelia-ports.lock "$@"
    fi
}
for b in "$ORTELIA_BUILD_DIR"/bench/bench_*; do
    [ -f "$b" ] && [ -x "$b" ] || continue
    echo "== $(basename "$b")"
    case "$(basename "$b")" in
    bench_scan)
        QT_QPA_PLATFORM=offscreen isolated "$b" 2>/dev/null
        # Full buses: the default bus filled up to 64 and 127 modules.
        for n in 64 127; do
            echo "== bench_scan --modules $n"
            LIVE_SECONDS=20 QT_QPA_PLATFORM=offscreen isolated "$b" --modules "$n" 2>/dev/null
        done
        ;;
    bench_sdotiming | bench_flood) QT_QPA_PLATFORM=offscreen isolated "$b" 2>/dev/null ;;
    *) QT_QPA_PLATFORM=offscreen "$b" ;;
    esac
done
