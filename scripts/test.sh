#!/bin/sh
# Installs what is missing, builds, checks the formatting and the libraries'
# reference documentation (the docs target, failing on any Doxygen warning) and
# runs every test.
# Widget tests run offscreen (set per test by CTest); tests that bind the
# fixed ports 6670 and 8123 are marked to run one at a time.
#
#   scripts/test.sh [--sanitize] [ctest arguments...]
#
#   --sanitize  build with the address and undefined-behaviour sanitizers into
#               build-asan/ (or $ORTELIA_BUILD_DIR) and run the suite there: a
#               sanitizer finding (a leak outside tests/lsan.supp included)
#               fails its test.
# Further arguments go to ctest (e.g. -R tst_calc, -LE ...).
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
sanitize=
if [ "${1:-}" = "--sanitize" ]; then
    sanitize=yes
    shift
fi
jobs=${ORTELIA_JOBS:-$(nproc)}
if [ -n "$sanitize" ]; then
    build=${ORTELIA_BUILD_DIR:-$here/build-asan}
    "$here/scripts/install-deps.sh"
    if [ ! -f "$build/CMakeCache.txt" ]; then
        launcher=
        if command -v ccache >/dev/null 2>&1; then
            launcher="-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache"
        fi
        # shellcheck disable=SC2086 # the launcher options are separate words
        cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
            -DORTELIA_SANITIZE=ON -DORTELIA_BUILD_BENCH=OFF $launcher >/dev/null
    fi
    cmake --build "$build" -j "$jobs"
    # Sanitized code runs several times slower: give every test more time.
    timeout=1800
else
    build=${ORTELIA_BUILD_DIR:-$here/build}
    "$here/scripts/build.sh"
    timeout=600
fi
# An undocumented public member of the libraries fails the run (the docs target
# exists where Doxygen was found).
if [ -f "$build/docs/Doxyfile" ]; then
    cmake --build "$build" --target docs
fi
# A formatting difference, or a widget header in a widget-free folder, fails the run like a
# failing test.
"$here/scripts/check-format.sh"
"$here/scripts/check-layers.sh"
cd "$build"
ctest --output-on-failure -j "$jobs" --timeout "$timeout" "$@"
