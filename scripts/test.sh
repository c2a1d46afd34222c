#!/usr/bin/env bash
# Installs what the tests need (scripts/setup.sh test, which starts no service), then builds and
# runs every test twice: a normal build and one with AddressSanitizer and UndefinedBehaviorSanitizer.
# Exits non-zero when anything fails.
set -uo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh test || exit 1

jobs=$(nproc)
status=0
run_build() {
  local dir=$1; shift
  echo "=== build $dir ($*)"
  cmake -S . -B "$dir" -G Ninja "$@" >"$dir.configure.log" 2>&1 || { cat "$dir.configure.log"; return 1; }
  cmake --build "$dir" -j "$jobs" || return 1
  echo "=== tests $dir"
  ( cd "$dir" && QT_QPA_PLATFORM=offscreen ctest -j "$jobs" --output-on-failure --timeout 300 )
}

mkdir -p out
run_build out/build -DCMAKE_BUILD_TYPE=RelWithDebInfo || status=1
ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1 \
  run_build out/build-asan -DCMAKE_BUILD_TYPE=Debug -DVEXA_SANITIZE=ON || status=1

if [ $status -ne 0 ]; then echo "FAILED"; else echo "ALL TESTS PASSED"; fi
exit $status
