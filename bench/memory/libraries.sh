#!/bin/sh
# Where the memory at rest is: the program showing its home screen with no documents, 10 s after
# its spawn under Xvfb; PSS per process and per mapping (each shared library, the anonymous
# memory, the rest), largest first. One round, printed only: the figures in
# bench/results/memory.txt's notes come from it.
# Usage: bench/memory/libraries.sh [BINARY] [TOP]   (default build/vantrel-draw, as tools/run.sh builds it; 12 rows per process)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
binary=${1:-$root/build/vantrel-draw}
top=${2:-12}
[ -x "$binary" ] || { echo "libraries.sh: no executable program at $binary" >&2; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/empty" "$work/home" "$work/config"
export GSETTINGS_BACKEND=memory NO_AT_BRIDGE=1 HOME="$work/home" VANTREL_DRAW_DATA_DIR="$work/empty" VANTREL_DRAW_CONFIG_DIR="$work/config"
xvfb-run -a -s "-screen 0 1280x1024x24" sh -c '
  "$1" 2>/dev/null & app=$!
  sleep "${VD_REST_SECONDS:-10}"
  for pid in $app $(pgrep -P $app); do
    echo "== $(cat /proc/$pid/comm) (PSS kB by mapping)"
    awk -v top="$2" "
      /^[0-9a-f]+-[0-9a-f]+ / { name = (NF >= 6) ? \$6 : \"[anonymous]\"; sub(/.*\\//, \"\", name); next }
      /^Pss:/ { pss[name] += \$2; total += \$2 }
      END {
        for (n in pss) print pss[n], n | \"sort -rn | head -\" top
        close(\"sort -rn | head -\" top)
        print total, \"total\"
      }" /proc/$pid/smaps
  done
  kill $app; wait $app 2>/dev/null
' sh "$binary" "$top"
