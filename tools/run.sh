#!/usr/bin/env bash
# Installs what is missing, builds the radio and starts it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/tools/setup.sh"
exec "${RADIO_BUILD_DIR:-$root/build}/src/app/Project2"
