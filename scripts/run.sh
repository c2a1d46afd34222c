#!/usr/bin/env bash
# Builds the program and runs it against the bundled local servers: a fake update server with a
# demo account, an HTTP server with three demo packages, and (when run as root) a demo SD card
# bind-mounted below /media so that the program finds it as a removable drive.
#   bash scripts/run.sh            log in with account "demo", password "demo"
#   bash scripts/run.sh --fresh    the same, the demo made anew first: the card holds only the
#                                  older BENZ again, and the program folder forgets its downloads,
#                                  records and remembered logons
# The demo card keeps what was installed from one run to the next, and the servers keep the ports
# of the last run while those are free (a new download server's port makes the program forget the
# packages it downloaded). One demo of this folder runs at a time: a second run, or --fresh, is
# refused while one runs. The servers end with the script, also when it is killed; the card and
# servers that a killed run left are removed by the next run. Without a display, or with one that
# cannot be opened, the program runs on a virtual X display (xvfb-run). Ctrl+C stops the program
# and the servers and unmounts the demo card.
# Tests run the script on a build made beforehand: VEXA_DEMO_PREBUILT=1 takes out/build as it
# stands (no set-up, no build) and mounts no card unless VEXA_DEMO_MOUNT=1 asks for it (tests do
# that in a mount namespace of their own).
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
MOUNT_PREBUILT=${VEXA_DEMO_MOUNT:-0}
DEMO=$ROOT/out/demo
# Short enough to show whole in the program's drive box.
CARD_MOUNT=/media/vexa-demo

# Held by this script and the program it runs for as long as the demo runs, beside the demo
# folder so that --fresh never removes it. The system drops the lock with its last holder, so a
# run that was killed blocks the next one only while its program still runs (the servers do not
# hold it). It names the script's process and the servers it started, for the next run to end
# them when this one could not.
LOCK=$ROOT/out/demo.lock
mkdir -p "$ROOT/out"
lock_refused() {
  echo "run: $LOCK is not a plain file (a link, a pipe or the like); it is left as it is. Remove it, then run again." >&2
  exit 1
}
# Never through a link, and never a pipe (opening one would wait for a writer): a new lock is made
# without following a link, and what was opened must be the plain file of that name.
if [ -L "$LOCK" ] || { [ -e "$LOCK" ] && [ ! -f "$LOCK" ]; }; then lock_refused; fi
(set -C; : >"$LOCK") 2>/dev/null || true
exec 9<>"$LOCK"
if [ ! -f /dev/fd/9 ] || [ -L "$LOCK" ] || [ "$(stat -L -c %d:%i /dev/fd/9)" != "$(stat -c %d:%i "$LOCK")" ]; then
  exec 9>&-
  lock_refused
fi
if ! flock -n 9; then
  echo "run: a demo of this folder is already running (run.sh process $(head -n 1 /dev/fd/9 2>/dev/null)); end it first (Ctrl+C in its terminal)" >&2
  exit 1
fi

# Rewrites the lock's record (through the open lock, never by its name): this script's process,
# then one line per server: "server PID START EXE", START the process's start time.
LOCK_SERVERS=""
write_lock() { printf '%s\n%s' "$$" "$LOCK_SERVERS" >/dev/fd/9; }

# A process's start time (since boot), which tells it from a later process of the same id.
process_start() {
  local stat
  stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 1
  stat=${stat##*) }
  # shellcheck disable=SC2086
  set -- $stat
  echo "${20}"
}

# Ends one server a killed run recorded: only the same process, still running the same server.
end_recorded_server() {
  local pid=$1 start=$2 exe=$3
  [[ "$pid" =~ ^[0-9]+$ ]] || return 0
  case "${exe##*/}" in fake_http_server | fake_update_server) ;; *) return 0 ;; esac
  [ "$(process_start "$pid")" = "$start" ] || return 0
  [ "$(readlink "/proc/$pid/exe" 2>/dev/null)" = "$exe" ] || return 0
  echo "run: ending server $pid of a run that was killed"
  local signal
  for signal in TERM KILL; do
    kill -"$signal" "$pid" 2>/dev/null || return 0
    # Until it has ended (its ports are free then), also on a busy machine.
    for _ in $(seq 100); do
      process_alive "$pid" "$start" || return 0
      sleep 0.1
    done
  done
}

# Whether the process of that id and start time still runs (an ended one waiting for its parent
# to collect it holds nothing).
process_alive() {
  local stat start=$2
  stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 1
  stat=${stat##*) }
  # shellcheck disable=SC2086
  set -- $stat
  [ "$1" != Z ] && [ "${20}" = "$start" ]
}

# Whether the demo card of this folder is mounted at the card's mount point.
card_mounted() {
  mountpoint -q "$CARD_MOUNT" 2>/dev/null && [ -d "$CARD" ] &&
    [ "$(stat -c %d:%i "$CARD_MOUNT")" = "$(stat -c %d:%i "$CARD")" ]
}

# What a run that was killed left behind (nobody holds its lock any more): its servers and its
# card's mounts.
end_killed_run() {
  local kind pid start exe unmounted=0
  while read -r kind pid start exe; do
    if [ "$kind" = server ]; then end_recorded_server "$pid" "$start" "$exe"; fi
  done </dev/fd/9
  for _ in $(seq 10); do
    card_mounted || break
    echo "run: unmounting the demo card that a killed run left at $CARD_MOUNT"
    umount "$CARD_MOUNT" || break
    unmounted=1
  done
  if [ "$unmounted" = 1 ] && ! mountpoint -q "$CARD_MOUNT" 2>/dev/null; then rmdir "$CARD_MOUNT" 2>/dev/null || true; fi
}

CARD=$DEMO/card
end_killed_run
write_lock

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
  local port
  for _ in $(seq 100); do
    # -a: a log that holds a stray byte (a NUL) is read as text all the same.
    port=$(grep -ao 'listening on [^ ]*:[0-9]\+' "$log" | head -n 1 | sed -E 's/.*:([0-9]+)$/\1/' || true)
    if [ -n "$port" ]; then
      echo "$port"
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
    # The servers do not hold the demo's lock, and end with this script: the system sends them
    # SIGTERM when it ends, also when it is killed.
    $PDEATHSIG "$@" --port "$port" >"$log" 2>&1 9>&- &
    pid=$!
    if SERVER_PORT=$(announced_port "$log" "$pid"); then
      PIDS+=("$pid")
      LOCK_SERVERS+="server $pid $(process_start "$pid") $(readlink "/proc/$pid/exe")"$'\n'
      write_lock
      return 0
    fi
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  echo "run: a server did not start (see $log)" >&2
  return 1
}

PDEATHSIG=""
if setpriv --help 2>/dev/null | grep -q -- --pdeathsig; then PDEATHSIG="setpriv --pdeathsig TERM"; fi

# The ports of the last run: the same ports let a later run resume the program's downloads, and
# a new download server's address would leave them behind for good.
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

if [ "$PREBUILT" = 1 ] && [ "$MOUNT_PREBUILT" != 1 ]; then
  echo "run: a build made beforehand, so no demo card is mounted" >&2
elif [ "$(id -u)" -eq 0 ]; then
  # Only one card at a time: another folder's demo may hold the mount point.
  if mountpoint -q "$CARD_MOUNT" 2>/dev/null; then
    echo "run: a demo card is still mounted at $CARD_MOUNT; end the running demo first (Ctrl+C)" >&2
    exit 1
  fi
  MOUNTED=$CARD_MOUNT
  mkdir -p "$MOUNTED"
  mount --bind "$CARD" "$MOUNTED"
  echo "demo card mounted at $MOUNTED"
else
  echo "run: not root, so no demo card is mounted; insert an SD card with a Scan folder" >&2
fi

# Tells the virtual display's number once xvfb-run has written its key, so that a viewer can be
# pointed at it (DISPLAY=:N XAUTHORITY=out/demo/Xauthority).
tell_virtual_display() {
  local display=""
  for _ in $(seq 300); do
    if [ -s "$XAUTH_FILE" ]; then
      display=$(xauth -f "$XAUTH_FILE" list 2>/dev/null | sed -n 's/^[^ ]*\(:[0-9][0-9]*\) .*/\1/p' | head -n 1)
      [ -n "$display" ] && break
    fi
    sleep 0.1
  done
  if [ -n "$display" ]; then echo "the virtual display is $display, its key $XAUTH_FILE"; fi
}

run_virtual() {
  echo "the program runs on a virtual X display (xvfb-run); close it with Ctrl+C"
  rm -f "$XAUTH_FILE"
  tell_virtual_display 9>&- &
  PIDS+=("$!")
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
