#!/bin/sh
# The canvas renderer building the scale benchmark's generated document in a bare WebKitGTK window
# (bench/canvas/webkitRunner.cpp, set up as the program's window is), as the program builds it:
# items in slices, then the paint in idle slices. Prints the page's figures (largeBuild in
# canvasBenchEntry.ts) with the web process's largest and last resident size while it ran.
# Usage: bench/canvas/largeBuild.sh [SHAPES] [KINDS]   (100000; KINDS=true also times each kind's
# items built alone first). Run under no other desktop measurement.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
total=${1:-100000}
kinds=${2:-false}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
g++ -O2 -std=c++20 "$here/webkitRunner.cpp" $(pkg-config --cflags --libs webkit2gtk-4.1) -o "$work/runner"
(cd "$root/ui" && node --input-type=module -e '
  import { build } from "vite";
  const out = await build({ configFile: false, logLevel: "silent", root: process.cwd(),
    build: { write: false, minify: false, lib: { entry: process.argv[1], formats: ["iife"], name: "vdCanvasBench" } } });
  // The generator module reads its command line when run as a script; in the page it is not.
  (await import("node:fs")).writeFileSync(process.argv[2], "var process = { argv: [] };\n" + out[0].output[0].code);
' "$here/canvasBenchEntry.ts" "$work/bench.js")
export GSETTINGS_BACKEND=memory NO_AT_BRIDGE=1
body="return JSON.stringify(await __vdBench.largeBuild({\"total\":$total,\"width\":1280,\"height\":800,\"kinds\":$kinds}));"
GDK_GL=disable WEBKIT_DISABLE_DMABUF_RENDERER=1 WEBKIT_WEB_RENDER_DEVICE_FILE=/dev/null \
  xvfb-run -a -s "-screen 0 1600x1200x24" "$work/runner" "$work/bench.js" 1280 800 "$body" > "$work/out.txt" &
pid=$!
most=0
last=0
while kill -0 $pid 2>/dev/null; do
  runner=$(pgrep -f "^$work/runner" | head -1 || true)
  if [ -n "$runner" ]; then
    rss=$(ps -o rss=,comm= --ppid "$runner" | awk '/WebKitWeb/ { print $1 }' | sort -n | tail -1)
    if [ -n "$rss" ]; then
      [ "$rss" -gt "$most" ] && most=$rss
      last=$rss
    fi
  fi
  sleep 0.5
done
wait $pid
echo "$(tail -1 "$work/out.txt") webProcessRssKB: largest $most, last $last; load $(cut -d' ' -f1 /proc/loadavg)"
