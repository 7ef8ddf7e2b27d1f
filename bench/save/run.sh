#!/bin/sh
# Opening and saving a 49 MB document of 50 JPEG pictures: on the harness in headless Chromium
# (bench/save/saveLarge.bench.ts) and in the real window under Xvfb (bench/save/desktopLarge.mjs),
# ours beside an earlier build in the same run when one is given.
# Usage: bench/save/run.sh [BUILD_DIR] [EARLIER_TREE]   (built with -DVD_TEST_HOOKS=ON; EARLIER_TREE is
# a checkout of the earlier version with its own build-test/ and ui/node_modules/)
# The figures are printed and written to bench/results/save.txt.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=$(cd "${1:-$root/build-test}" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$root/bench/home/pictures.sh" "$work"
harnesses="ours=$build/vantrel-draw-harness"
desktops="ours=$build/vantrel-draw"
earlier_ui=""
if [ -n "${2:-}" ]; then
  earlier=$(cd "$2" && pwd)
  harnesses="$harnesses,earlier build=$earlier/build-test/vantrel-draw-harness"
  desktops="$desktops,earlier build=$earlier/build-test/vantrel-draw"
  earlier_ui="$earlier/ui"
fi
VD_LARGE_PICTURES="$work/pictures" VD_LARGE_TEXT="$work/large.vdraw.json" VD_HARNESSES="$harnesses" VD_EARLIER_UI="$earlier_ui" VD_SAVE_FIGURES="$work/harness.txt" \
  sh -c "cd '$root/ui' && npx vitest bench --run --root .. bench/save/saveLarge.bench.ts" >&2
VD_LARGE_TEXT="$work/large.vdraw.json" VD_DESKTOPS="$desktops" VD_SAVE_FIGURES="$work/desktop.txt" \
  xvfb-run -a -s "-screen 0 1280x1024x24" node "$here/desktopLarge.mjs" >&2
cat "$work/harness.txt" "$work/desktop.txt" > "$root/bench/results/save.txt"
cat "$root/bench/results/save.txt"
