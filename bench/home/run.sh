#!/bin/sh
# Home screen benchmark: 200 documents on the harness in headless Chromium, and the start of the
# real program under Xvfb until its first paint and until its home list shows with the thumbnails
# loaded (the page's own marks, reported by the desktop test hook), with one document and with
# the same 200.
# Usage: bench/home/run.sh [BUILD_DIR]   (default: build-test, built with -DVD_TEST_HOOKS=ON)
# The table is printed and written to bench/results/home.txt (its notes below the figures stay).
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=$(cd "${1:-$root/build-test}" && pwd)
[ -x "$build/vantrel-draw-harness" ] || { echo "run.sh: build $build with -DVD_TEST_HOOKS=ON first" >&2; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/one" "$work/many"
cp "$root/tests/e2e/fixtures/poster.vdraw.json" "$work/one/"

VD_HARNESS="$build/vantrel-draw-harness" VD_HOME_FIGURES="$work/figures.txt" VD_HOME_DOCUMENTS="$work/many" \
  sh -c "cd '$root/ui' && npx vitest bench --run --root .. bench/home/homeScreen.bench.ts" >&2

# Start-up: spawn to the page's first paint and to its list shown, from the hook's findings.
rounds=7
startup() { # $1 documents folder, $2 label
  paints=""; shows=""
  # One profile for all rounds: the first round makes it, the others start as a user's program does.
  rm -rf "$work/home" "$work/config"
  mkdir -p "$work/home"
  for round in $(seq $rounds); do
    out="$work/findings-$round.json"
    rm -f "$out" "$out.start"
    HOME="$work/home" VANTREL_DRAW_DATA_DIR="$1" VANTREL_DRAW_CONFIG_DIR="$work/config" \
      GSETTINGS_BACKEND=memory NO_AT_BRIDGE=1 VD_TEST_SMOKE_OUTPUT="$out" \
      xvfb-run -a -s "-screen 0 1280x1024x24" sh -c '
        start=$(date +%s%N)
        "$0" 2>/dev/null & app=$!
        while [ ! -f "$VD_TEST_SMOKE_OUTPUT" ] && kill -0 $app 2>/dev/null; do sleep 0.05; done
        kill $app 2>/dev/null; wait $app 2>/dev/null
        echo $(( start / 1000000 )) > "$VD_TEST_SMOKE_OUTPUT.start"' "$build/vantrel-draw"
    set -- "$1" "$2" $(node -e '
      const fs = require("fs");
      const start = Number(fs.readFileSync(process.argv[1] + ".start", "utf8"));
      const s = JSON.parse(fs.readFileSync(process.argv[1], "utf8")).page.startup;
      console.log(s.firstPaintAt - start, s.homeShownAt - start);' "$out")
    paints="$paints $3"; shows="$shows $4"
  done
  median() { echo $* | tr ' ' '\n' | sort -n | sed -n "$(( ($# + 1) / 2 ))p"; }
  echo "Real program under Xvfb, $2: spawn to first paint median $(median $paints) ms (target < 1000 ms); all:$paints"
  echo "Real program under Xvfb, $2: spawn to the home list shown with its thumbnails loaded median $(median $shows) ms; all:$shows"
}
if [ -x "$build/vantrel-draw" ] && command -v xvfb-run >/dev/null; then
  startup "$work/one" "1 document" >> "$work/figures.txt"
  startup "$work/many" "the same 200 documents" >> "$work/figures.txt"
fi
echo "Load average at the end: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores, $(date -u '+%Y-%m-%d %H:%M') UTC" >> "$work/figures.txt"

# The figures replace the first block of the results; the notes after its first blank line stay.
results="$root/bench/results/home.txt"
notes=""
[ -f "$results" ] && notes=$(awk 'f; /^$/ && !f {f=1}' "$results")
{ cat "$work/figures.txt"; [ -n "$notes" ] && printf '\n%s\n' "$notes"; } > "$results.tmp"
mv "$results.tmp" "$results"
cat "$work/figures.txt"
