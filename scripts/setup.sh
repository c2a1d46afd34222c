#!/usr/bin/env bash
# Installs the Debian packages that are missing, for one of the two commands:
#   bash scripts/setup.sh run    what building and running the program and its demo need
#   bash scripts/setup.sh test   that, and what the tests, the sanitizer build and the
#                                benchmarks need (the default)
# The test packages include a web server (nginx-light, run by some tests on loopback ports of
# their own). Debian starts a service when its package is installed; while the test packages
# install, a temporary /usr/sbin/policy-rc.d forbids that, unless the machine has one already
# (that one is left as it is).
set -euo pipefail

MODE=${1:-test}

RUN_PACKAGES=(
  build-essential cmake ninja-build pkg-config
  # the demo's local servers are built with the test tree, which needs GoogleTest to configure
  libgtest-dev libgmock-dev googletest
  qt6-base-dev libgl-dev
  libcurl4-openssl-dev libssl-dev zlib1g-dev libminizip-dev libtinyxml-dev
  fonts-dejavu-core fonts-liberation fonts-wqy-microhei fontconfig
  zip
  xvfb xauth
)
TEST_PACKAGES=(
  libbenchmark-dev
  clang libclang-rt-14-dev
  nginx-light curl unzip
  aria2 eatmydata
  dosfstools
)

case "$MODE" in
  run) PACKAGES=("${RUN_PACKAGES[@]}") ;;
  test) PACKAGES=("${RUN_PACKAGES[@]}" "${TEST_PACKAGES[@]}") ;;
  *) echo "usage: bash scripts/setup.sh [run|test]" >&2; exit 2 ;;
esac

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; else SUDO=; fi
POLICY=/usr/sbin/policy-rc.d
OUR_POLICY=""
remove_policy() {
  if [ -n "$OUR_POLICY" ]; then $SUDO rm -f "$POLICY"; fi
}
trap remove_policy EXIT
if [ "$MODE" = test ] && [ ! -e "$POLICY" ] && [ ! -L "$POLICY" ]; then
  # Exit status 101: "action forbidden", so no installed service is started.
  printf '#!/bin/sh\nexit 101\n' | $SUDO tee "$POLICY" >/dev/null
  OUR_POLICY=1
  $SUDO chmod 755 "$POLICY"
fi

echo "setup: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
exit 0
