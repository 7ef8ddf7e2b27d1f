#!/bin/sh
# Memory at rest: the program showing its home screen with no documents, 10 s after its spawn,
# on Xvfb; the sum of PSS (/proc/PID/smaps_rollup) over its process and every descendant (the
# core, WebKitWebProcess, WebKitNetworkProcess), beside Inkscape's first window measured the same
# way when it is installed (a reference only), a bare WebKitGTK window with a trivial page
# (bench/memory/bare.cpp: WebKitGTK's own floor; and the same window whose page exchanges one message
# with it, as the program's bridge does), a second build of the program when given (an
# earlier one, or one built with a setting changed), and the page floors of pageFloor.sh: that
# window showing the program's own home at rest without any code of the program (its static
# frame; its markup put in by a plain script; the same markup rendered by React), built from the
# interface page beside the binary when it is there.
# Rounds alternate; medians are reported. PSS shares a library's pages among every process that
# maps it, so it falls when other programs using WebKitGTK or GTK run on the machine; the
# anonymous memory beside it (heaps, the script engine's, caches: what the program itself holds)
# does not depend on them.
# Measure the product as tools/run.sh builds it (build/vantrel-draw, without the test hooks): a
# test-hook build never uses WebKit's hardware acceleration, whatever the display.
# Usage: bench/memory/run.sh [BINARY] [ROUNDS] [SECOND_BINARY]   (default build/vantrel-draw; 5)
# Prints the figures and writes them to bench/results/memory.txt (its notes below the figures'
# first blank line stay).
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
binary=${1:-$root/build/vantrel-draw}
rounds=${2:-5}
rest=${VD_REST_SECONDS:-10}
[ -x "$binary" ] || { echo "run.sh: no executable program at $binary (build it with tools/run.sh)" >&2; exit 2; }
binary=$(cd "$(dirname "$binary")" && pwd)/$(basename "$binary")
second=${3:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
g++ -O2 -std=c++20 "$here/bare.cpp" $(pkg-config --cflags --libs webkit2gtk-4.1) -o "$work/bare"
g++ -O2 -std=c++20 -DBARE_MESSAGE "$here/bare.cpp" $(pkg-config --cflags --libs webkit2gtk-4.1) -o "$work/bare-message"
floors=""
page="$(dirname "$binary")/ui-dist/index.html"
if [ -f "$page" ] && "$here/pageFloor.sh" "$page" "$work/pages" 2>"$work/floors.log"; then
  g++ -O2 -std=c++20 -DBARE_MESSAGE -DBARE_FOLDER "$here/bare.cpp" $(pkg-config --cflags --libs webkit2gtk-4.1) -o "$work/bare-folder"
  floors="static vanilla react"
  for floor in $floors; do
    printf '#!/bin/sh\nexec "%s" "%s"\n' "$work/bare-folder" "$work/pages/$floor" > "$work/floor-$floor"
    chmod +x "$work/floor-$floor"
  done
fi
mkdir -p "$work/empty" "$work/home" "$work/config"
export GSETTINGS_BACKEND=memory NO_AT_BRIDGE=1 HOME="$work/home" VANTREL_DRAW_DATA_DIR="$work/empty" VANTREL_DRAW_CONFIG_DIR="$work/config"
reference=$(command -v inkscape || true)

# One round: spawns $1, waits, prints "pss anonymous name=kB name=kB ..." (totals, then PSS per process; kB).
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
    total=0; private=0; parts=""
    for pid in $tree; do
      pss=$(awk "/^Pss:/ {print \$2}" /proc/$pid/smaps_rollup 2>/dev/null || echo 0)
      anon=$(awk "/^Anonymous:/ {print \$2}" /proc/$pid/smaps_rollup 2>/dev/null || echo 0)
      name=$(cat /proc/$pid/comm 2>/dev/null || echo gone)
      total=$((total + ${pss:-0})); private=$((private + ${anon:-0})); parts="$parts $name=${pss:-0}"
    done
    echo "$total $private$parts"
    kill $app 2>/dev/null; wait $app 2>/dev/null
  ' sh "$3" "$rest"
}

for r in $(seq "$rounds"); do
  echo "program $(measure program "$rest" "$binary")" >> "$work/raw"
  [ -n "$second" ] && echo "second $(measure second "$rest" "$second")" >> "$work/raw"
  echo "bare $(measure bare "$rest" "$work/bare")" >> "$work/raw"
  echo "message $(measure message "$rest" "$work/bare-message")" >> "$work/raw"
  for floor in $floors; do echo "$floor $(measure "$floor" "$rest" "$work/floor-$floor")" >> "$work/raw"; done
  [ -n "$reference" ] && echo "reference $(measure reference "$rest" "$reference")" >> "$work/raw"
  cut -d' ' -f1 /proc/loadavg >> "$work/load"
done

median() { sort -n | awk '{a[NR]=$1} END {print NR ? a[int((NR+1)/2)] : 0}'; }
mb() { awk -v k="$1" 'BEGIN {printf "%.0f", k / 1024}'; }
of() { awk -v s="$1" -v c="$2" '$1==s {print $c}' "$work/raw" | median; }
rounds_of() { awk -v s="$1" '$1==s {$1="  "; print}' "$work/raw"; }
# The median over rounds of subject $1's column $3 minus subject $2's in the same round.
paired() { awk -v a="$1" -v b="$2" -v c="$3" '$1==a {x[++n]=$c} $1==b {y[++m]=$c} END {for (i = 1; i <= n && i <= m; i++) print x[i] - y[i]}' "$work/raw" | median; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", a / b}'; }
{
  echo "Memory at rest under Xvfb, home screen with no documents, summed over the process tree ${rest} s after spawn ($rounds alternating rounds, median MB)"
  echo "program: PSS $(mb "$(of program 2)") MB, anonymous $(mb "$(of program 3)") MB; rounds (kB: PSS, anonymous, PSS per process):"
  rounds_of program
  if [ -n "$second" ]; then
    echo "second build ($second): PSS $(mb "$(of second 2)") MB, anonymous $(mb "$(of second 3)") MB; rounds:"
    rounds_of second
    echo "ratio program / second build: PSS $(ratio "$(of program 2)" "$(of second 2)"), anonymous $(ratio "$(of program 3)" "$(of second 3)"); program minus second build, median of each round's difference: PSS $(mb "$(paired program second 2)") MB, anonymous $(mb "$(paired program second 3)") MB"
  fi
  echo "bare WebKitGTK window, trivial page: PSS $(mb "$(of bare 2)") MB, anonymous $(mb "$(of bare 3)") MB; rounds:"
  rounds_of bare
  echo "program minus the bare window, median of each round's difference: PSS $(mb "$(paired program bare 2)") MB, anonymous $(mb "$(paired program bare 3)") MB"
  echo "bare window whose page exchanges one message with it: PSS $(mb "$(of message 2)") MB, anonymous $(mb "$(of message 3)") MB; rounds:"
  rounds_of message
  echo "program minus that window, median of each round's difference: PSS $(mb "$(paired program message 2)") MB, anonymous $(mb "$(paired program message 3)") MB"
  if [ -n "$floors" ]; then
    echo "page floors, that window showing the home at rest with no code of the program: PSS $(mb "$(of static 2)") MB its static frame, $(mb "$(of vanilla 2)") MB its markup put in by a plain script, $(mb "$(of react 2)") MB the markup rendered by React; rounds of the last:"
    rounds_of react
    echo "program minus the React floor, median of each round's difference: PSS $(mb "$(paired program react 2)") MB, anonymous $(mb "$(paired program react 3)") MB"
  else
    echo "page floors: not measured (no interface page beside the binary, or it could not be built: $(tail -1 "$work/floors.log" 2>/dev/null))"
  fi
  if [ -n "$reference" ]; then
    echo "Inkscape $("$reference" --version 2>/dev/null | head -1 | cut -d' ' -f2), first window: PSS $(mb "$(of reference 2)") MB, anonymous $(mb "$(of reference 3)") MB; rounds:"
    rounds_of reference
    echo "ratio program / Inkscape: PSS $(ratio "$(of program 2)" "$(of reference 2)") (target <= 1.5), anonymous $(ratio "$(of program 3)" "$(of reference 3)")"
    echo "ratio bare window / Inkscape: PSS $(ratio "$(of bare 2)" "$(of reference 2)"), anonymous $(ratio "$(of bare 3)" "$(of reference 3)")"
    echo "ratio bare window with one message / Inkscape: PSS $(ratio "$(of message 2)" "$(of reference 2)"), anonymous $(ratio "$(of message 3)" "$(of reference 3)")"
    for floor in $floors; do
      echo "ratio page floor $floor / Inkscape: PSS $(ratio "$(of "$floor" 2)" "$(of reference 2)"), anonymous $(ratio "$(of "$floor" 3)" "$(of reference 3)")"
    done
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
