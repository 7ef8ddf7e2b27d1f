#!/usr/bin/env bash
# The real program driven from outside under Xvfb: through WebKitWebDriver (the window, the
# keyboard and the mouse) and through the MCP TypeScript SDK client (the agent tools), and
# through X input for what must survive a crash, a kill or a stray key.
set -uo pipefail

binary=${1:?usage: desktop_driven.sh BINARY RESULTS_DIR}
results=${2:?usage: desktop_driven.sh BINARY RESULTS_DIR}
here=$(cd "$(dirname "$0")" && pwd)
binary=$(cd "$(dirname "$binary")" && pwd)/$(basename "$binary")
mkdir -p "$results"
status=0
run() {
  local limit=$1
  shift
  timeout "$limit" xvfb-run -a -s "-screen 0 1280x1024x24" node "$@" || status=1
}
run 120 "$here/desktop_webdriver.mjs" "$binary" "$results"
run 120 "$here/desktop_mcp.mjs" "$binary"
run 120 "$here/desktop_long_text.mjs" "$binary"
run 120 "$here/desktop_junk.mjs" "$binary"
run 240 "$here/desktop_survive.mjs" "$binary" "$results"
run 180 "$here/desktop_linux.mjs" "$binary" "$results"
run 120 "$here/desktop_conflicts.mjs" "$binary"
run 120 "$here/desktop_two_windows.mjs" "$binary"
run 120 "$here/desktop_full_disk.mjs" "$binary"
run 480 "$here/desktop_large_calls.mjs" "$binary"
exit $status
