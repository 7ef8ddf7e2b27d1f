#!/bin/sh
# Runs the agent tools benchmark against a harness that is already built.
# Usage: bench/agentTools/run.sh [HARNESS]   (default: build-test/vantrel-draw-harness)
# The table is printed and written to bench/results/agentTools.txt.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
harness=${1:-$root/build-test/vantrel-draw-harness}
if [ ! -x "$harness" ]; then
  echo "run.sh: no executable harness at $harness (build it with -DVD_TEST_HOOKS=ON)" >&2
  exit 2
fi
VD_HARNESS=$(cd "$(dirname "$harness")" && pwd)/$(basename "$harness")
export VD_HARNESS
cd "$root/ui"
exec npx vitest bench --run --root .. bench/agentTools/agentTools.bench.ts
