#!/usr/bin/env bash
# Builds the fuzz targets with clang (libFuzzer, AddressSanitizer, UndefinedBehaviorSanitizer),
# writes their seed corpora and runs every target for a bounded time.
#   fuzz/run.sh [seconds per target] [build folder, default build-fuzz]
# Seconds per target: the argument, else FUZZ_SECONDS, else 60. FUZZ_TARGETS (names separated by
# spaces) runs some of the targets only.
# Each target's final statistics (runs, executions per second) are printed at its end. The script
# fails at the first target that crashes, breaks a check of its own, takes longer than 10 s on one
# input (libFuzzer's -timeout), leaks (LeakSanitizer, once the target's run ends), runs out of
# memory or does not end: it prints the end of that target's log and leaves the failing input in
# the build folder's fuzz/artifacts/<target>/.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
SECONDS_PER_TARGET=${1:-${FUZZ_SECONDS:-60}}
BUILD=${2:-"$ROOT/build-fuzz"}
ALL_TARGETS=(frames versionlist softlist dispatcher unzip)
read -r -a TARGETS <<<"${FUZZ_TARGETS:-${ALL_TARGETS[*]}}"
SAN="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"

case $SECONDS_PER_TARGET in
    '' | *[!0-9]* | 0) echo "fuzz/run.sh: seconds per target must be a whole number above 0" >&2; exit 2 ;;
esac
for target in "${TARGETS[@]}"; do
    [[ " ${ALL_TARGETS[*]} " == *" $target "* ]] || { echo "fuzz/run.sh: no target $target" >&2; exit 2; }
done
command -v clang++ >/dev/null || { echo "fuzz/run.sh: clang++ is missing (bash scripts/setup.sh test)" >&2; exit 1; }

cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_C_FLAGS="$SAN" -DCMAKE_CXX_FLAGS="$SAN" \
    -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" \
    -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=address,undefined" \
    -DCMAKE_PROJECT_INCLUDE="$ROOT/fuzz/project_include.cmake" >/dev/null
cmake --build "$BUILD" --target "${TARGETS[@]/#/fuzz_}" fuzz_make_seeds

FUZZ="$BUILD/fuzz"
CORPUS="$FUZZ/corpus"
rm -rf "$CORPUS" "$FUZZ/artifacts"
"$FUZZ/fuzz_make_seeds" "$CORPUS"

# The targets' own scratch (program folders, archives) lies in one folder, removed at the end.
scratch=$(mktemp -d "${TMPDIR:-/tmp}/vexa_fuzz.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

for target in "${TARGETS[@]}"; do
    echo "== fuzz_$target: $SECONDS_PER_TARGET s"
    artifacts="$FUZZ/artifacts/$target"
    log="$FUZZ/$target.log"
    mkdir -p "$artifacts"
    # Leaks are looked for once, when the run ends: the log writer frees records on its own
    # thread, which would make a check after every input both slow and noisy. The outer bound
    # catches a target that hangs where libFuzzer's own -timeout does not reach (its start or end).
    status=0
    TMPDIR=$scratch QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=1 \
        timeout --kill-after=10 $((SECONDS_PER_TARGET + 120)) \
        "$FUZZ/fuzz_$target" -detect_leaks=0 -max_total_time="$SECONDS_PER_TARGET" -timeout=10 \
        -rss_limit_mb=4096 -max_len=65536 -print_final_stats=1 -artifact_prefix="$artifacts/" \
        "$CORPUS/$target" >"$log" 2>&1 || status=$?
    grep -E "^(stat::(number_of_executed_units|average_exec_per_sec|peak_rss_mb)|#[0-9]+ *DONE)" "$log" || true
    if [ "$status" != 0 ] || [ -n "$(ls -A "$artifacts")" ]; then
        echo "-- end of $log:"
        tail -n 60 "$log"
        case $status in
            124 | 137) echo "fuzz_$target did not end within $((SECONDS_PER_TARGET + 120)) s" ;;
            *) echo "fuzz_$target failed (exit status $status)" ;;
        esac
        if [ -n "$(ls -A "$artifacts")" ]; then
            echo "failing input:"
            ls "$artifacts"/*
        fi
        exit 1
    fi
done
echo "fuzz/run.sh: every target ran $SECONDS_PER_TARGET s without a failure"
