#!/usr/bin/env bash
# Installs what is missing, builds, checks the formatting and runs every test.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/tools/setup.sh" -DRADIO_BUILD_TESTS=ON
"$root/tools/check-format.sh"
cd "${RADIO_BUILD_DIR:-$root/build}"
ctest --output-on-failure --timeout 600 "$@"
