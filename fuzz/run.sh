#!/bin/sh
# Builds the fuzz targets with clang (libFuzzer, AddressSanitizer, UndefinedBehaviorSanitizer),
# writes their seed corpora and runs each target for a bounded time.
#   fuzz/run.sh [seconds per target, default 60] [build folder, default build-fuzz]
# Each target's final statistics (runs, executions per second) are printed at its end; a crash
# leaves its input as crash-* in the build folder's fuzz/ folder and stops the script.
set -eu
ROOT=$(cd "$(dirname "$0")/.." && pwd)
SECONDS_PER_TARGET=${1:-60}
BUILD=${2:-"$ROOT/build-fuzz"}
SAN="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"

cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_C_FLAGS="$SAN" -DCMAKE_CXX_FLAGS="$SAN" \
    -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" \
    -DCMAKE_PROJECT_INCLUDE="$ROOT/fuzz/project_include.cmake" >/dev/null
cmake --build "$BUILD" --target fuzz_frames fuzz_versionlist fuzz_softlist fuzz_dispatcher fuzz_make_seeds

CORPUS="$BUILD/fuzz/corpus"
rm -rf "$CORPUS"
"$BUILD/fuzz/fuzz_make_seeds" "$CORPUS"

cd "$BUILD/fuzz"
for target in frames versionlist softlist dispatcher; do
    echo "== fuzz_$target: $SECONDS_PER_TARGET s"
    # Leaks are looked for once, when the run ends: the log writer frees records on its own
    # thread, which would make a check after every input both slow and noisy.
    QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=1 "./fuzz_$target" -detect_leaks=0 \
        -max_total_time="$SECONDS_PER_TARGET" -timeout=10 -rss_limit_mb=4096 -max_len=65536 \
        -print_final_stats=1 "$CORPUS/$target" 2>&1 | grep -E "^(stat::|#[0-9]+ *DONE|==[0-9]+==ERROR|SUMMARY)" || true
    if ls crash-* leak-* timeout-* oom-* >/dev/null 2>&1; then
        echo "fuzz_$target found a failing input:"
        ls crash-* leak-* timeout-* oom-* 2>/dev/null
        exit 1
    fi
done
