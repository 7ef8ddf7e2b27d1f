#!/bin/sh
# Runs the canvas renderer benchmark in headless Chromium (Debian's chromium, or VD_CHROMIUM).
# Usage: bench/canvas/run.sh
# The figures are printed and written to bench/results/canvas.txt.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
cd "$root/ui"
exec npx vitest bench --run --root .. bench/canvas/canvasRenderer.bench.ts
