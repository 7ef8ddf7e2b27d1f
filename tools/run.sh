#!/usr/bin/env bash
# Sets up, builds the product and starts the application.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/tools/setup.sh" "$root/build" -DVD_TEST_HOOKS=OFF
exec "$root/build/vantrel-draw"
