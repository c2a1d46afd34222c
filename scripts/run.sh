#!/usr/bin/env bash
# Builds the program and runs it against the bundled local servers: a fake update server with a
# demo account, an HTTP server with three demo packages, and (when run as root) a demo SD card
# bind-mounted below /media so that the program finds it as a removable drive.
#   bash scripts/run.sh            log in with account "demo", password "demo"
#   bash scripts/run.sh --fresh    the same, the demo made anew first: the card holds only the
#                                  older BENZ again, and the program folder forgets its downloads,
#                                  records and remembered logons
# The demo card keeps what was installed from one run to the next. Without a display, or with
# one that cannot be opened, the program runs on a virtual X display (xvfb-run). Ctrl+C stops
# the program and the servers and unmounts the demo card.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)
FRESH=0
case "${1:-}" in
  "") ;;
  --fresh) FRESH=1 ;;
  *) echo "usage: bash scripts/run.sh [--fresh]" >&2; exit 2 ;;
esac
DEMO=$ROOT/out/demo
# Short enough to show whole in the program's drive box.
CARD_MOUNT=/media/vexa-demo
if [ "$FRESH" -eq 1 ]; then
  # Never through a mount: a demo still running keeps its card until it ends.
  if mountpoint -q "$CARD_MOUNT" 2>/dev/null; then
    echo "run: the demo card is still mounted at $CARD_MOUNT; end the running demo first (Ctrl+C)" >&2
    exit 1
  fi
  rm -rf "$DEMO"
  echo "the demo starts afresh"
fi
bash scripts/setup.sh run

BUILD=$ROOT/out/build
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$BUILD" --target VexaUpdate fake_update_server fake_http_server svrinfo_writer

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
cleanup() {
  for pid in "${PIDS[@]}"; do kill "$pid" 2>/dev/null || true; done
  if [ -n "$MOUNTED" ]; then umount "$MOUNTED" 2>/dev/null && rmdir "$MOUNTED" 2>/dev/null || true; fi
}
trap cleanup EXIT

# The port a server announced in its log ("listening on ...:PORT").
announced_port() {
  local log=$1
  for _ in $(seq 50); do
    if grep -q 'listening on' "$log"; then
      grep -o 'listening on [^ ]*' "$log" | head -n 1 | sed -E 's/.*:([0-9]+).*/\1/'
      return 0
    fi
    sleep 0.1
  done
  echo "run: a server did not start (see $log)" >&2
  return 1
}

"$BUILD/bin/fake_http_server" --port 0 --root "$WWW" >"$DEMO/http.log" 2>&1 &
PIDS+=($!)
HTTP_PORT=$(announced_port "$DEMO/http.log")
PREFIX="http://127.0.0.1:$HTTP_PORT/"
"$BUILD/bin/fake_update_server" --port 0 --account demo --password demo --http "$PREFIX" >"$DEMO/update.log" 2>&1 &
PIDS+=($!)
UPDATE_PORT=$(announced_port "$DEMO/update.log")
"$BUILD/bin/svrinfo_writer" "$PROGRAM" 127.0.0.1 "$UPDATE_PORT" "$PREFIX"
echo "update server on 127.0.0.1:$UPDATE_PORT, packages on $PREFIX"

if [ "$(id -u)" -eq 0 ]; then
  MOUNTED=$CARD_MOUNT
  mkdir -p "$MOUNTED"
  mount --bind "$CARD" "$MOUNTED"
  echo "demo card mounted at $MOUNTED"
else
  echo "run: not root, so no demo card is mounted; insert an SD card with a Scan folder" >&2
fi

run_virtual() {
  echo "the program runs on a virtual X display (xvfb-run); close it with Ctrl+C"
  xvfb-run -a -s "-screen 0 1024x768x24" "$PROGRAM/VexaUpdate"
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
