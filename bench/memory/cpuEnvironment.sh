#!/bin/sh
# Whether the environment that keeps Mesa out of the core (GDK_GL=disable,
# WEBKIT_DISABLE_DMABUF_RENDERER=1, WEBKIT_WEB_RENDER_DEVICE_FILE=/dev/null; see
# src/shell/acceleration.h) slows the canvas: the canvas renderer's page side in a bare WebKitGTK
# window (bench/canvas/webkitRunner.cpp, GPU compositing off as in the program) with and without
# it, in alternating rounds on fresh Xvfb displays: the first frame of 10,000 shapes in a fresh
# window, and one whole run (pans, zooms, zooms coming to rest: frame gaps and full detail).
# Usage: bench/memory/cpuEnvironment.sh [ROUNDS]   (3). Prints the figures only (median ms).
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
rounds=${1:-3}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
webkit=$(pkg-config --cflags --libs webkit2gtk-4.1)
g++ -O2 -std=c++20 "$root/bench/canvas/webkitRunner.cpp" $webkit -o "$work/runner"
(cd "$root/ui" && node --input-type=module -e '
  import { build } from "vite";
  const out = await build({ configFile: false, logLevel: "silent", root: process.cwd(),
    build: { write: false, minify: false, lib: { entry: process.argv[1], formats: ["iife"], name: "vdCanvasBench" } } });
  (await import("node:fs")).writeFileSync(process.argv[2], out[0].output[0].code);
' "$root/bench/canvas/canvasBenchEntry.ts" "$work/bench.js")
export GSETTINGS_BACKEND=memory NO_AT_BRIDGE=1
first='return JSON.stringify(await __vdBench.rendererFirstFrame({"total":10000,"width":1280,"height":800}));'
run='return JSON.stringify(await __vdBench.runBench({"total":10000,"width":1280,"height":800,"frames":240,"edits":200,"gestures":8}));'
# canvas env|plain BODY: one call of the page side in a fresh window; prints its JSON answer.
canvas() {
  if [ $1 = env ]; then e="GDK_GL=disable WEBKIT_DISABLE_DMABUF_RENDERER=1 WEBKIT_WEB_RENDER_DEVICE_FILE=/dev/null"; else e="X=1"; fi
  env $e xvfb-run -a -s "-screen 0 1600x1200x24" "$work/runner" "$work/bench.js" 1280 800 "$2" 2>/dev/null | tail -1
}
# Unrecorded warm-up of each side.
canvas env "$first" > /dev/null; canvas plain "$first" > /dev/null
for r in $(seq "$rounds"); do
  order="env plain"; [ $((r % 2)) = 0 ] && order="plain env"
  for p in $order; do
    echo "first $p $(canvas $p "$first")" >> $work/raw
    canvas $p "$run" > "$work/run-$p-$r.json"
  done
  cut -d' ' -f1 /proc/loadavg >> "$work/load"
done
echo "Canvas with the environment that keeps Mesa out of the core (env) and without (plain), $rounds alternating rounds (median ms; all in order)"
for p in env plain; do
  echo "$p:"
  echo "  first frame, fresh window: $(awk -v p=$p '$2==p {printf "%.0f\n", $3}' $work/raw | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'); all: $(awk -v p=$p '$2==p {printf "%.0f ", $3}' $work/raw)"
  node -e '
    const fs = require("fs");
    const runs = process.argv.slice(1).map((f) => JSON.parse(fs.readFileSync(f, "utf8")));
    const keys = ["firstRenderMs", "pan_all", "zoom_all", "pan_board", "zoom_board", "settle_all", "rest_sliced_all_gaps", "rest_sliced_all_detail", "rest_sliced_board_gaps", "rest_sliced_board_detail"];
    const med = (v) => [...v].sort((a, b) => a - b)[Math.floor(v.length / 2)];
    for (const k of keys) {
      const v = runs.map((r) => r[k]); if (v[0] === undefined) continue;
      const text = typeof v[0] === "number" ? `${med(v).toFixed(1)} (${v.map((x) => x.toFixed(0)).join(", ")})`
        : `median ${med(v.map((x) => x.medianMs)).toFixed(1)} p95 ${med(v.map((x) => x.p95Ms)).toFixed(1)} (p95s ${v.map((x) => x.p95Ms.toFixed(1)).join(", ")})`;
      console.log(`  ${k}: ${text}`);
    }' $work/run-$p-*.json
done
echo "Load average after each round (1 min): $(tr '\n' ' ' < "$work/load")on $(nproc) cores, $(date -u '+%Y-%m-%d %H:%M') UTC"
