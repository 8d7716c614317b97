#!/bin/sh
# Builds the libFuzzer targets (clang, with address and undefined-behaviour
# sanitizers) into build-fuzz/ and runs each of them.
#
#   scripts/fuzz.sh [--time SECONDS | --runs COUNT] [--depth] [--no-build] [NAME...]
#
#   --time SECONDS  how long each target runs (default 60)
#   --runs COUNT    how many inputs each target runs instead (with --time as
#                   well: whichever comes first)
#   --depth         for long runs: leaks are checked once at the end instead of
#                   after every input that left memory allocated, and freed
#                   memory is held back for a shorter while (1 MB quarantine).
#                   Overflows, use after free and undefined behaviour are still
#                   caught; runs are 5 to 10 times faster. The memory limit is
#                   8 GB (ORTELIA_FUZZ_RSS_MB) instead of 2 GB.
#   --no-build      run the targets as they are built (several runs at once)
#
# An input that runs longer than ORTELIA_FUZZ_TIMEOUT seconds (default 20: the
# largest inputs take a few seconds under the sanitizers on a busy machine) is
# reported as a hang.
#   NAME...         run only the targets whose name contains one of these words
#                   (a bare number as the first argument is taken as --time)
#
# Seeds come from tests/fuzz/corpus/<target> (read only); what a run finds is
# kept in build-fuzz/corpus/<target> for the next run. Words of the format are
# given from tests/fuzz/<target>.dict when there is one. Prints, per target, the
# executions, the coverage (cov: and ft: of libFuzzer's final stats), the time
# and whether it ran clean. A crashing input is copied into the target's seed
# directory (tests/fuzz/corpus/<target>/crash-...) to be kept as a regression
# case; fix the code and add a unit test that feeds the input to it.
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)

secs=60
timed=
runs=
filters=
depth=
nobuild=
while [ $# -gt 0 ]; do
    case $1 in
    --time) secs=$2; timed=yes; shift 2 ;;
    --time=*) secs=${1#--time=}; timed=yes; shift ;;
    --runs) runs=$2; shift 2 ;;
    --runs=*) runs=${1#--runs=}; shift ;;
    --depth) depth=yes; shift ;;
    --no-build) nobuild=yes; shift ;;
    -h|--help) sed -n '2,30s/^# \{0,1\}//p' "$0"; exit 0 ;;
    -*) echo "fuzz.sh: unknown option $1" >&2; exit 2 ;;
    *)
        case $1 in
        *[!0-9]*) filters="$filters $1" ;;
        *) if [ -z "$filters" ]; then secs=$1; else filters="$filters $1"; fi ;;
        esac
        shift ;;
    esac
done

build="$here/build-fuzz"
if [ -z "$nobuild" ]; then
    "$here/scripts/install-deps.sh"
    launcher=
    if command -v ccache >/dev/null 2>&1; then
        launcher="-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache"
    fi
    # shellcheck disable=SC2086 # the launcher options are separate words
    CC=clang CXX=clang++ cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DORTELIA_FUZZ=ON -DORTELIA_BUILD_BENCH=OFF -DORTELIA_BUILD_TOOLS=ON $launcher >/dev/null
fi

targets=
for t in $(cd "$here/tests/fuzz" && ls fuzz_*.cpp | sed 's/\.cpp$//'); do
    if [ -n "$filters" ]; then
        match=
        for f in $filters; do
            case $t in *"$f"*) match=yes ;; esac
        done
        [ -n "$match" ] || continue
    fi
    targets="$targets $t"
done
if [ -z "$targets" ]; then
    echo "fuzz.sh: no target matches:$filters" >&2
    exit 2
fi
# shellcheck disable=SC2086 # one word per target
[ -n "$nobuild" ] || cmake --build "$build" -j "${ORTELIA_JOBS:-2}" --target $targets

if [ -n "$runs" ] && [ -n "$timed" ]; then
    limit="-runs=$runs -max_total_time=$secs"
elif [ -n "$runs" ]; then
    limit="-runs=$runs"
else
    limit="-max_total_time=$secs"
fi
# A sanitizer finding ends the run like a crash; Qt's own leaks are suppressed.
# An impossible allocation fails as it does without the sanitizer: malloc gives
# nothing and Qt throws std::bad_alloc, which the readers of files handle.
# Qt's JSON reader leaks the earlier value of a key that an object holds twice;
# the targets exempt those allocations from the leak check, but over millions of
# inputs they add up to gigabytes, so long runs may use more memory (a single
# allocation above the limit is still reported).
if [ -n "$depth" ]; then
    export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:allocator_may_return_null=1:quarantine_size_mb=1:thread_local_quarantine_size_kb=64:max_malloc_fill_size=0}"
    leaks="-detect_leaks=0 -rss_limit_mb=${ORTELIA_FUZZ_RSS_MB:-8192} -malloc_limit_mb=2048"
else
    export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:allocator_may_return_null=1}"
    leaks=
fi
# The targets write their inputs to files: keep them in memory where possible.
if [ -z "${TMPDIR:-}" ] && [ -d /dev/shm ] && [ -w /dev/shm ]; then
    TMPDIR=$(mktemp -d /dev/shm/ortelia-fuzz.XXXXXX)
    export TMPDIR
    trap 'rm -rf "$TMPDIR"' EXIT
fi
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}"
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$here/tests/lsan.supp}"

status=0
printf '%-24s %12s %8s %8s %7s  %s\n' target executions cov ft seconds result
for t in $targets; do
    corpus="$build/corpus/$t"
    artifacts="$build/fuzz/artifacts/$t"
    mkdir -p "$corpus" "$artifacts"
    seeds="$here/tests/fuzz/corpus/$t"
    [ -d "$seeds" ] || seeds=
    dict=
    [ -f "$here/tests/fuzz/$t.dict" ] && dict="-dict=$here/tests/fuzz/$t.dict"
    log="$build/fuzz/$t.log"
    start=$(date +%s)
    # shellcheck disable=SC2086 # empty options vanish
    if QT_QPA_PLATFORM=offscreen "$build/fuzz/$t" $limit $leaks -timeout="${ORTELIA_FUZZ_TIMEOUT:-20}" -print_final_stats=1 \
        -artifact_prefix="$artifacts/" $dict "$corpus" $seeds >"$log" 2>&1; then
        result=clean
    else
        result="CRASH (see $log)"
        status=1
        for input in "$artifacts"/*; do
            [ -f "$input" ] || continue
            mkdir -p "$here/tests/fuzz/corpus/$t"
            cp "$input" "$here/tests/fuzz/corpus/$t/$(basename "$input")"
            result="$result; input kept as tests/fuzz/corpus/$t/$(basename "$input")"
            rm -f "$input"
        done
    fi
    took=$(($(date +%s) - start))
    executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
    final=$(grep -E '^#[0-9]+' "$log" | grep -E 'cov: ' | tail -1)
    cov=$(echo "$final" | sed -n 's/.* cov: \([0-9]*\).*/\1/p')
    ft=$(echo "$final" | sed -n 's/.* ft: \([0-9]*\).*/\1/p')
    printf '%-24s %12s %8s %8s %7s  %s\n' "$t" "${executions:-?}" "${cov:-?}" "${ft:-?}" \
        "$took" "$result"
done
exit $status
