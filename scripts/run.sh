#!/usr/bin/env bash
# Builds and runs the program against the bundled local servers.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
echo "The main window has not landed yet: there is no program to run so far." >&2
echo "Run 'bash scripts/test.sh' to build and test what exists." >&2
exit 1
