#!/bin/sh
# Home screen benchmark: 200 documents on the harness in headless Chromium, and the start of the
# real program under Xvfb until its home grid is shown (the desktop test hook reports it).
# Usage: bench/home/run.sh [BUILD_DIR]   (default: build-test, built with -DVD_TEST_HOOKS=ON)
# The table is printed and written to bench/results/home.txt.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=$(cd "${1:-$root/build-test}" && pwd)
[ -x "$build/vantrel-draw-harness" ] || { echo "run.sh: build $build with -DVD_TEST_HOOKS=ON first" >&2; exit 2; }

# Start-up: spawn to the hook's findings (written once the home grid and its thumbnails show).
startup=""
if [ -x "$build/vantrel-draw" ] && command -v xvfb-run >/dev/null; then
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  mkdir -p "$work/home" "$work/documents"
  cp "$root/tests/e2e/fixtures/poster.vdraw.json" "$work/documents/"
  times=""
  for round in 1 2 3 4 5; do
    out="$work/findings-$round.json"
    ms=$(HOME="$work/home" VANTREL_DRAW_DATA_DIR="$work/documents" VANTREL_DRAW_CONFIG_DIR="$work/config" \
      GSETTINGS_BACKEND=memory NO_AT_BRIDGE=1 VD_TEST_SMOKE_OUTPUT="$out" \
      xvfb-run -a -s "-screen 0 1280x1024x24" sh -c '
        start=$(date +%s%N)
        "$0" 2>/dev/null & app=$!
        while [ ! -f "$VD_TEST_SMOKE_OUTPUT" ] && kill -0 $app 2>/dev/null; do sleep 0.01; done
        end=$(date +%s%N)
        kill $app 2>/dev/null; wait $app 2>/dev/null
        echo $(( (end - start) / 1000000 ))' "$build/vantrel-draw")
    times="$times $ms"
  done
  med=$(echo $times | tr ' ' '\n' | sort -n | sed -n 3p)
  startup="Real program under Xvfb, start to home grid shown (includes the hook's own bridge round trips): median ${med} ms (target < 1000 ms); all:${times}
"
fi

VD_HARNESS="$build/vantrel-draw-harness" VD_STARTUP_FIGURES="$startup" \
  sh -c "cd '$root/ui' && npx vitest bench --run --root .. bench/home/homeScreen.bench.ts"
[ -n "$startup" ] && printf '%s' "$startup"
