#!/usr/bin/env bash
# Sets up, builds the product and starts the application.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# Only the program itself: no tests, no command-line tools.
VD_TARGETS=vantrel-draw "$root/tools/setup.sh" "$root/build" -DVD_TEST_HOOKS=OFF -DVD_BUILD_TESTS=OFF
exec "$root/build/vantrel-draw"
