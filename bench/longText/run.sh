#!/bin/sh
# Runs the long-text benchmark in headless Chromium (Debian's chromium, or VD_CHROMIUM).
# Usage: bench/longText/run.sh
# The figures are printed and written to bench/results/longText.txt.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
cd "$root/ui"
exec npx vitest bench --run --root .. bench/longText/longText.bench.ts
