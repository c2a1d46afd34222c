#!/usr/bin/env bash
# Builds the program and runs it against the bundled local servers: a fake update server with a
# demo account, an HTTP server with three demo packages, and (when run as root) a demo SD card
# bind-mounted below /media so that the program finds it as a removable drive.
#   bash scripts/run.sh            log in with account "demo", password "demo"
#   bash scripts/run.sh --fresh    the same, the demo made anew first: the card holds only the
#                                  older BENZ again, and the program folder forgets its downloads,
#                                  records and remembered logons
# The demo card keeps what was installed from one run to the next, and the servers keep the ports
# of the last run while those are free (the program keeps its downloads per server address). One
# demo of this folder runs at a time: a second run, or --fresh, is refused while one runs. Without
# a display, or with one that cannot be opened, the program runs on a virtual X display
# (xvfb-run). Ctrl+C stops the program and the servers and unmounts the demo card.
# Tests run the script on a build made beforehand: VEXA_DEMO_PREBUILT=1 takes out/build as it
# stands (no set-up, no build) and mounts no card.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)
FRESH=0
case "${1:-}" in
  "") ;;
  --fresh) FRESH=1 ;;
  *) echo "usage: bash scripts/run.sh [--fresh]" >&2; exit 2 ;;
esac
PREBUILT=${VEXA_DEMO_PREBUILT:-0}
DEMO=$ROOT/out/demo
# Short enough to show whole in the program's drive box.
CARD_MOUNT=/media/vexa-demo

# Held by this script and the program it runs for as long as the demo runs, beside the demo
# folder so that --fresh never removes it. The system drops the lock with its last holder, so a
# run that was killed blocks the next one only while its program still runs (the servers do not
# hold it).
LOCK=$ROOT/out/demo.lock
mkdir -p "$ROOT/out"
exec 9>>"$LOCK"
if ! flock -n 9; then
  echo "run: a demo of this folder is already running (run.sh process $(cat "$LOCK" 2>/dev/null)); end it first (Ctrl+C in its terminal)" >&2
  exit 1
fi
echo "$$" >"$LOCK"

if [ "$FRESH" -eq 1 ]; then
  # Never through a mount: a demo still running keeps its card until it ends.
  if mountpoint -q "$CARD_MOUNT" 2>/dev/null; then
    echo "run: the demo card is still mounted at $CARD_MOUNT; end the running demo first (Ctrl+C)" >&2
    exit 1
  fi
  rm -rf "$DEMO"
  echo "the demo starts afresh"
fi
BUILD=$ROOT/out/build
if [ "$PREBUILT" != 1 ]; then
  bash scripts/setup.sh run
  cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$BUILD" --target VexaUpdate fake_update_server fake_http_server svrinfo_writer
fi

PROGRAM=$DEMO/program
WWW=$DEMO/www
CARD=$DEMO/card
mkdir -p "$PROGRAM" "$WWW" "$CARD/Scan"

# The program keeps its settings, logs and downloads beside its executable; its pictures, its
# unzip library (and any text tables) lie there too, as the build leaves them in its bin folder.
cp "$BUILD/bin/VexaUpdate" "$PROGRAM/VexaUpdate"
if [ -f "$BUILD/bin/libunzip32.so" ]; then cp "$BUILD/bin/libunzip32.so" "$PROGRAM/libunzip32.so"; fi
for part in res UpdRes language; do
  if [ -d "$BUILD/bin/$part" ]; then
    rm -rf "${PROGRAM:?}/$part"
    cp -r "$BUILD/bin/$part" "$PROGRAM/$part"
  fi
done

# One demo package: a zip whose entries land below the card root.
make_package() {
  local name=$1 version=$2 tree
  tree=$(mktemp -d)
  mkdir -p "$tree/Scan/$name"
  printf '%s\r\n' "$name" >"$tree/Scan/$name/en.cfg"
  printf '%s\r\n' "$version" >"$tree/Scan/$name/Version.txt"
  cp "$ROOT/res/app_icon.bmp" "$tree/Scan/$name/Car.bmp"
  rm -f "$WWW/${name}_${version}.zip"
  (cd "$tree" && zip -qr "$WWW/${name}_${version}.zip" Scan)
  rm -rf "$tree"
}
make_package BENZ V10.20
make_package BMW V12.00
make_package TOYOTA V9.50

# The card already holds an older BENZ.
if [ ! -d "$CARD/Scan/BENZ" ]; then
  mkdir -p "$CARD/Scan/BENZ"
  printf 'BENZ\r\n' >"$CARD/Scan/BENZ/en.cfg"
  printf 'V10.00\r\n' >"$CARD/Scan/BENZ/Version.txt"
  cp "$ROOT/res/app_icon.bmp" "$CARD/Scan/BENZ/Car.bmp"
fi

PIDS=()
MOUNTED=""
# xvfb-run keeps the virtual display's key here rather than in a temporary folder of its own,
# which it leaves behind when Ctrl+C ends it.
XAUTH_FILE=$DEMO/Xauthority
cleanup() {
  for pid in "${PIDS[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${PIDS[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -f "$XAUTH_FILE"
  if [ -n "$MOUNTED" ]; then umount "$MOUNTED" 2>/dev/null && rmdir "$MOUNTED" 2>/dev/null || true; fi
}
trap cleanup EXIT

# The port a server announced in its log ("listening on ...:PORT"); fails when the server ended
# without announcing one (its port was taken) or took too long.
announced_port() {
  local log=$1 pid=$2
  for _ in $(seq 100); do
    if grep -q 'listening on' "$log"; then
      grep -o 'listening on [^ ]*' "$log" | head -n 1 | sed -E 's/.*:([0-9]+).*/\1/'
      return 0
    fi
    kill -0 "$pid" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}

# Starts a server (the command and its arguments after LOG and SAVED) on port SAVED when that is
# free, else on any free port, and sets SERVER_PORT to the port it listens on.
start_server() {
  local log=$1 saved=$2 port pid
  shift 2
  for port in $saved 0; do
    # The servers do not hold the demo's lock: one that outlives a killed run blocks nothing.
    "$@" --port "$port" >"$log" 2>&1 9>&- &
    pid=$!
    if SERVER_PORT=$(announced_port "$log" "$pid"); then
      PIDS+=("$pid")
      return 0
    fi
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  echo "run: a server did not start (see $log)" >&2
  return 1
}

# The ports of the last run: the program keeps its downloads in a folder per server address, so
# the same ports let a later run resume them, and new ones would leave them behind for good.
PORTS_FILE=$DEMO/ports
SAVED_HTTP="" SAVED_UPDATE=""
if [ -f "$PORTS_FILE" ]; then read -r SAVED_HTTP SAVED_UPDATE <"$PORTS_FILE" || true; fi
[[ "$SAVED_HTTP" =~ ^[0-9]+$ ]] || SAVED_HTTP=""
[[ "$SAVED_UPDATE" =~ ^[0-9]+$ ]] || SAVED_UPDATE=""

start_server "$DEMO/http.log" "$SAVED_HTTP" "$BUILD/bin/fake_http_server" --root "$WWW"
HTTP_PORT=$SERVER_PORT
PREFIX="http://127.0.0.1:$HTTP_PORT/"
start_server "$DEMO/update.log" "$SAVED_UPDATE" "$BUILD/bin/fake_update_server" --account demo --password demo --http "$PREFIX"
UPDATE_PORT=$SERVER_PORT
if [ "$HTTP_PORT" != "$SAVED_HTTP" ]; then
  # Packages downloaded from another address are never asked for again.
  rm -rf "$PROGRAM"/demo/*/download
fi
echo "$HTTP_PORT $UPDATE_PORT" >"$PORTS_FILE"
"$BUILD/bin/svrinfo_writer" "$PROGRAM" 127.0.0.1 "$UPDATE_PORT" "$PREFIX"
echo "update server on 127.0.0.1:$UPDATE_PORT, packages on $PREFIX"

if [ "$PREBUILT" = 1 ]; then
  echo "run: a build made beforehand, so no demo card is mounted" >&2
elif [ "$(id -u)" -eq 0 ]; then
  MOUNTED=$CARD_MOUNT
  mkdir -p "$MOUNTED"
  mount --bind "$CARD" "$MOUNTED"
  echo "demo card mounted at $MOUNTED"
else
  echo "run: not root, so no demo card is mounted; insert an SD card with a Scan folder" >&2
fi

run_virtual() {
  echo "the program runs on a virtual X display (xvfb-run); close it with Ctrl+C"
  rm -f "$XAUTH_FILE"
  xvfb-run -a -f "$XAUTH_FILE" -s "-screen 0 1024x768x24" "$PROGRAM/VexaUpdate"
}

echo "log in with account \"demo\" and password \"demo\""
# X only: the program has no Wayland platform (a Wayland desktop gives it DISPLAY through XWayland).
if [ -n "${DISPLAY:-}" ]; then
  # The program's error output goes to the terminal and to a file, to tell a display that
  # cannot be opened (it then ends at once with status 1) from any other end.
  set +e
  { "$PROGRAM/VexaUpdate" 2>&1 1>&3 3>&- | tee "$DEMO/program.err" >&2; } 3>&1
  status=${PIPESTATUS[0]}
  set -e
  if [ "$status" -eq 1 ] && grep -q 'cannot open the X display' "$DEMO/program.err"; then
    echo "no usable display"
    run_virtual
  else
    exit "$status"
  fi
else
  echo "no display"
  run_virtual
fi
