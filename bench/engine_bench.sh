#!/usr/bin/env bash
# The update engine against the usual command-line tools, on one package set in one run:
#   downloads from nginx on loopback: the engine with one worker vs curl one file after another,
#   the engine with up to five workers vs curl --parallel --parallel-max 5;
#   installs: the engine's install worker vs unzip -o, package after package.
# Prints each pair's times and the ratio engine / tool. Not run by the tests.
#
#   bench/engine_bench.sh [BUILD_DIR]      (default: build-engine-release, built Release if needed)
# Environment: COUNT packages (12), ENTRIES per package (40), ENTRY_BYTES (524288).
# The engine's times include its helper's start-up (loading the program's libraries), shown on
# its own line.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build-engine-release}
COUNT=${COUNT:-12}
ENTRIES=${ENTRIES:-40}
ENTRY_BYTES=${ENTRY_BYTES:-524288}

for cmd in curl unzip nginx; do
    command -v "$cmd" >/dev/null || [ -x "/usr/sbin/$cmd" ] || { echo "missing: $cmd" >&2; exit 1; }
done
if [ ! -x "$build/bin/engine_bench_tool" ]; then
    cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
    cmake --build "$build" --target engine_bench_tool >/dev/null
fi
tool=$build/bin/engine_bench_tool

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

"$tool" make "$work/www" "$COUNT" "$ENTRIES" "$ENTRY_BYTES"
total_bytes=$(du -cb "$work"/www/*.zip | tail -1 | cut -f1)

# nginx runs as long as the helper's standard input stays open.
mkfifo "$work/server_in"
"$tool" serve "$work/www" <"$work/server_in" >"$work/server_out" &
server_pid=$!
exec {server_in}>"$work/server_in"
for _ in $(seq 100); do
    grep -q '^PORT ' "$work/server_out" 2>/dev/null && break
    sleep 0.1
done
port=$(sed -n 's/^PORT //p' "$work/server_out")
[ -n "$port" ] || { echo "nginx did not start" >&2; exit 1; }
base="http://127.0.0.1:$port"

now() { date +%s.%N; }
elapsed() { awk -v s="$1" -v e="$2" 'BEGIN { printf "%.3f", e - s }'; }
# Runs the command and prints its wall time in seconds.
timed() {
    local s e
    s=$(now)
    "$@" >/dev/null
    e=$(now)
    elapsed "$s" "$e"
}

curl_args() {
    local dest=$1 i
    for ((i = 0; i < COUNT; i++)); do
        printf -- '-o\n%s/pkg%d.bin\n%s/pkg%d.bin\n' "$dest" "$i" "$base" "$i"
    done
}

mkdir -p "$work/curl1" "$work/curl5"
mapfile -t args1 < <(curl_args "$work/curl1")
mapfile -t args5 < <(curl_args "$work/curl5")

t_start=$(timed "$tool" download "$base" "$work/www" 0 "$work/dl0" 1)
t_engine1=$(timed "$tool" download "$base" "$work/www" "$COUNT" "$work/dl1" 1)
t_curl1=$(timed curl -sSf --no-progress-meter "${args1[@]}")
t_engine5=$(timed "$tool" download "$base" "$work/www" "$COUNT" "$work/dl5" 5)
t_curl5=$(timed curl -sSf --no-progress-meter --parallel --parallel-max 5 "${args5[@]}")

for ((i = 0; i < COUNT; i++)); do
    cmp -s "$work/www/pkg$i.bin" "$work/curl1/pkg$i.bin"
    cmp -s "$work/www/pkg$i.bin" "$work/curl5/pkg$i.bin"
done

# The engine deletes a package once installed: it works on a copy.
mkdir -p "$work/packages" "$work/card_engine" "$work/card_unzip"
cp "$work"/www/*.zip "$work/packages/"
sync
t_install=$(timed "$tool" install "$work/packages" "$COUNT" "$work/card_engine")
unzip_all() {
    local i
    for ((i = 0; i < COUNT; i++)); do
        unzip -o -q "$work/www/pkg$i.zip" -d "$work/card_unzip"
    done
}
t_unzip=$(timed unzip_all)
diff -r "$work/card_engine" "$work/card_unzip" >/dev/null || { echo "installed trees differ" >&2; exit 1; }

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }'; }
printf '%d packages, %d entries of %d bytes each, %.1f MB of zip files\n' "$COUNT" "$ENTRIES" "$ENTRY_BYTES" \
    "$(awk -v b="$total_bytes" 'BEGIN { print b / 1048576 }')"
printf '%-34s %10s %10s %8s\n' "" "engine s" "tool s" "ratio"
printf '%-34s %10s %10s %8s\n' "download, one after another/curl" "$t_engine1" "$t_curl1" "$(ratio "$t_engine1" "$t_curl1")"
printf '%-34s %10s %10s %8s\n' "download, parallel (5)/curl" "$t_engine5" "$t_curl5" "$(ratio "$t_engine5" "$t_curl5")"
printf '%-34s %10s %10s %8s\n' "install/unzip -o" "$t_install" "$t_unzip" "$(ratio "$t_install" "$t_unzip")"
printf '%-34s %10s\n' "engine helper start-up alone" "$t_start"
