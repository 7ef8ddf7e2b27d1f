#!/bin/sh
# The agent's first call after start: makes 50 JPEG pictures of 1400 × 1000 (one document of about
# 49 MB) and starts the real program under Xvfb beside 200 small documents, timing from the spawn
# until list_documents and get_document are answered (bench/startup/firstCall.bench.ts).
# Usage: bench/startup/firstCall.sh [BUILD_DIR] [ROUNDS] [EARLIER_BINARY]   (default build-test; 5; an
# earlier build's program, measured in alternating rounds beside ours when given)
# Needs cc, libjpeg, node and xvfb-run. Prints the figures and writes them to
# bench/results/firstCall.txt (its notes below the figures' first blank line stay).
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=$(cd "${1:-$root/build-test}" && pwd)
[ -x "$build/vantrel-draw" ] || { echo "firstCall.sh: build $build/vantrel-draw with -DVD_TEST_HOOKS=ON first" >&2; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$root/bench/home/pictures.sh" "$work"
VD_BINARY="$build/vantrel-draw" VD_LARGE_PICTURES="$work/pictures" VD_SMALL_DOCUMENT="$root/tests/e2e/fixtures/poster.vdraw.json" \
  VD_FIRST_CALL_ROUNDS="${2:-5}" VD_EARLIER_BINARY="${3:-}" VD_FIRST_CALL_FIGURES="$work/figures.txt" \
  xvfb-run -a -s "-screen 0 1280x1024x24" sh -c "cd '$root/ui' && npx vitest bench --run --root .. bench/startup/firstCall.bench.ts" >&2
results="$root/bench/results/firstCall.txt"
notes=""
[ -f "$results" ] && notes=$(awk 'f; /^$/ && !f {f=1}' "$results")
{ cat "$work/figures.txt"; [ -n "$notes" ] && printf '\n%s\n' "$notes"; } > "$results.tmp"
mv "$results.tmp" "$results"
cat "$work/figures.txt"
