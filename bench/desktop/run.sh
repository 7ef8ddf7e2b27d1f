#!/bin/sh
# Times a trivial MCP tool call through the real desktop program under Xvfb beside the SDK's
# in-process reference server. Usage: bench/desktop/run.sh [BINARY]
# (default: build-test/vantrel-draw, built with -DVD_TEST_HOOKS=ON). Also builds bench/desktop/relayFloor.cpp
# (g++ and the WebKitGTK 4.1 headers) and times WebKit's own round trip. Writes bench/results/desktopMcp.txt.
# bench/desktop/run.sh --pair BINARY_A BINARY_B [ROUNDS] compares two builds call by call instead (pair.mjs).
# bench/desktop/run.sh --stages [BINARY [ROUNDS]] times one call's stages inside the program (stages.mjs).
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
if [ "${1:-}" = "--pair" ]; then
  shift
  export GSETTINGS_BACKEND=memory NO_AT_BRIDGE=1
  exec xvfb-run -a -s "-screen 0 1280x1024x24" node "$here/pair.mjs" "$@"
fi
stages=
if [ "${1:-}" = "--stages" ]; then
  stages=1
  shift
fi
binary=${1:-$root/build-test/vantrel-draw}
if [ ! -x "$binary" ]; then
  echo "run.sh: no executable program at $binary (build it with -DVD_TEST_HOOKS=ON)" >&2
  exit 2
fi
binary=$(cd "$(dirname "$binary")" && pwd)/$(basename "$binary")
# The relay's floor inside WebKitGTK, measured beside the product.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
g++ -O2 -std=c++20 "$here/relayFloor.cpp" $(pkg-config --cflags --libs webkit2gtk-4.1) -o "$work/relayFloor"
export GSETTINGS_BACKEND=memory NO_AT_BRIDGE=1
if [ -n "$stages" ]; then
  xvfb-run -a -s "-screen 0 1280x1024x24" node "$here/stages.mjs" "$binary" "$work/relayFloor" ${2:-}
else
  xvfb-run -a -s "-screen 0 1280x1024x24" node "$here/desktopMcp.mjs" "$binary" "$work/relayFloor"
fi
