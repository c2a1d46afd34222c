#!/usr/bin/env bash
# The update engine against the usual command-line tools, every workload in one run. Each row
# says what it compares, and both sides do the same work:
#   downloads from nginx on loopback: the engine with one worker against curl fetching one file
#   after another (one curl for all files, so it keeps its connection) and aria2c -j 1; the
#   engine with up to five workers against curl --parallel --parallel-max 5 and aria2c -j 5;
#   one 500 MB file also against aria2c -x 5 (five connections to the one file, as a user
#   would ask for it: not like with like, the label says so). Neither the engine nor curl syncs
#   a downloaded file, while aria2c syncs each one and its control file about three times a
#   package; aria2c runs with --auto-save-interval=0 (no control file), --disk-cache=0 (with its
#   16 MiB write cache one 500 MB file over one connection took five times as long on a busy
#   machine, and without file allocation still four times) and, where libeatmydata is installed,
#   with its fsync calls made no-ops by it; else its rows say "fsync per file":
#   12 x 6 MB, 1 x 500 MB (BIG_MB), 200 x 50 kB,
#   10 / 100 / 1,000 tiny packages, and 100 / 1,000 tiny packages into a download folder that
#   already holds 8,000 entries (the tools get the same folder);
#   the engine's own time per package, 100 and 1,000 tiny packages, into an empty download
#   folder and into one of 8,000 entries (it should stay flat);
#   the engine's bookkeeping: 1,000 / 5,000 / 20,000 tasks queued, asked for and stopped one by
#   one (what Install Selected, the list's refresh and Stop do with that many rows);
#   installs: one package of 1,000 / 4,000 / 16,000 / 64,000 files in one folder, the engine's
#   install worker with the card's flush against unzip -o followed by sync of the same file
#   system, and the engine without its flush against unzip -o alone, all four in each run; the
#   flush's own cost from those runs, paired: the engine with and without it on the same package
#   in the same run, the order turning round from run to run;
#   the update list showing 5,000 / 10,000 / 20,000 offered items, Select All on them, and all of
#   them queued by Install Selected and paused again (bin/grid_bench, when built: the fastest
#   and the median of its repetitions, each on a page made afresh);
#   peak memory (maximum resident set size from /usr/bin/time) of the engine's helper while it
#   downloads 500 MB, 12 x 6 MB and 1,000 packages, beside the same helper doing nothing (the
#   same program and libraries: what is left is what the engine adds), and of curl and aria2c
#   for the 500 MB.
# Each time is the median of RUNS runs, printed beside the fastest run of each side, the two sides
# taking turns and the order alternating from run to run, and from row to row (so a row run once
# has the engine first or the tool first by turns). A busy machine moves medians of a few runs
# from one run to the next: each row says the machine's load (the one-minute load average) when
# it ended, and the table ends with the load averages at its start and end and the number of
# cores. Every comparison is whole process against
# whole process: "engine s" is the wall time of the engine's helper from its start to its end, as
# the tool's is its own; "ratio" compares those medians, "min ratio" the fastest runs of each (the
# least disturbed by other load), and "goal" is the most the whole-process ratio may be. Beside
# them, "own s" is the engine's own work inside its helper (from the engine's creation until its
# last download, or its install, is done; downloaded files wait in the install queue, which gets
# no worker) and "own ratio" that against the tool's whole process: it leaves out the helper's
# start-up and end, so it flatters the engine and is not what a goal is set on. Both start-ups
# are printed on their own lines. aria2c rows are left out, with a line saying so, where aria2c
# is not installed. Not run by the tests. Any step that fails ends the script with its message.
# The installed trees of each install row are removed as soon as the row is done, while the file
# system still holds them in its caches (left to the end, over a million files took 25 minutes to
# remove on a busy machine); the time that takes is printed at the end. Measured with the
# defaults on an 8-core machine shared with other work: 21 minutes, 13 of them removing the
# install rows' trees; INSTALLS=0 leaves those out, and the table says so.
#
#   bench/engine_bench.sh [BUILD_DIR]      (default: out/build-bench, built Release if needed)
# Environment: RUNS (7); INSTALL_RUNS (3) for the install rows, each run of which writes four
# trees; LARGE_RUNS (1) for the rows with 8,000 entries in the download folder and the
# 64,000-file install; INSTALLS=0 leaves out the install rows; BIG_MB (500) the size of the one
# large file (smaller for a quick check that the script works).
set -Eeuo pipefail
# A failing helper, curl, aria2c or unzip stops the run, also inside $( ).
shopt -s inherit_errexit
trap 'echo "engine_bench.sh: line $LINENO failed (status $?): $BASH_COMMAND" >&2' ERR

here=$(cd "$(dirname "$0")/.." && pwd)
load_start=$(cut -d ' ' -f 1-3 /proc/loadavg)
build=${1:-$here/out/build-bench}
RUNS=${RUNS:-7}
INSTALL_RUNS=${INSTALL_RUNS:-3}
LARGE_RUNS=${LARGE_RUNS:-1}
ENTRIES=8000
MB=1048576
BIG_MB=${BIG_MB:-500}

for cmd in curl unzip nginx; do
    command -v "$cmd" >/dev/null || [ -x "/usr/sbin/$cmd" ] || { echo "missing: $cmd" >&2; exit 1; }
done
[ -x /usr/bin/time ] || { echo "missing: /usr/bin/time" >&2; exit 1; }
have_aria2=0
command -v aria2c >/dev/null && have_aria2=1
# aria2c's fsync calls made no-ops (aria2c has no option for that), where libeatmydata is installed.
nofsync=
for lib in /usr/lib/*/libeatmydata.so /usr/lib/libeatmydata.so; do
    [ -e "$lib" ] && nofsync=$lib && break
done
aria2_cmd=(aria2c --no-conf -q --all-proxy= --auto-save-interval=0 --disk-cache=0)
aria2_does="fsync per file"
if [ -n "$nofsync" ]; then
    aria2_cmd=(env "LD_PRELOAD=$nofsync" "${aria2_cmd[@]}")
    aria2_does="no fsync"
fi
if [ ! -x "$build/bin/engine_bench_tool" ]; then
    cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
    cmake --build "$build" --target engine_bench_tool >"$build/engine_bench_build.log" 2>&1 ||
        { cat "$build/engine_bench_build.log" >&2; exit 1; }
    # grid_bench is defined only when Google Benchmark is installed.
    if cmake --build "$build" --target help | grep -q '^grid_bench:'; then
        cmake --build "$build" --target grid_bench >"$build/engine_bench_build.log" 2>&1 ||
            { cat "$build/engine_bench_build.log" >&2; exit 1; }
    fi
fi
tool=$build/bin/engine_bench_tool
# Loopback only: no proxy for either side.
unset http_proxy https_proxy HTTP_PROXY HTTPS_PROXY all_proxy ALL_PROXY no_proxy NO_PROXY

work=$(mktemp -d "${TMPDIR:-/tmp}/engine_bench.XXXXXX")
server_pid=
cleanup() {
    if [ -n "$server_pid" ]; then
        exec {server_in}>&- 2>/dev/null || true
        wait "$server_pid" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT
# The helpers' logs are scratch too: they go with the rest, and so do the runtime folders of Qt
# and of the window layer.
export BENCH_LOG_FOLDER=$work/log
mkdir -m 700 "$work/runtime" "$work/tmp"
export XDG_RUNTIME_DIR=$work/runtime
# nginx's own folder too, even when the script is stopped before its end.
export TMPDIR=$work/tmp

www=$work/www
"$tool" files "$www" big 1 $((BIG_MB * MB))
"$tool" files "$www" mid 12 $((6 * MB))
"$tool" files "$www" small 200 51200
"$tool" files "$www" tiny 1000 1024
installs=(1000 4000 16000 64000)
if [ "${INSTALLS:-1}" != 0 ]; then
    for n in "${installs[@]}"; do
        "$tool" flat "$work/flat$n.zip" "$n" 512
    done
fi

# nginx runs as long as the helper's standard input stays open.
mkfifo "$work/server_in"
"$tool" serve "$www" <"$work/server_in" >"$work/server_out" &
server_pid=$!
exec {server_in}>"$work/server_in"
for _ in $(seq 100); do
    grep -q '^PORT ' "$work/server_out" 2>/dev/null && break
    sleep 0.1
done
port=$(sed -n 's/^PORT //p' "$work/server_out")
[ -n "$port" ] || { echo "nginx did not start" >&2; exit 1; }
base="http://127.0.0.1:$port"

# Wall time of a command in seconds (no process of our own inside the measured span).
timed() {
    local s=$EPOCHREALTIME
    "$@" >/dev/null || { echo "failed ($?): $*" >&2; return 1; }
    local e=$EPOCHREALTIME
    awk -v s="$s" -v e="$e" 'BEGIN { printf "%.4f", e - s }'
}
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
minimum() { printf '%s\n' "$@" | sort -g | head -1; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }'; }
# A new folder for every run: deleting thousands of just-made folders between runs would make
# the next run's folder creation pay for ext4's search past recently freed inodes. Large files
# are deleted after their run (that leaves no folders behind).
mkdir -p "$work/runs"
runs_dir=$work/runs
fresh() { dest=$(mktemp -d "$runs_dir/$1.XXXXXX"); }
# fresh_download NAME ENTRIES: a new download folder holding ENTRIES folders already, flushed.
fresh_download() {
    fresh "$1"
    if [ "$2" -gt 0 ]; then
        (cd "$dest" && seq -f 'pre%016g' 1 "$2" | xargs mkdir)
    fi
    sync -f "$dest"
}

# run_engine CMD...: runs the engine's helper as its own process, like the tools; prints the
# engine's own seconds (the helper's "SECONDS s" line) and leaves the whole process's seconds in
# $work/engine_whole for compare.
run_engine() {
    local s=$EPOCHREALTIME
    "$@" >"$work/engine_out" || { echo "failed ($?): $*" >&2; return 1; }
    local e=$EPOCHREALTIME
    awk -v s="$s" -v e="$e" 'BEGIN { printf "%.4f", e - s }' >"$work/engine_whole"
    local out
    out=$(<"$work/engine_out")
    echo "${out#SECONDS }"
}
# engine_download PREFIX COUNT MAX [ENTRIES]: the engine's own seconds (whole process: see
# run_engine).
engine_download() {
    fresh_download dl_engine "${4:-0}"
    run_engine "$tool" download "$base" "$www" "$1" "$2" "$dest" "$3" || { echo "failed: engine download $*" >&2; return 1; }
    [ "$1" != big ] || rm -rf "$dest"
}
# tool_checked PREFIX CMD...: the seconds of CMD, which downloads into $dest; its first file
# must match the served one.
tool_checked() {
    local prefix=$1
    shift
    timed "$@"
    cmp -s "$www/${prefix}0.bin" "$dest/${prefix}0.bin" || { echo "$1: download differs" >&2; exit 1; }
    [ "$prefix" != big ] || rm -rf "$dest"
}
# curl_download PREFIX COUNT PARALLEL(1: one after another, else up to that many) [ENTRIES]
curl_download() {
    local i
    fresh_download dl_curl "${4:-0}"
    : >"$work/curl.cfg"
    for ((i = 0; i < $2; i++)); do
        printf 'url = "%s/%s%d.bin"\noutput = "%s/%s%d.bin"\n' "$base" "$1" "$i" "$dest" "$1" "$i" >>"$work/curl.cfg"
    done
    local par=()
    [ "$3" = 1 ] || par=(--parallel --parallel-max "$3")
    tool_checked "$1" curl -sS --no-progress-meter --fail --noproxy '*' "${par[@]}" -K "$work/curl.cfg"
}
# aria2_download PREFIX COUNT J X [ENTRIES]: aria2c with -j J (files at once) and -x X
# (connections per file), its other settings as they come (no configuration file read).
aria2_download() {
    local i
    fresh_download dl_aria2 "${5:-0}"
    : >"$work/aria2.list"
    for ((i = 0; i < $2; i++)); do
        printf '%s/%s%d.bin\n  out=%s%d.bin\n' "$base" "$1" "$i" "$1" "$i" >>"$work/aria2.list"
    done
    tool_checked "$1" "${aria2_cmd[@]}" -j "$3" -x "$4" -s "$4" -d "$dest" -i "$work/aria2.list"
}
# engine_install N [noflush], unzip_install N [sync]: seconds of installing the package of N
# files in one folder; the engine with or without the card's flush, unzip with or without a
# sync of the file system after it (the flush's counterpart).
engine_install() {
    fresh card_engine
    cp "$work/flat$1.zip" "$dest.zip"
    sync -f "$dest"
    run_engine "$tool" install "$dest.zip" "$dest" ${2:+"$2"} || { echo "failed: engine install $1" >&2; return 1; }
    echo "$dest" >"$work/last_card_engine"
}
unzip_then_sync() { unzip -o -q "$1" -d "$2" && sync -f "$2"; }
unzip_install() {
    fresh card_unzip
    sync -f "$dest"
    if [ "${2:-}" = sync ]; then
        timed unzip_then_sync "$work/flat$1.zip" "$dest"
    else
        timed unzip -o -q "$work/flat$1.zip" -d "$dest"
    fi
    echo "$dest" >"$work/last_card_unzip"
}

rows=()
row_format='%-58s %9s %9s %9s %9s %6s %9s %9s %9s %11s %5s'
# The one-minute load average.
load() { cut -d ' ' -f 1 /proc/loadavg; }
# row LABEL ENGINE TOOL ENGINE_MIN TOOL_MIN RATIO [MIN_RATIO] [OWN] [OWN_RATIO] [GOAL]: one line of
# the table, with the machine's load as it ends.
row() {
    # shellcheck disable=SC2059
    rows+=("$(printf "$row_format" "$1" "$2" "$3" "$4" "$5" "$6" "${7:-}" "${8:-}" "${9:-}" "${10:-}" "$(load)")")
}
note() { rows+=("$1"); }
# heading TITLE [TOOL_COLUMN]: a block's first line with the column names.
heading() {
    # shellcheck disable=SC2059
    note "$(printf "$row_format" "$1" "engine s" "${2:-tool s}" "eng min" "tool min" "ratio" "min ratio" "own s" "own ratio" "goal" "load")"
}
# goal_text RATIO GOAL: "<= GOAL met" or "<= GOAL MISSED" (empty without a goal).
goal_text() {
    [ -n "$2" ] || return 0
    awk -v r="$1" -v g="$2" 'BEGIN { printf "<=%s %s", g, (r != "-" && r <= g) ? "met" : "MISSED" }'
}

# Which side goes first in a row's first run: turns round from row to row, so rows run once do
# not all have the engine first.
flip=0
# engine_step ENGINE_CMD...: one engine run; appends its whole-process seconds to te and its own
# seconds to to (the caller's arrays). A command that does not go through run_engine counts as
# whole process.
engine_step() {
    local own
    : >"$work/engine_whole"
    own=$("$@")
    to+=("$own")
    if [ -s "$work/engine_whole" ]; then te+=("$(<"$work/engine_whole")"); else te+=("$own"); fi
}
# emit_row LABEL GOAL: the row of the caller's te, to and tr: medians, whole process against whole
# process, their ratio and the goal it has to meet, with the engine's own time beside them.
emit_row() {
    local me mo mr rt
    me=$(median "${te[@]}")
    mo=$(median "${to[@]}")
    mr=$(median "${tr[@]}")
    rt=$(ratio "$me" "$mr")
    row "$1" "$me" "$mr" "$(minimum "${te[@]}")" "$(minimum "${tr[@]}")" "$rt" \
        "$(ratio "$(minimum "${te[@]}")" "$(minimum "${tr[@]}")")" "$mo" "$(ratio "$mo" "$mr")" "$(goal_text "$rt" "$2")"
    last_own=$mo
}
# [GOAL=G] [N=RUNS] compare LABEL ENGINE_CMD... -- REF_CMD...: the row of both (emit_row). The
# order alternates from run to run, and from row to row (flip).
compare() {
    local label=$1 goal=${GOAL:-} runs=${N:-$RUNS}
    shift
    local eng=() ref=() side=eng a
    for a in "$@"; do
        if [ "$a" = "--" ]; then side=ref; continue; fi
        if [ $side = eng ]; then eng+=("$a"); else ref+=("$a"); fi
    done
    local te=() to=() tr=() r
    for ((r = 0; r < runs; r++)); do
        if (((r + flip) % 2)); then tr+=("$("${ref[@]}")"); fi
        engine_step "${eng[@]}"
        if ! (((r + flip) % 2)); then tr+=("$("${ref[@]}")"); fi
    done
    flip=$((flip + 1))
    emit_row "$label" "$goal"
}
# aria2 LABEL ENGINE_CMD... -- REF_CMD...: compare, where aria2c is installed.
aria2() {
    [ "$have_aria2" = 1 ] || return 0
    compare "$@"
}
# per_package SECONDS COUNT: milliseconds per package.
per_package() { awk -v t="$1" -v n="$2" 'BEGIN { printf "%.3f", t / n * 1000 }'; }

# Start-ups alone.
fresh start
t_tool_start=$(timed "$tool" download "$base" "$www" tiny 0 "$dest" 1)
t_curl_start=$(timed curl -sS --noproxy '*' -o /dev/null "file:///dev/null")

heading "downloads (nginx on loopback)"
if [ "$have_aria2" = 1 ]; then
    if [ -n "$nofsync" ]; then
        note "  (aria2c: no control file, no write cache (--disk-cache=0), its fsync calls made no-ops by libeatmydata: like the engine and curl, no file synced)"
    else
        note "  (aria2c: no control file, no write cache (--disk-cache=0), but it syncs each file: libeatmydata is not installed to turn that off)"
    fi
else
    note "  (aria2c is not installed: its rows are left out)"
fi
GOAL=1.15 compare "12 x 6 MB, one after another / curl" engine_download mid 12 1 -- curl_download mid 12 1
aria2 "12 x 6 MB, one after another / aria2c -j 1, $aria2_does" engine_download mid 12 1 -- aria2_download mid 12 1 1
GOAL=1.15 compare "12 x 6 MB, up to 5 at once / curl --parallel-max 5" engine_download mid 12 5 -- curl_download mid 12 5
aria2 "12 x 6 MB, up to 5 at once / aria2c -j 5, $aria2_does" engine_download mid 12 5 -- aria2_download mid 12 5 1
GOAL=1.10 compare "1 x $BIG_MB MB / curl" engine_download big 1 1 -- curl_download big 1 1
aria2 "1 x $BIG_MB MB / aria2c --disk-cache=0, $aria2_does" engine_download big 1 1 -- aria2_download big 1 1 1
aria2 "1 x $BIG_MB MB (one connection) / aria2c -x 5 (five), $aria2_does" engine_download big 1 1 -- aria2_download big 1 1 5
GOAL=1.50 compare "200 x 50 kB, one after another / curl" engine_download small 200 1 -- curl_download small 200 1
aria2 "200 x 50 kB, one after another / aria2c -j 1, $aria2_does" engine_download small 200 1 -- aria2_download small 200 1 1
GOAL=1.50 compare "200 x 50 kB, up to 5 at once / curl --parallel-max 5" engine_download small 200 5 -- curl_download small 200 5
aria2 "200 x 50 kB, up to 5 at once / aria2c -j 5, $aria2_does" engine_download small 200 5 -- aria2_download small 200 5 1
declare -A own_per_package
declare -A tiny_goal=([10]=3.00 [100]=2.00 [1000]=1.50)
for n in 10 100 1000; do
    GOAL=${tiny_goal[$n]} compare "$n tiny (1 kB), one after another / curl" engine_download tiny "$n" 1 -- curl_download tiny "$n" 1
    own_per_package[$n,0]=$(per_package "$last_own" "$n")
done
aria2 "1000 tiny (1 kB), one after another / aria2c -j 1, $aria2_does" engine_download tiny 1000 1 -- aria2_download tiny 1000 1 1
compare "1000 tiny (1 kB), up to 5 at once / curl --parallel-max 5" engine_download tiny 1000 5 -- curl_download tiny 1000 5
aria2 "1000 tiny (1 kB), up to 5 at once / aria2c -j 5, $aria2_does" engine_download tiny 1000 5 -- aria2_download tiny 1000 5 1
note "download folder already holding $ENTRIES entries (medians of $LARGE_RUNS runs)"
for n in 100 1000; do
    N=$LARGE_RUNS compare "$n tiny, one after another / curl" engine_download tiny "$n" 1 "$ENTRIES" -- curl_download tiny "$n" 1 "$ENTRIES"
    own_per_package[$n,$ENTRIES]=$(per_package "$last_own" "$n")
done
N=$LARGE_RUNS compare "1000 tiny, up to 5 at once / curl --parallel-max 5" engine_download tiny 1000 5 "$ENTRIES" -- curl_download tiny 1000 5 "$ENTRIES"
N=$LARGE_RUNS aria2 "1000 tiny, up to 5 at once / aria2c -j 5, $aria2_does" engine_download tiny 1000 5 "$ENTRIES" -- aria2_download tiny 1000 5 1 "$ENTRIES"
note "engine's own time per package, one after another (ms)       empty folder  $ENTRIES entries"
for n in 100 1000; do
    note "$(printf '  %-56s %12s %13s' "$n tiny packages" "${own_per_package[$n,0]}" "${own_per_package[$n,$ENTRIES]}")"
done
note "  (1,000 / 100, empty folder: $(ratio "${own_per_package[1000,0]}" "${own_per_package[100,0]}"); $ENTRIES entries / empty, 1,000 packages: $(ratio "${own_per_package[1000,$ENTRIES]}" "${own_per_package[1000,0]}"))"

note "N tasks queued, each one's state read, each stopped (engine's own s)"
for n in 1000 5000 20000; do
    t=()
    for ((r = 0; r < RUNS; r++)); do
        out=$("$tool" queue "$n") || { echo "failed: engine queue $n" >&2; exit 1; }
        t+=("${out#SECONDS }")
    done
    row "  $n tasks" "$(median "${t[@]}")" "" "$(minimum "${t[@]}")" "" ""
done

# Seconds spent removing the rows' scratch as the rows went.
t_removal=0
# remove_row_scratch: removes runs_dir, the scratch of the row just done, and counts the time.
remove_row_scratch() {
    local t
    t=$(timed rm -rf "$runs_dir")
    t_removal=$(awk -v a="$t_removal" -v b="$t" 'BEGIN { printf "%.1f", a + b }')
    runs_dir=$work/runs
}
# install_rows N RUNS: the package of N files, each run installing it four times: the engine with
# the card's flush, unzip -o followed by sync, the engine without the flush and unzip -o alone,
# in that order or the reverse by turns (flip). Two rows (each engine side against its
# counterpart) and the flush's own cost, paired: with less without, the engine's own seconds of
# the same run.
install_rows() {
    local n=$1 runs=$2 r step
    local te=() to=() tr=() flush_te=() flush_to=() flush_tr=() plain_te=() plain_to=() plain_tr=() cost=()
    runs_dir=$work/runs/install$n
    mkdir "$runs_dir"
    for ((r = 0; r < runs; r++)); do
        local order=(flush unzip_sync plain unzip)
        if (((r + flip) % 2)); then order=(unzip plain unzip_sync flush); fi
        for step in "${order[@]}"; do
            case $step in
                flush) te=() to=(); engine_step engine_install "$n"; flush_te+=("${te[0]}"); flush_to+=("${to[0]}")
                    cp "$work/last_card_engine" "$work/last_card_flush" ;;
                plain) te=() to=(); engine_step engine_install "$n" noflush; plain_te+=("${te[0]}"); plain_to+=("${to[0]}") ;;
                unzip_sync) flush_tr+=("$(unzip_install "$n" sync)")
                    cp "$work/last_card_unzip" "$work/last_card_unzip_sync" ;;
                unzip) plain_tr+=("$(unzip_install "$n")") ;;
            esac
        done
        cost+=("$(awk -v a="${flush_to[r]}" -v b="${plain_to[r]}" 'BEGIN { printf "%.4f", a - b }')")
    done
    flip=$((flip + 1))
    diff -r "$(<"$work/last_card_flush")" "$(<"$work/last_card_unzip_sync")" >/dev/null ||
        { echo "installed trees differ ($n files)" >&2; exit 1; }
    te=("${flush_te[@]}") to=("${flush_to[@]}") tr=("${flush_tr[@]}")
    emit_row "$n files: engine + flush / unzip -o + sync" 1.50
    te=("${plain_te[@]}") to=("${plain_to[@]}") tr=("${plain_tr[@]}")
    emit_row "$n files: engine without flush / unzip -o" 1.50
    note "  $n files: the flush's own cost, paired (with less without, $runs runs): median $(median "${cost[@]}") s (from $(minimum "${cost[@]}") to $(printf '%s\n' "${cost[@]}" | sort -g | tail -1)); engine's own time per file $(awk -v t="$last_own" -v n="$n" 'BEGIN { printf "%.1f", t / n * 1e6 }') us"
    remove_row_scratch
}

if [ "${INSTALLS:-1}" != 0 ]; then
    # The card's flush: an install counts as done only once the card holds it (one syncfs). Its
    # counterpart is unzip followed by sync of the same file system.
    heading "install, one package of N files in one folder" "unzip s"
    for n in "${installs[@]}"; do
        # The largest package's trees are most of the scratch: it runs LARGE_RUNS times.
        runs=$INSTALL_RUNS
        [ "$n" -lt 64000 ] || runs=$LARGE_RUNS
        install_rows "$n" "$runs"
    done
else
    note "install rows: left out (INSTALLS=0)"
fi

if [ ! -x "$build/bin/grid_bench" ]; then
    note "update list: left out, $build/bin/grid_bench is not built (it needs Google Benchmark)"
else
    note "$(printf '%-58s %9s %9s' "update list, N offered items (grid_bench, s)" "fastest" "median")"
    # One program run per benchmark: Google Benchmark's CSV output takes its columns from the
    # first benchmark it reports, and the counters differ from one benchmark to the next.
    for what in PageRebuild PageSelectAll PageInstallSelected; do
        QT_QPA_PLATFORM=offscreen "$build/bin/grid_bench" --benchmark_filter="^BM_$what/" \
            --benchmark_format=csv --benchmark_report_aggregates_only=true >"$work/grid.csv" 2>"$work/grid.err" ||
            { echo "grid_bench failed on BM_$what (status $?):" >&2; cat "$work/grid.err" >&2; exit 1; }
        # Lines "N STATISTIC SECONDS INSTALL PAUSE PAUSED_MESSAGES" (the last three for Install
        # Selected), or "ERROR message" for a benchmark that failed.
        awk -F, '
            /^name,/ { for (i = 1; i <= NF; i++) { gsub(/"/, "", $i); col[$i] = i }; next }
            /^"BM_/ {
                gsub(/"/, "")
                if ($col["error_occurred"] == "true") { print "ERROR", $1, $col["error_message"]; next }
                n = split($1, p, "/"); split(p[2], arg, "_")
                stat = $1; sub(/.*_/, "", stat)
                if (stat != "min" && stat != "median") next
                printf "%s %s %.3f", arg[1], stat, $col["real_time"] / 1000
                if ("install_ms" in col)
                    printf " %.3f %.3f %.3f", $col["install_ms"] / 1000, $col["pause_ms"] / 1000, $col["paused_msgs_ms"] / 1000
                printf "\n"
            }' "$work/grid.csv" >"$work/grid.rows"
        if grep -q '^ERROR' "$work/grid.rows"; then
            echo "grid_bench reported a failure:" >&2
            grep '^ERROR' "$work/grid.rows" >&2
            exit 1
        fi
        case $what in
            PageRebuild) label="shown" ;;
            PageSelectAll) label="Select All on, then off" ;;
            *) label="Install Selected, then Pause" ;;
        esac
        for n in 5000 10000 20000; do
            fastest=$(awk -v n="$n" '$1 == n && $2 == "min" { print $3 }' "$work/grid.rows")
            med=$(awk -v n="$n" '$1 == n && $2 == "median" { print $3 }' "$work/grid.rows")
            if [ -z "$fastest" ] || [ -z "$med" ]; then
                echo "grid_bench printed no figures for BM_$what/$n:" >&2
                cat "$work/grid.csv" >&2
                exit 1
            fi
            note "$(printf '%-58s %9s %9s' "  $n items: $label" "$fastest" "$med")"
            if [ "$what" = PageInstallSelected ]; then
                note "$(awk -v n="$n" '$1 == n && $2 == "median" { printf "    (medians: Install Selected %s, Pause %s, its paused messages %s)", $4, $5, $6 }' "$work/grid.rows")"
            fi
        done
    done
fi

peak() { /usr/bin/time -f '%M' -o "$work/rss" "$@" >/dev/null && awk '{ printf "%.1f", $1 / 1024 }' "$work/rss"; }
# The helper doing nothing: the same program, libraries and start-up, no engine.
m_idle=$(peak "$tool" idle)
fresh dl_engine
m_big=$(peak "$tool" download "$base" "$www" big 1 "$dest" 1)
rm -rf "$dest"
fresh dl_engine
m_mid=$(peak "$tool" download "$base" "$www" mid 12 "$dest" 5)
fresh dl_engine
m_tiny=$(peak "$tool" download "$base" "$www" tiny 1000 "$dest" 5)
fresh dl_curl
m_curl=$(peak curl -sS --noproxy '*' -o "$dest/big.bin" "$base/big0.bin")
rm -rf "$dest"
m_aria2=-
if [ "$have_aria2" = 1 ]; then
    fresh dl_aria2
    m_aria2=$(peak "${aria2_cmd[@]}" -d "$dest" -o big.bin "$base/big0.bin")
    rm -rf "$dest"
fi
added() { awk -v a="$1" -v b="$m_idle" 'BEGIN { printf "%.1f", a - b }'; }
note "$(printf '%-58s %9s %9s %9s %9s' "peak memory (max RSS, MB)" "engine" "idle" "added" "curl / aria2c")"
note "$(printf '%-58s %9s %9s %9s %9s' "  1 x $BIG_MB MB" "$m_big" "$m_idle" "$(added "$m_big")" "$m_curl / $m_aria2")"
note "$(printf '%-58s %9s %9s %9s' "  12 x 6 MB, up to 5 at once" "$m_mid" "$m_idle" "$(added "$m_mid")")"
note "$(printf '%-58s %9s %9s %9s' "  1,000 tiny packages, up to 5 at once" "$m_tiny" "$m_idle" "$(added "$m_tiny")")"
note "  (idle: the helper started and ended without an engine: its libraries and start-up)"

printf '%s\n' "${rows[@]}"
printf '%-58s %10s %10s\n' "start-up alone: engine helper / curl" "$t_tool_start" "$t_curl_start"
printf 'medians and the fastest of %d runs, the order alternating (install rows: %d runs; rows with %d entries and of 64000 files: %d runs)\n' \
    "$RUNS" "$INSTALL_RUNS" "$ENTRIES" "$LARGE_RUNS"
[ "${INSTALLS:-1}" != 0 ] || echo "the install rows were left out (INSTALLS=0)"
printf 'machine load (1, 5, 15 minute averages): %s at the start, %s at the end; %d cores\n' "$load_start" \
    "$(cut -d ' ' -f 1-3 /proc/loadavg)" "$(nproc)"
printf 'removing the install rows'"'"' scratch as they went: %s s\n' "$t_removal"
