#!/usr/bin/env bash
# Installs what the tests need (scripts/setup.sh test, which starts no service), then builds and
# runs every test twice: a normal build and one with AddressSanitizer and UndefinedBehaviorSanitizer.
# In the normal build every test program then runs once more as a whole, its tests shuffled and
# repeated three times. Compiler warnings fail the build. The tests keep their scratch in a
# temporary folder of the run's own, which must be empty afterwards, and must leave the build's
# bin/ and the folders of the test programs as they were (names and contents) and nothing new in
# /tmp (nor in $TMPDIR). Exits non-zero when anything fails.
# Sourced (by the script tests), it only defines the checks.
set -uo pipefail

# What the build itself puts in a folder: every entry with its type, mode and link target, and
# every file's checksum, so that a file a test changed shows as well as one it added or removed;
# less the entries named in the file EXCLUDED (./path, one a line).
folder_listing() {
  local excluded=$2
  (cd "$1" 2>/dev/null || exit 0
   find . -printf '%y %m %p %l\n' | LC_ALL=C sort | awk -v ex="$excluded" '
     BEGIN { while ((getline line < ex) > 0) out[line] = 1 } !($3 in out)'
   find . -type f -print0 | xargs -0 -r -n 200 sha256sum | LC_ALL=C sort -k 2 | awk -v ex="$excluded" '
     BEGIN { while ((getline line < ex) > 0) out[line] = 1 } !($2 in out)')
}
bin_listing() { folder_listing "$1/bin" /dev/null; }

# Whether a file is a test list that ctest writes while the tests run, when a test program is newer
# than its list: "<program>[1]_tests.cmake" beside the "[1]_include.cmake" that names it and the
# program, every line a test of that program, a property of such a test, or the list of their names.
ctest_list() {
  local file=$1 stem=${1%"[1]_tests.cmake"} include program
  include="${stem}[1]_include.cmake"
  [ "$stem" != "$file" ] && [ -f "$file" ] && [ -f "$include" ] || return 1
  program=$(sed -n 's/^ *TEST_EXECUTABLE \[==\[\(.*\)\]==\]$/\1/p' "$include")
  [ -n "$program" ] && [ -x "$program" ] &&
    [ "$(realpath -m "$(sed -n 's/^ *CTEST_FILE \[==\[\(.*\)\]==\]$/\1/p' "$include")")" = "$(realpath "$file")" ] ||
    return 1
  awk -v program="$program" -v list="set(  $(basename "$program")_TESTS" '
    /^$/ { next }
    /^add_test\(\[=\[/ && index($0, "]=]  " program " ") { next }
    /^set_tests_properties\(\[=\[/ && /\]=\]  PROPERTIES / { next }
    index($0, list) == 1 && /\)$/ { next }
    { bad = 1; exit }
    END { exit bad }' "$file"
}

# Everything in the folders of the test programs (the programs' own folders when they run),
# CMake's own folders included, as bin_listing has it, less the test lists ctest writes.
tests_listing() {
  local lists
  lists=$(mktemp) || return 1
  (cd "$1/tests" 2>/dev/null || exit 0
   find . -name '*\[1\]_tests.cmake' -print | while IFS= read -r file; do
     if ctest_list "$file"; then echo "$file"; fi
   done >"$lists")
  folder_listing "$1/tests" "$lists"
  rm -f "$lists"
}

# The entries that appeared directly in a folder since its listing BEFORE was taken (entry_names)
# and are still there, owned by this user.
new_entries() {
  find "$1" -mindepth 1 -maxdepth 1 -user "$(id -u)" -printf '%f\n' 2>/dev/null |
    LC_ALL=C sort | LC_ALL=C comm -13 <(echo "$2") -
}
entry_names() { find "$1" -mindepth 1 -maxdepth 1 -printf '%f\n' 2>/dev/null | LC_ALL=C sort; }

# Whether PATH lies in FOLDER (or is it).
inside() {
  local path folder
  path=$(realpath -m "$1") folder=$(realpath -m "$2")
  [ "$path" = "$folder" ] || [ "${path#"$folder"/}" != "$path" ]
}

# Every test program as a whole, shuffled and repeated, so that no test depends on the order of
# the others or on running once per process.
run_shuffled() {
  local dir logs
  dir=$(cd "$1" && pwd) || return 1
  logs="$dir/shuffled"
  rm -rf "$logs" && mkdir -p "$logs"
  find "$dir/tests" -type f -perm -u+x -name '*_test' -print0 | LC_ALL=C sort -z |
    xargs -0 -n 1 -P "$(nproc)" bash -c '
      logs=$1 program=$2; log=$logs/$(basename "$program").log
      if ! (cd "$(dirname "$program")" && QT_QPA_PLATFORM=offscreen timeout 1200 \
            "$program" --gtest_shuffle --gtest_repeat=3 --gtest_brief=1 >"$log" 2>&1); then
        echo "FAILED shuffled and repeated: $program (log: $log)"; tail -n 40 "$log"; exit 1
      fi' _ "$logs" || return 1
  echo "every test program passed shuffled and repeated three times"
}

# run_tests DIR shuffled|once: ctest in the build DIR, then, when asked, every program shuffled;
# TMPDIR and XDG_RUNTIME_DIR as the caller gives them.
run_tests() {
  local dir=$1 result=0
  echo "=== tests $dir"
  ( cd "$dir" && QT_QPA_PLATFORM=offscreen ctest -j "$(nproc)" --output-on-failure --timeout 300 ) || result=1
  if [ "$2" = shuffled ]; then
    echo "=== tests $dir, each program shuffled and repeated"
    run_shuffled "$dir" || result=1
  fi
  return $result
}

# Where the tests can write outside their temporary folder: /tmp, and the caller's $TMPDIR when
# that is elsewhere.
tmp_folders() {
  echo /tmp
  if [ -n "${TMPDIR:-}" ] && ! inside "$TMPDIR" /tmp; then realpath -m "$TMPDIR"; fi
}

# Why the tests cannot run with folders of their own in place of /tmp and $TMPDIR (empty when they
# can): that needs root, for a mount namespace, and a build tree outside those folders.
no_private_tmp() {
  local dir=$1 folder
  [ "$(id -u)" = 0 ] || { echo "not run as root"; return; }
  command -v unshare >/dev/null || { echo "unshare is missing"; return; }
  while IFS= read -r folder; do
    if inside "$PWD" "$folder" || inside "$dir" "$folder"; then echo "the build tree is in $folder"; return; fi
  done < <(tmp_folders)
}

# In a folder that stands in for /tmp: all but the tests' temporary folder and runtime folder.
private_tmp_listing() { (cd "$1" && find . -path ./scratch -prune -o -path ./runtime -prune -o -printf '%y %m %p %l\n' | LC_ALL=C sort); }

# checking_tmp RUN DIR COMMAND...: runs COMMAND (the tests of the build DIR) with a temporary folder
# of its own, which it must leave empty, and a runtime folder of its own, and checks that nothing
# new appears in /tmp and $TMPDIR; RUN is a new folder of the run's own. As root COMMAND runs in a mount namespace
# of its own where each of those folders is an empty one of RUN's (with the X servers' socket
# folder, as on a desktop), so what other programs of the machine make there meanwhile is never
# seen; otherwise the new entries that are this user's and still there at the end count.
checking_tmp() {
  local run=$1 dir=$2 result=0 why left i scratch
  shift 2
  local -a folders befores
  mapfile -t folders < <(tmp_folders)
  why=$(no_private_tmp "$dir")
  if [ -z "$why" ]; then
    for i in "${!folders[@]}"; do mkdir -m 1777 "$run/tmp$i" || return 1; done
    mkdir -m 1777 "$run/tmp0/.X11-unix" "$run/tmp0/scratch" && mkdir -m 700 "$run/tmp0/runtime" || return 1
    for i in "${!folders[@]}"; do befores+=("$(private_tmp_listing "$run/tmp$i")"); done
    # The temporary folder and the runtime folder are reached through the folder bound at /tmp.
    unshare -m --propagation private bash -c '
      run=$1 count=$2 tmp=$3; shift 2
      for ((i = 0; i < count; i++)); do mount --bind "$run/tmp$i" "$1" || exit 125; shift; done
      TMPDIR=$tmp/scratch XDG_RUNTIME_DIR=$tmp/runtime exec "$@"' \
      _ "$run" "${#folders[@]}" "${folders[@]}" "$@" || result=1
    for i in "${!folders[@]}"; do
      left=$(diff <(echo "${befores[$i]}") <(private_tmp_listing "$run/tmp$i") | grep '^[<>]')
      if [ -n "$left" ]; then
        echo "the tests changed these in ${folders[$i]} (< before, > after):"; echo "$left" | head -n 40
        result=1
      fi
    done
    scratch=$run/tmp0/scratch
  else
    echo "(in ${folders[*]} only the new entries of this user that stay are seen: $why)"
    mkdir -m 1777 "$run/scratch" && mkdir -m 700 "$run/runtime" || return 1
    for i in "${!folders[@]}"; do befores+=("$(entry_names "${folders[$i]}")"); done
    TMPDIR="$run/scratch" XDG_RUNTIME_DIR="$run/runtime" "$@" || result=1
    for i in "${!folders[@]}"; do
      left=$(new_entries "${folders[$i]}" "${befores[$i]}")
      if [ -n "$left" ]; then
        echo "the tests left these in ${folders[$i]}:"; echo "$left" | head -n 40
        result=1
      fi
    done
    scratch=$run/scratch
  fi
  if [ -n "$(ls -A "$scratch")" ]; then
    echo "the tests left these in their temporary folder:"; ls -A "$scratch" | head -n 40
    result=1
  fi
  return $result
}

run_build() {
  local dir=$1 shuffled=$2; shift 2
  echo "=== build $dir ($*)"
  cmake -S . -B "$dir" -G Ninja -DVEXA_WERROR=ON "$@" >"$dir.configure.log" 2>&1 || { cat "$dir.configure.log"; return 1; }
  cmake --build "$dir" -j "$(nproc)" || { echo "build failed (compiler warnings count as errors)"; return 1; }
  local before after tests_before tests_after run result=0
  # Open to every user as a temporary folder is: some tests run a step as another user.
  run=$(mktemp -d "$top/run.XXXXXX") && chmod 755 "$run" || return 1
  before=$(bin_listing "$dir")
  tests_before=$(tests_listing "$dir")
  checking_tmp "$run" "$dir" \
    bash -c 'source scripts/test.sh && run_tests "$1" "$2"' _ "$dir" "$shuffled" || result=1
  after=$(bin_listing "$dir")
  if [ "$before" != "$after" ]; then
    echo "the tests changed these in $dir/bin (< before, > after):"; diff <(echo "$before") <(echo "$after") | grep '^[<>]'
    result=1
  fi
  tests_after=$(tests_listing "$dir")
  if [ "$tests_before" != "$tests_after" ]; then
    echo "the tests changed these beside the test programs in $dir/tests (< before, > after):"
    diff <(echo "$tests_before") <(echo "$tests_after") | grep '^[<>]' | head -n 40
    result=1
  fi
  return $result
}

if [ "${BASH_SOURCE[0]}" != "$0" ]; then return 0; fi

cd "$(dirname "$0")/.." || exit 1
bash scripts/setup.sh test || exit 1

status=0
mkdir -p out
# The run's own folder: the tests' temporary folder and runtime folder (as a desktop session gives
# one: Qt and the single-instance lock use it; without it they would fall back to folders in the
# temporary folder that outlive the run) for each build, and what stands in for /tmp.
top=$(mktemp -d "${TMPDIR:-/tmp}/vexa-tests.XXXXXX") && chmod 755 "$top" || exit 1
trap 'rm -rf "$top"' EXIT

run_build out/build shuffled -DCMAKE_BUILD_TYPE=RelWithDebInfo || status=1
ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1 \
  run_build out/build-asan once -DCMAKE_BUILD_TYPE=Debug -DVEXA_SANITIZE=ON || status=1

if [ $status -ne 0 ]; then echo "FAILED"; else echo "ALL TESTS PASSED"; fi
exit $status
