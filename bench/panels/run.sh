#!/bin/sh
# Runs the side panels benchmark in headless Chromium (Debian's chromium, or VD_CHROMIUM).
# Usage: bench/panels/run.sh
# The figures are printed and written to bench/results/panels.txt.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
cd "$root/ui"
exec npx vitest bench --run --root .. bench/panels/panels.bench.ts
