#!/bin/sh
# Installs what is missing, builds, checks the formatting and runs every test.
# Widget tests run offscreen (set per test by CTest); tests that bind the
# fixed ports 6670 and 8123 are marked to run one at a time.
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
build=${ORTELIA_BUILD_DIR:-$here/build}
"$here/scripts/build.sh"
# A formatting difference fails the run like a failing test.
"$here/scripts/check-format.sh"
cd "$build"
ctest --output-on-failure -j "$(nproc)" --timeout 600
