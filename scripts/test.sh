#!/usr/bin/env bash
# Installs what the tests need (scripts/setup.sh test, which starts no service), then builds and
# runs every test twice: a normal build and one with AddressSanitizer and UndefinedBehaviorSanitizer.
# In the normal build every test program then runs once more as a whole, its tests shuffled and
# repeated three times. Compiler warnings fail the build. The tests keep their scratch in a
# temporary folder of the run's own, which must be empty afterwards, and must leave the build's
# bin/ as it was (names and contents) and nothing beside the test programs. Exits non-zero when
# anything fails.
set -uo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh test || exit 1

jobs=$(nproc)
status=0
mkdir -p out
scratch=$(mktemp -d "${TMPDIR:-/tmp}/vexa-tests.XXXXXX") || exit 1
# Open to every user as a temporary folder is: some tests run a step as another user.
chmod 1777 "$scratch"
# The user's runtime folder, as a desktop session gives one (Qt and the single-instance lock use
# it); without it they would fall back to folders in the temporary folder that outlive the run.
runtime=$(mktemp -d "${TMPDIR:-/tmp}/vexa-runtime.XXXXXX") || exit 1
export XDG_RUNTIME_DIR=$runtime
trap 'rm -rf "$scratch" "$runtime"' EXIT

# What the build itself puts in bin/ (the program's folder): every entry with its type, mode and
# link target, and every file's checksum, so that a file a test changed shows as well as one it
# added or removed.
bin_listing() {
  (cd "$1/bin" 2>/dev/null || exit 0
   find . -printf '%y %m %p %l\n' | LC_ALL=C sort
   find . -type f -print0 | LC_ALL=C sort -z | xargs -0 -r sha256sum)
}
# The names in the folders of the test programs (the programs' own folders when they run), less
# what CMake keeps there and the test lists ctest writes when it lists a program's tests.
tests_listing() {
  (cd "$1/tests" 2>/dev/null || exit 0
   find . -name CMakeFiles -prune -o ! -name '*_tests.cmake' -print | LC_ALL=C sort)
}

# Every test program as a whole, shuffled and repeated, so that no test depends on the order of
# the others or on running once per process.
run_shuffled() {
  local dir logs
  dir=$(cd "$1" && pwd) || return 1
  logs="$dir/shuffled"
  rm -rf "$logs" && mkdir -p "$logs"
  find "$dir/tests" -type f -perm -u+x -name '*_test' -print0 | LC_ALL=C sort -z |
    xargs -0 -n 1 -P "$jobs" bash -c '
      logs=$1 program=$2; log=$logs/$(basename "$program").log
      if ! (cd "$(dirname "$program")" && QT_QPA_PLATFORM=offscreen timeout 1200 \
            "$program" --gtest_shuffle --gtest_repeat=3 --gtest_brief=1 >"$log" 2>&1); then
        echo "FAILED shuffled and repeated: $program (log: $log)"; tail -n 40 "$log"; exit 1
      fi' _ "$logs" || return 1
  echo "every test program passed shuffled and repeated three times"
}

run_build() {
  local dir=$1 shuffled=$2; shift 2
  echo "=== build $dir ($*)"
  cmake -S . -B "$dir" -G Ninja -DVEXA_WERROR=ON "$@" >"$dir.configure.log" 2>&1 || { cat "$dir.configure.log"; return 1; }
  cmake --build "$dir" -j "$jobs" || { echo "build failed (compiler warnings count as errors)"; return 1; }
  local before after tests_before tests_after result=0
  before=$(bin_listing "$dir")
  tests_before=$(tests_listing "$dir")
  echo "=== tests $dir"
  ( cd "$dir" && QT_QPA_PLATFORM=offscreen TMPDIR="$scratch" ctest -j "$jobs" --output-on-failure --timeout 300 ) || result=1
  if [ "$shuffled" = shuffled ]; then
    echo "=== tests $dir, each program shuffled and repeated"
    TMPDIR="$scratch" run_shuffled "$dir" || result=1
  fi
  after=$(bin_listing "$dir")
  if [ "$before" != "$after" ]; then
    echo "the tests changed these in $dir/bin (< before, > after):"; diff <(echo "$before") <(echo "$after") | grep '^[<>]'
    result=1
  fi
  tests_after=$(tests_listing "$dir")
  if [ "$tests_before" != "$tests_after" ]; then
    echo "the tests left these beside the test programs in $dir/tests (< before, > after):"
    diff <(echo "$tests_before") <(echo "$tests_after") | grep '^[<>]' | head -n 40
    result=1
  fi
  if [ -n "$(ls -A "$scratch")" ]; then
    echo "the tests left these in their temporary folder:"; ls -A "$scratch" | head -n 40
    rm -rf "${scratch:?}"/* "$scratch"/.[!.]* 2>/dev/null
    result=1
  fi
  return $result
}

run_build out/build shuffled -DCMAKE_BUILD_TYPE=RelWithDebInfo || status=1
ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1 \
  run_build out/build-asan once -DCMAKE_BUILD_TYPE=Debug -DVEXA_SANITIZE=ON || status=1

if [ $status -ne 0 ]; then echo "FAILED"; else echo "ALL TESTS PASSED"; fi
exit $status
