#!/bin/sh
# Large-document benchmark: makes 50 JPEG pictures of 1400 × 1000 (about 49 MB as one document),
# then measures listing, opening and the home screen on our harness and, when given, an earlier
# build's harness in the same run.
# Usage: bench/home/large.sh [BUILD_DIR] [EARLIER_BUILD_DIR]   (built with -DVD_TEST_HOOKS=ON)
# The figures are printed and replace the first block of bench/results/homeLarge.txt (its notes
# below the first blank line stay).
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=$(cd "${1:-$root/build-test}" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$here/pictures.sh" "$work"
harnesses="ours=$build/vantrel-draw-harness"
[ -n "${2:-}" ] && harnesses="$harnesses,earlier build=$(cd "$2" && pwd)/vantrel-draw-harness"
VD_LARGE_PICTURES="$work/pictures" VD_HARNESSES="$harnesses" VD_LARGE_FIGURES="$work/figures.txt" \
  sh -c "cd '$root/ui' && npx vitest bench --run --root .. bench/home/largeDocument.bench.ts" >&2
results="$root/bench/results/homeLarge.txt"
notes=""
[ -f "$results" ] && notes=$(awk 'f; /^$/ && !f {f=1}' "$results")
{ cat "$work/figures.txt"; [ -n "$notes" ] && printf '\n%s\n' "$notes"; } > "$results.tmp"
mv "$results.tmp" "$results"
cat "$work/figures.txt"
