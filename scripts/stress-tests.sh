#!/bin/sh
# Runs the simulator-backed and widget tests over and over while every core
# is kept busy, to find tests that fail only now and then on a loaded machine.
#
#   scripts/stress-tests.sh [RUNS] [REGEX]
#
# RUNS   runs per test (default 10): each test is repeated on its own with
#        `ctest --repeat until-fail:RUNS`, so it stops at its first failure.
# REGEX  ctest -R expression choosing the tests (default: the tests below).
#
# Builds first (scripts/build.sh, into $ORTELIA_BUILD_DIR or build/). A CPU
# load generator (stress-ng, one worker per core) runs for the whole time.
# The tests run in two lanes side by side, one test at a time in each: the
# serial ones (RUN_SERIAL: they bind the fixed ports or start the simulator)
# in one lane, all others in the other, so serial tests never meet. On a
# machine shared with others who run port tests, hold the port lock:
#   flock /tmp/ortelia-ports.lock scripts/stress-tests.sh 10
# Prints each test's runs, failures and time; the ctest output of every test
# is kept in <build>/stress/<test>.log. Exit status 1 when any test failed.
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
build=${ORTELIA_BUILD_DIR:-$here/build}
runs=${1:-10}
tests_regex=${2:-'^(tst_plcsim|tst_transport_plcsim|tst_qconnectionobject|tst_qdevicewindowdelegate|tst_qconnectionwidget|tst_qortelia|tst_tavrixconf|tst_startup|tst_qsendcommand|tst_qcandumpstreamworker|tst_qproccesslabel|tst_qconnectmain|tst_qinputwidget|tst_qdevicewidget|tst_calibrationfiles|tst_qsessionsettings|tst_excelexport)$'}

case $runs in
'' | *[!0-9]* | 0)
    echo "usage: $0 [RUNS] [REGEX]   (RUNS: a number above 0)" >&2
    exit 2
    ;;
esac

"$here/scripts/build.sh"
if ! command -v stress-ng >/dev/null 2>&1; then
    echo "stress-ng is missing (scripts/install-deps.sh installs it)" >&2
    exit 1
fi

cd "$build"
logs=$build/stress
rm -rf "$logs"
mkdir -p "$logs"

# The chosen tests, "serial" or "parallel" each, from CTest's own list.
ctest --show-only=json-v1 -R "$tests_regex" | python3 -c '
import json, sys
for test in json.load(sys.stdin)["tests"]:
    props = {p["name"]: p["value"] for p in test.get("properties", [])}
    print(test["name"], "serial" if props.get("RUN_SERIAL") else "parallel")
' >"$logs/tests"
if [ ! -s "$logs/tests" ]; then
    echo "no test matches $tests_regex" >&2
    exit 1
fi

load=
cleanup() {
    if [ -n "$load" ]; then
        kill "$load" 2>/dev/null || true
        wait "$load" 2>/dev/null || true
    fi
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

cores=$(nproc)
stress-ng --cpu "$cores" --quiet &
load=$!
echo "Load: stress-ng --cpu $cores (pid $load); $runs run(s) per test; logs in $logs"

# One lane: its tests one after another, each repeated until it fails.
lane() {
    while read -r name kind; do
        [ "$kind" = "$1" ] || continue
        echo "  $kind: $name"
        ctest -R "^$name\$" --repeat "until-fail:$runs" --output-on-failure --timeout 900 \
            >"$logs/$name.log" 2>&1 </dev/null || true
    done <"$logs/tests"
}

started=$(date +%s)
lane serial &
serial=$!
lane parallel &
parallel=$!
wait "$serial"
wait "$parallel"
elapsed=$(($(date +%s) - started))

# ctest prints one result line per run: "Test #N: name .... Passed 1.23 sec".
failed=0
printf '\n%-28s %6s %9s %10s\n' test runs failures seconds
while read -r name kind; do
    awk -v name="$name" '
        $0 ~ /Test +#[0-9]+: / {
            for (i = 1; i < NF; ++i)
                if ($i ~ /^#[0-9]+:$/ && $(i + 1) == name) {
                    ++runs
                    if ($0 !~ / Passed +[0-9.]+ sec/)
                        ++failures
                    if (match($0, /[0-9.]+ sec/))
                        seconds += substr($0, RSTART, RLENGTH - 4)
                }
        }
        END { printf "%s %d %d %.1f\n", name, runs, failures, seconds }' "$logs/$name.log"
done <"$logs/tests" >"$logs/table"
while read -r name count failures seconds; do
    printf '%-28s %6s %9s %10s\n' "$name" "$count" "$failures" "$seconds"
    if [ "$failures" -ne 0 ] || [ "$count" -eq 0 ]; then
        failed=1
    fi
done <"$logs/table"
echo "Wall time: ${elapsed} s"
if [ "$failed" -ne 0 ]; then
    echo "Failures: see $logs/<test>.log" >&2
    exit 1
fi
