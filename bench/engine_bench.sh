#!/usr/bin/env bash
# The update engine against the usual command-line tools, every workload in one run:
#   downloads from nginx on loopback: the engine with one worker vs curl one file after another
#   (one curl for all files, so it keeps its connection), the engine with up to five workers vs
#   curl --parallel --parallel-max 5: 12 x 6 MB, 1 x 500 MB, 200 x 50 kB, 10 / 100 / 1,000 tiny
#   packages (the per-package cost), 100 tiny packages into a download folder that already holds
#   0 / 2k / 8k / 32k entries;
#   the engine's bookkeeping: 1,000 / 5,000 / 20,000 tasks queued, asked for and stopped one by
#   one (what Install Selected, the list's refresh and Stop do with that many rows);
#   installs: one package of 1,000 / 4,000 / 16,000 files in one folder, the engine's install
#   worker vs unzip -o; with the card's flush (1,000 / 16,000 files) vs unzip -o and sync, and
#   the engine without its flush;
#   the update list showing 5,000 / 10,000 / 20,000 offered items, Select All on them, and all of
#   them queued by Install Selected and paused again (bin/grid_bench, when built);
#   peak memory (maximum resident set size from /usr/bin/time) of the engine's helper while it
#   downloads 500 MB, 12 x 6 MB and 1,000 packages, and of curl for the 500 MB.
# Each time is the median of RUNS runs, the engine and the tool taking turns. Every comparison is
# whole process against whole process: "engine s" is the wall time of the engine's helper from its
# start to its end, as curl's and unzip's are theirs; "ratio" compares those medians, "min ratio"
# the fastest runs of each (the least disturbed by other load), and "goal" is the most the
# whole-process ratio may be. Beside them, "own s" is the engine's own work inside its helper
# (from the engine's creation until its last download, or its install, is done; downloaded files
# wait in the install queue, which gets no worker) and "own ratio" that against the tool's whole
# process: it leaves out the helper's start-up and end, so it flatters the engine and is not
# what a goal is set on. Both start-ups are printed on their own lines. Not run by the tests.
#
#   bench/engine_bench.sh [BUILD_DIR]      (default: out/build-bench, built Release if needed)
# Environment: RUNS (5); INSTALLS=0 leaves out the install rows.
set -euo pipefail
# A failing helper, curl or unzip stops the run, also inside $( ).
shopt -s inherit_errexit

here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/out/build-bench}
RUNS=${RUNS:-5}
MB=1048576

for cmd in curl unzip nginx; do
    command -v "$cmd" >/dev/null || [ -x "/usr/sbin/$cmd" ] || { echo "missing: $cmd" >&2; exit 1; }
done
[ -x /usr/bin/time ] || { echo "missing: /usr/bin/time" >&2; exit 1; }
if [ ! -x "$build/bin/engine_bench_tool" ]; then
    cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
    cmake --build "$build" --target engine_bench_tool >/dev/null
    # Only when Google Benchmark is installed.
    cmake --build "$build" --target grid_bench >/dev/null 2>&1 || true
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

www=$work/www
"$tool" files "$www" big 1 $((500 * MB))
"$tool" files "$www" mid 12 $((6 * MB))
"$tool" files "$www" small 200 51200
"$tool" files "$www" tiny 1000 1024
for n in 1000 4000 16000; do
    "$tool" flat "$work/flat$n.zip" "$n" 512
done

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
fresh() { dest=$(mktemp -d "$work/runs/$1.XXXXXX"); }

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
# run_engine); ENTRIES folders are put in the download folder first.
engine_download() {
    fresh dl_engine
    if [ "${4:-0}" -gt 0 ]; then
        (cd "$dest" && seq -f 'pre%016g' 1 "$4" | xargs mkdir)
    fi
    sync -f "$dest"
    run_engine "$tool" download "$base" "$www" "$1" "$2" "$dest" "$3" || { echo "failed: engine download $*" >&2; return 1; }
    [ "$1" != big ] || rm -rf "$dest"
}
# curl_download PREFIX COUNT PARALLEL(0/1): curl's seconds.
curl_download() {
    local i
    fresh dl_curl
    : >"$work/curl.cfg"
    for ((i = 0; i < $2; i++)); do
        printf 'url = "%s/%s%d.bin"\noutput = "%s/%s%d.bin"\n' "$base" "$1" "$i" "$dest" "$1" "$i" >>"$work/curl.cfg"
    done
    local par=()
    [ "$3" = 1 ] && par=(--parallel --parallel-max 5)
    sync -f "$dest"
    timed curl -sS --no-progress-meter --fail --noproxy '*' "${par[@]}" -K "$work/curl.cfg"
    cmp -s "$www/${1}0.bin" "$dest/${1}0.bin" || { echo "curl download differs" >&2; exit 1; }
    [ "$1" != big ] || rm -rf "$dest"
}
# engine_install N, unzip_install N: seconds of installing the package of N files in one folder.
engine_install() {
    fresh card_engine
    card_engine=$dest
    cp "$work/flat$1.zip" "$card_engine.zip"
    sync -f "$card_engine"
    run_engine "$tool" install "$card_engine.zip" "$card_engine" || { echo "failed: engine install $1" >&2; return 1; }
    echo "$card_engine" >"$work/last_card_engine"
}
unzip_install() {
    fresh card_unzip
    sync -f "$dest"
    timed unzip -o -q "$work/flat$1.zip" -d "$dest"
    echo "$dest" >"$work/last_card_unzip"
}

rows=()
# row LABEL ENGINE TOOL RATIO [MIN_RATIO] [OWN] [OWN_RATIO] [GOAL]: one line of the table.
row() {
    rows+=("$(printf '%-44s %9s %9s %6s %9s %9s %9s %11s' "$1" "$2" "$3" "$4" "${5:-}" "${6:-}" "${7:-}" "${8:-}")")
}
note() { rows+=("$1"); }
# heading TITLE [TOOL_COLUMN]: a block's first line with the column names.
heading() {
    note "$(printf '%-44s %9s %9s %6s %9s %9s %9s %11s' "$1" "engine s" "${2:-tool s}" "ratio" "min ratio" "own s" "own ratio" "goal")"
}
# goal_text RATIO GOAL: "<= GOAL met" or "<= GOAL MISSED" (empty without a goal).
goal_text() {
    [ -n "$2" ] || return 0
    awk -v r="$1" -v g="$2" 'BEGIN { printf "<=%s %s", g, (r != "-" && r <= g) ? "met" : "MISSED" }'
}

# [GOAL=G] compare LABEL ENGINE_CMD... -- REF_CMD...: medians of both, whole process against
# whole process, their ratio and the goal it has to meet (GOAL), with the engine's own time beside
# them. An engine command that does not go through run_engine counts as whole process.
compare() {
    local label=$1 goal=${GOAL:-}
    shift
    local eng=() ref=() side=eng a
    for a in "$@"; do
        if [ "$a" = "--" ]; then side=ref; continue; fi
        if [ $side = eng ]; then eng+=("$a"); else ref+=("$a"); fi
    done
    local te=() to=() tr=() r own
    for ((r = 0; r < RUNS; r++)); do
        : >"$work/engine_whole"
        own=$("${eng[@]}")
        to+=("$own")
        if [ -s "$work/engine_whole" ]; then te+=("$(<"$work/engine_whole")"); else te+=("$own"); fi
        tr+=("$("${ref[@]}")")
    done
    local me mo mr rt
    me=$(median "${te[@]}")
    mo=$(median "${to[@]}")
    mr=$(median "${tr[@]}")
    rt=$(ratio "$me" "$mr")
    row "$label" "$me" "$mr" "$rt" "$(ratio "$(minimum "${te[@]}")" "$(minimum "${tr[@]}")")" "$mo" \
        "$(ratio "$mo" "$mr")" "$(goal_text "$rt" "$goal")"
    last_engine=$me
    last_own=$mo
    last_ref=$mr
}

# Start-ups alone.
fresh start
t_tool_start=$(timed "$tool" download "$base" "$www" tiny 0 "$dest" 1)
t_curl_start=$(timed curl -sS --noproxy '*' -o /dev/null "file:///dev/null")

heading "downloads (nginx on loopback)" "curl s"
GOAL=1.15 compare "12 x 6 MB, one after another / curl" engine_download mid 12 1 -- curl_download mid 12 0
GOAL=1.15 compare "12 x 6 MB, up to 5 at once / curl --parallel" engine_download mid 12 5 -- curl_download mid 12 1
GOAL=1.10 compare "1 x 500 MB / curl" engine_download big 1 1 -- curl_download big 1 0
GOAL=1.50 compare "200 x 50 kB, one after another / curl" engine_download small 200 1 -- curl_download small 200 0
GOAL=1.50 compare "200 x 50 kB, up to 5 at once / curl --parallel" engine_download small 200 5 -- curl_download small 200 1
declare -A per_package
declare -A tiny_goal=([10]=3.00 [100]=2.00 [1000]=1.50)
for n in 10 100 1000; do
    GOAL=${tiny_goal[$n]} compare "$n tiny (1 kB) packages / curl" engine_download tiny "$n" 1 -- curl_download tiny "$n" 0
    per_package[$n]=$(awk -v t="$last_own" -v n="$n" 'BEGIN { printf "%.3f", t / n * 1000 }')
done
note "  engine's own time per package: 10: ${per_package[10]} ms, 100: ${per_package[100]} ms, 1,000: ${per_package[1000]} ms (1,000 / 10: $(ratio "${per_package[1000]}" "${per_package[10]}"))"

note "100 tiny downloads, entries already in the download folder (engine's own s)"
for entries in 0 2000 8000 32000; do
    t=()
    for ((r = 0; r < RUNS; r++)); do
        t+=("$(engine_download tiny 100 1 "$entries")")
    done
    row "  $entries entries" "$(median "${t[@]}")" "" ""
done

note "N tasks queued, each one's state read, each stopped (engine's own s)"
for n in 1000 5000 20000; do
    t=()
    for ((r = 0; r < RUNS; r++)); do
        out=$("$tool" queue "$n") || { echo "failed: engine queue $n" >&2; exit 1; }
        t+=("${out#SECONDS }")
    done
    row "  $n tasks" "$(median "${t[@]}")" "" ""
done

if [ "${INSTALLS:-1}" != 0 ]; then
    heading "install, one package of N files in one folder" "unzip s"
    declare -A per_file
    for n in 1000 4000 16000; do
        GOAL=1.50 compare "$n files / unzip -o" engine_install "$n" -- unzip_install "$n"
        per_file[$n]=$(awk -v t="$last_own" -v n="$n" 'BEGIN { printf "%.1f", t / n * 1e6 }')
    done
    diff -r "$(cat "$work/last_card_engine")" "$(cat "$work/last_card_unzip")" >/dev/null ||
        { echo "installed trees differ" >&2; exit 1; }
    note "  engine's own time per file: 1,000: ${per_file[1000]} us, 4,000: ${per_file[4000]} us, 16,000: ${per_file[16000]} us (16,000 / 1,000: $(ratio "${per_file[16000]}" "${per_file[1000]}"))"
fi

# The card's flush: an install counts as done only once the card holds it (one syncfs). The
# engine's install with it against unzip -o followed by sync of the same file system, and the
# engine without it (the flush's own cost).
engine_install_noflush() {
    fresh card_noflush
    cp "$work/flat$1.zip" "$dest.zip"
    sync -f "$dest"
    local out
    out=$("$tool" install "$dest.zip" "$dest" noflush) || { echo "failed: engine install $1" >&2; return 1; }
    echo "${out#SECONDS }"
}
unzip_sync_install() {
    fresh card_unzip_sync
    sync -f "$dest"
    local s=$EPOCHREALTIME
    unzip -o -q "$work/flat$1.zip" -d "$dest" >/dev/null || { echo "failed: unzip $1" >&2; return 1; }
    sync -f "$dest"
    local e=$EPOCHREALTIME
    awk -v s="$s" -v e="$e" 'BEGIN { printf "%.4f", e - s }'
}
if [ "${INSTALLS:-1}" != 0 ]; then
    note "install and flush, N files in one folder       engine s  unzip+sync   ratio min ratio"
    for n in 1000 16000; do
        compare "$n files / unzip -o; sync" engine_install "$n" -- unzip_sync_install "$n"
        with_flush=$last_engine
        compare "$n files, engine without the flush" engine_install_noflush "$n" -- engine_install "$n"
        note "  the flush's cost, $n files: $(awk -v a="$with_flush" -v b="$last_engine" 'BEGIN { printf "%.4f", a - b }') s"
    done
fi

if [ -x "$build/bin/grid_bench" ]; then
    note "update list, N offered items (grid_bench, s)"
    while read -r what n ms; do
        case $what in
            BM_PageRebuild) label="shown" ;;
            BM_PageSelectAll) label="Select All on, then off" ;;
            *) label="Install Selected, then Pause" ;;
        esac
        row "  $n items: $label" "$(awk -v m="$ms" 'BEGIN { printf "%.3f", m / 1000 }')" "" ""
    done < <(QT_QPA_PLATFORM=offscreen "$build/bin/grid_bench" --benchmark_filter='Page(Rebuild|SelectAll|InstallSelected)' --benchmark_format=csv 2>/dev/null |
        awk -F, '/BM_Page/ { gsub(/"/, "", $1); split($1, p, "/"); print p[1], p[2], $3 }')
fi

peak() { /usr/bin/time -f '%M' -o "$work/rss" "$@" >/dev/null && awk '{ printf "%.1f", $1 / 1024 }' "$work/rss"; }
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
note "peak memory (max RSS, MB)                      engine       curl"
row "  1 x 500 MB" "$m_big" "$m_curl" ""
row "  12 x 6 MB, up to 5 at once" "$m_mid" "" ""
row "  1,000 tiny packages, up to 5 at once" "$m_tiny" "" ""

printf '%s\n' "${rows[@]}"
printf '%-44s %10s %10s\n' "start-up alone: engine helper / curl" "$t_tool_start" "$t_curl_start"
printf 'medians of %d runs\n' "$RUNS"
