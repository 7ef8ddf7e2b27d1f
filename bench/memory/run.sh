#!/bin/sh
# Memory at rest: the program showing its home screen with no documents, 10 s after its spawn,
# on Xvfb; the sum of PSS (/proc/PID/smaps_rollup) over its process and every descendant (the
# core, WebKitWebProcess, WebKitNetworkProcess), beside Inkscape's first window measured the same
# way when it is installed (a reference only). Rounds alternate; medians are reported.
# Usage: bench/memory/run.sh [BINARY] [ROUNDS]   (default build-test/vantrel-draw; 5)
# Prints the figures and writes them to bench/results/memory.txt (its notes below the figures'
# first blank line stay).
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
binary=${1:-$root/build-test/vantrel-draw}
rounds=${2:-5}
rest=${VD_REST_SECONDS:-10}
[ -x "$binary" ] || { echo "run.sh: no executable program at $binary" >&2; exit 2; }
binary=$(cd "$(dirname "$binary")" && pwd)/$(basename "$binary")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/empty" "$work/home" "$work/config"
export GSETTINGS_BACKEND=memory NO_AT_BRIDGE=1 HOME="$work/home" VANTREL_DRAW_DATA_DIR="$work/empty" VANTREL_DRAW_CONFIG_DIR="$work/config"
reference=$(command -v inkscape || true)

# One round: spawns $1, waits, prints "total name=kB name=kB ..." (PSS in kB, per process).
measure() {
  xvfb-run -a -s "-screen 0 1280x1024x24" sh -c '
    "$1" 2>/dev/null & app=$!
    sleep "$2"
    tree=$app; grown=1
    while [ $grown = 1 ]; do
      grown=0
      for stat in /proc/[0-9]*/stat; do
        pid=${stat#/proc/}; pid=${pid%/stat}
        parent=$(cut -d")" -f2 "$stat" 2>/dev/null | cut -d" " -f3) || continue
        case " $tree " in *" $pid "*) continue ;; esac
        case " $tree " in *" $parent "*) tree="$tree $pid"; grown=1 ;; esac
      done
    done
    total=0; parts=""
    for pid in $tree; do
      pss=$(awk "/^Pss:/ {print \$2}" /proc/$pid/smaps_rollup 2>/dev/null || echo 0)
      name=$(cat /proc/$pid/comm 2>/dev/null || echo gone)
      total=$((total + ${pss:-0})); parts="$parts $name=${pss:-0}"
    done
    echo "$total$parts"
    kill $app 2>/dev/null; wait $app 2>/dev/null
  ' sh "$3" "$rest"
}

for r in $(seq "$rounds"); do
  echo "program $(measure program "$rest" "$binary")" >> "$work/raw"
  [ -n "$reference" ] && echo "reference $(measure reference "$rest" "$reference")" >> "$work/raw"
  cut -d' ' -f1 /proc/loadavg >> "$work/load"
done

median() { sort -n | awk '{a[NR]=$1} END {print NR ? a[int((NR+1)/2)] : 0}'; }
mb() { awk -v k="$1" 'BEGIN {printf "%.0f", k / 1024}'; }
prog=$(awk '$1=="program" {print $2}' "$work/raw" | median)
{
  echo "Memory at rest under Xvfb, home screen with no documents, PSS summed over the process tree ${rest} s after spawn ($rounds alternating rounds, median MB)"
  echo "program: $(mb "$prog") MB; rounds (kB, per process):"
  awk '$1=="program" {$1="  "; print}' "$work/raw"
  if [ -n "$reference" ]; then
    ref=$(awk '$1=="reference" {print $2}' "$work/raw" | median)
    echo "Inkscape $("$reference" --version 2>/dev/null | head -1 | cut -d' ' -f2), first window: $(mb "$ref") MB; rounds (kB, per process):"
    awk '$1=="reference" {$1="  "; print}' "$work/raw"
    echo "ratio program / Inkscape: $(awk -v a="$prog" -v b="$ref" 'BEGIN {printf "%.2f", a / b}') (target <= 1.5)"
  else
    echo "Inkscape: not installed, not measured"
  fi
  echo "Load average after each round (1 min): $(tr '\n' ' ' < "$work/load")on $(nproc) cores, $(date -u '+%Y-%m-%d %H:%M') UTC"
} > "$work/figures.txt"

results="$root/bench/results/memory.txt"
notes=""
[ -f "$results" ] && notes=$(awk 'f; /^$/ && !f {f=1}' "$results")
{ cat "$work/figures.txt"; [ -n "$notes" ] && printf '\n%s\n' "$notes"; } > "$results.tmp"
mv "$results.tmp" "$results"
cat "$work/figures.txt"
