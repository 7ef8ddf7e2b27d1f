#!/bin/sh
# What WebKit's hardware acceleration costs or gains on this display (Xvfb: Mesa's software
# renderer), its default policy against "never", in alternating rounds on fresh displays:
#   the canvas renderer's page side in a bare WebKitGTK window (bench/canvas/webkitRunner.cpp,
#   once as it is and once without its policy line): the first frame of 10,000 shapes in a fresh
#   window, and one whole run (pans, zooms, zooms coming to rest: frame gaps and full detail);
#   start-up: the bare window of bench/startup/floor.cpp both ways, and two test-hook builds of
#   the program that differ only in the policy (spawn to window, first paint, home list shown).
# The memory at rest of two release builds differing the same way is bench/memory/run.sh's work.
# Usage: bench/memory/acceleration.sh PROGRAM_DEFAULT PROGRAM_NEVER [ROUNDS]   (test-hook builds; 3)
# VD_ACCEL_CANVAS=0 leaves the canvas out (start-up only: more rounds in the same time).
# Prints the figures only.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
program_default=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
program_never=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
rounds=${3:-3}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
webkit=$(pkg-config --cflags --libs webkit2gtk-4.1)
policy='webkit_settings_set_hardware_acceleration_policy'
# The default-policy twins: the same sources without the line that sets the policy (and, for the
# floor, without the environment that keeps Mesa out, which goes with the "never" policy).
grep -v "$policy" "$root/bench/canvas/webkitRunner.cpp" > "$work/runnerDefault.cpp"
grep -v -e "$policy" -e 'setenv(' "$root/bench/startup/floor.cpp" > "$work/floorDefault.cpp"
g++ -O2 -std=c++20 "$root/bench/canvas/webkitRunner.cpp" $webkit -o "$work/runner-never"
g++ -O2 -std=c++20 "$work/runnerDefault.cpp" $webkit -o "$work/runner-default"
g++ -O2 -std=c++20 "$root/bench/startup/floor.cpp" $webkit -o "$work/floor-never"
g++ -O2 -std=c++20 "$work/floorDefault.cpp" $webkit -o "$work/floor-default"
gcc -O2 "$root/bench/startup/firstWindow.c" -lX11 -o "$work/firstWindow"
(cd "$root/ui" && node --input-type=module -e '
  import { build } from "vite";
  const out = await build({ configFile: false, logLevel: "silent", root: process.cwd(),
    build: { write: false, minify: false, lib: { entry: process.argv[1], formats: ["iife"], name: "vdCanvasBench" } } });
  (await import("node:fs")).writeFileSync(process.argv[2], out[0].output[0].code);
' "$root/bench/canvas/canvasBenchEntry.ts" "$work/bench.js")
mkdir -p "$work/many" "$work/home" "$work/config"
(cd "$root/ui" && node -e '
  const { readFileSync, writeFileSync } = require("fs");
  const fixture = readFileSync(process.argv[2], "utf8");
  for (let i = 0; i < 200; i++) writeFileSync(`${process.argv[1]}/doc-${String(i).padStart(3, "0")}.vdraw.json`, fixture);
' "$work/many" "$root/tests/e2e/fixtures/poster.vdraw.json")
export GSETTINGS_BACKEND=memory NO_AT_BRIDGE=1 HOME="$work/home" VANTREL_DRAW_DATA_DIR="$work/many" VANTREL_DRAW_CONFIG_DIR="$work/config"

# canvas POLICY BODY: one call of the page side in a fresh window; prints its JSON answer.
canvas() {
  xvfb-run -a -s "-screen 0 1600x1200x24" "$work/runner-$1" "$work/bench.js" 1280 800 "$2" 2>/dev/null | tail -1
}

# start SUBJECT POLICY: spawn to window and first paint (and home shown for the program), ms.
start() {
  xvfb-run -a -s "-screen 0 1280x1024x24" sh -c '
    work=$1; subject=$2; binary=$3
    rm -f "$work/out" "$work/window"
    "$work/firstWindow" > "$work/window" & watcher=$!
    while ! grep -q ready "$work/window" 2>/dev/null; do sleep 0.01; done
    start=$(date +%s%3N)
    if [ "$subject" = floor ]; then "$binary" "$work/out" 2>/dev/null & app=$!
    else VD_TEST_SMOKE_OUTPUT="$work/out" "$binary" 2>/dev/null & app=$!; fi
    end=$(( start + 30000 ))
    while kill -0 $app 2>/dev/null && [ $(date +%s%3N) -lt $end ] && [ ! -s "$work/out" ]; do sleep 0.02; done
    sleep 0.1
    kill $app $watcher 2>/dev/null; wait $app 2>/dev/null; wait $watcher 2>/dev/null
    node -e "
      const fs = require(\"fs\");
      const [start, subject, out, windowFile] = process.argv.slice(1);
      const read = (f) => (fs.existsSync(f) ? fs.readFileSync(f, \"utf8\") : \"\");
      const after = (t) => (t && Number(t) > 0 ? Number(t) - Number(start) : \"-\");
      const shown = after(read(windowFile).split(\"\n\")[1]);
      if (subject === \"floor\") console.log(shown, after(read(out).trim()), \"-\");
      else if (read(out)) { const s = JSON.parse(read(out)).page.startup; console.log(shown, after(s.firstPaintAt), after(s.homeShownAt)); }
      else console.log(shown, \"-\", \"-\");" "$start" "$subject" "$work/out" "$work/window"
  ' sh "$work" "$1" "$2"
}

first='return JSON.stringify(await __vdBench.rendererFirstFrame({"total":10000,"width":1280,"height":800}));'
run='return JSON.stringify(await __vdBench.runBench({"total":10000,"width":1280,"height":800,"frames":240,"edits":200,"gestures":8}));'
# Unrecorded warm-up of each side.
for p in default never; do
  start floor "$work/floor-$p" > /dev/null
  [ "${VD_ACCEL_CANVAS:-1}" = 0 ] || canvas $p "$first" > /dev/null
done
for r in $(seq "$rounds"); do
  order="default never"; [ $((r % 2)) = 0 ] && order="never default"
  for p in $order; do
    program=$program_default; [ $p = never ] && program=$program_never
    echo "floor $p $(start floor "$work/floor-$p")" >> "$work/raw"
    echo "program $p $(start program "$program")" >> "$work/raw"
    [ "${VD_ACCEL_CANVAS:-1}" = 0 ] && continue
    echo "first $p $(canvas $p "$first")" >> "$work/raw"
    canvas $p "$run" > "$work/run-$p-$r.json"
  done
  cut -d' ' -f1 /proc/loadavg >> "$work/load"
done

median() { tr ' ' '\n' | grep -v '^-*$' | sort -n | awk '{a[NR]=$1} END {print NR ? a[int((NR+1)/2)] : "-"}'; }
column() { awk -v s="$1" -v p="$2" -v c="$3" '$1==s && $2==p {print $c}' "$work/raw" | tr '\n' ' '; }
echo "WebKit's hardware acceleration policy under Xvfb: default against never, $rounds alternating rounds (median ms; all in order)"
for p in default never; do
  echo "$p:"
  echo "  bare window: window $(column floor $p 3 | median), first paint $(column floor $p 4 | median); paints: $(column floor $p 4)"
  echo "  program (200 documents): window $(column program $p 3 | median), first paint $(column program $p 4 | median), home shown $(column program $p 5 | median); paints: $(column program $p 4); shown: $(column program $p 5)"
  [ "${VD_ACCEL_CANVAS:-1}" = 0 ] && continue
  echo "  canvas first frame, fresh window: $(column first $p 3 | median); all: $(column first $p 3)"
  node -e '
    const fs = require("fs");
    const runs = process.argv.slice(1).map((f) => JSON.parse(fs.readFileSync(f, "utf8")));
    const keys = ["firstRenderMs", "pan_all", "zoom_all", "pan_board", "zoom_board", "settle_all", "rest_sliced_all_gaps", "rest_sliced_all_detail", "rest_sliced_board_gaps", "rest_sliced_board_detail"];
    const med = (v) => [...v].sort((a, b) => a - b)[Math.floor(v.length / 2)];
    for (const k of keys) {
      const v = runs.map((r) => r[k]);
      const text = typeof v[0] === "number" ? `${med(v).toFixed(1)} (${v.map((x) => x.toFixed(0)).join(", ")})`
        : `median ${med(v.map((x) => x.medianMs)).toFixed(1)} p95 ${med(v.map((x) => x.p95Ms)).toFixed(1)} (p95s ${v.map((x) => x.p95Ms.toFixed(1)).join(", ")})`;
      console.log(`  canvas run, ${k}: ${text}`);
    }' "$work"/run-$p-*.json
done
echo "Load average after each round (1 min): $(tr '\n' ' ' < "$work/load")on $(nproc) cores, $(date -u '+%Y-%m-%d %H:%M') UTC"
