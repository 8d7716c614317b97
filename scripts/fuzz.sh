#!/bin/sh
# Builds the libFuzzer targets with clang and runs each for a while.
#   scripts/fuzz.sh [seconds-per-target]   (default 60)
# Prints, per target, how many executions ran and whether they ran clean.
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
secs=${1:-60}
"$here/scripts/install-deps.sh"
build="$here/build-fuzz"
CC=clang CXX=clang++ cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DORTELIA_FUZZ=ON -DORTELIA_BUILD_BENCH=OFF -DORTELIA_BUILD_TOOLS=OFF >/dev/null
targets=$(cd "$here/tests/fuzz" && ls fuzz_*.cpp | sed 's/\.cpp$//')
cmake --build "$build" --target $targets
status=0
for t in $targets; do
    corpus="$build/corpus/$t"
    mkdir -p "$corpus"
    seeds="$here/tests/fuzz/seeds/$t"
    [ -d "$seeds" ] || seeds=
    log="$build/fuzz/$t.log"
    if QT_QPA_PLATFORM=offscreen "$build/fuzz/$t" -max_total_time="$secs" -print_final_stats=1 \
        "$corpus" $seeds >"$log" 2>&1; then
        result=clean
    else
        result="FAILED (see $log)"
        status=1
    fi
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
    echo "$t: ${runs:-?} executions in ${secs}s, $result"
done
exit $status
