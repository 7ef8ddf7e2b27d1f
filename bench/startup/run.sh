#!/bin/sh
# Start-up side by side on the same Xvfb display, rounds alternating between:
#   the floor: a bare WebKitGTK window with a trivial page (bench/startup/floor.cpp);
#   the program with 200 documents of 50 nodes: spawn to its window, to the page's first paint and
#   to the interface's code starting (after the page's static frame) and to its home list shown
#   with the thumbnails loaded (the page's marks, read by the test hook), and the page's own steps
#   counted from its navigation (entry, first paint, list and thumbnails asked and answered, grid);
#   Inkscape's first window, when it is installed (a reference only);
#   with VD_BASE_BUILD naming another build folder (test hooks on), that build's program too, in
#   the same rounds, to compare two builds.
# Usage: bench/startup/run.sh [BUILD_DIR] [ROUNDS]   (default build-test, built with -DVD_TEST_HOOKS=ON; 9)
# Needs g++, gcc, the WebKitGTK 4.1 and Xlib headers, node and xvfb-run. Prints the figures and
# writes them to bench/results/startup.txt (its notes below the figures' first blank line stay).
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=$(cd "${1:-$root/build-test}" && pwd)
rounds=${2:-9}
[ -x "$build/vantrel-draw" ] || { echo "run.sh: build $build/vantrel-draw with -DVD_TEST_HOOKS=ON first" >&2; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
g++ -O2 -std=c++20 "$here/floor.cpp" $(pkg-config --cflags --libs webkit2gtk-4.1) -o "$work/floor"
gcc -O2 "$here/firstWindow.c" -lX11 -o "$work/firstWindow"
mkdir -p "$work/many" "$work/home" "$work/config"
(cd "$root/ui" && node -e '
  // 200 documents of 50 nodes, as the home benchmark writes them.
  const { writeFileSync } = require("fs");
  const fixture = JSON.parse(require("fs").readFileSync(process.argv[2], "utf8"));
  for (let i = 0; i < 200; i++) writeFileSync(`${process.argv[1]}/doc-${String(i).padStart(3, "0")}.vdraw.json`, JSON.stringify(fixture));
' "$work/many" "$root/tests/e2e/fixtures/poster.vdraw.json")
export GSETTINGS_BACKEND=memory NO_AT_BRIDGE=1 HOME="$work/home" VANTREL_DRAW_DATA_DIR="$work/many" VANTREL_DRAW_CONFIG_DIR="$work/config"
reference=$(command -v inkscape || true)
base=""
[ -n "${VD_BASE_BUILD:-}" ] && base=$(cd "$VD_BASE_BUILD" && pwd)

# One round of one subject on a fresh display: $1 floor | program | base | reference. Prints
# "window paint shown code" in ms after the spawn (- where not measured).
round() {
  xvfb-run -a -s "-screen 0 1280x1024x24" sh -c '
    work=$1; subject=$2; build=$3; reference=$4; base=$5
    rm -f "$work/out" "$work/window"
    "$work/firstWindow" > "$work/window" & watcher=$!
    while ! grep -q ready "$work/window" 2>/dev/null; do sleep 0.01; done
    start=$(date +%s%3N)
    case $subject in
      floor) "$work/floor" "$work/out" 2>/dev/null & app=$! ;;
      program) VD_TEST_SMOKE_OUTPUT="$work/out" "$build/vantrel-draw" 2>/dev/null & app=$! ;;
      base) VD_TEST_SMOKE_OUTPUT="$work/out" "$base/vantrel-draw" 2>/dev/null & app=$! ;;
      reference) "$reference" 2>/dev/null & app=$! ;;
    esac
    end=$(( start + 30000 ))
    while kill -0 $app 2>/dev/null && [ $(date +%s%3N) -lt $end ]; do
      [ $subject = reference ] && [ $(wc -l < "$work/window") -ge 2 ] && break
      [ $subject != reference ] && [ $subject != floor ] && [ -s "$work/out" ] && break
      sleep 0.02
    done
    kill $app $watcher 2>/dev/null; wait $app 2>/dev/null; wait $watcher 2>/dev/null
    node -e "
      const fs = require(\"fs\");
      const [start, subject, out, windowFile] = process.argv.slice(1);
      const read = (f) => (fs.existsSync(f) ? fs.readFileSync(f, \"utf8\") : \"\");
      const shown = read(windowFile).split(\"\n\")[1];
      const after = (t) => (t && Number(t) > 0 ? Number(t) - Number(start) : \"-\");
      let paint = \"-\", home = \"-\", code = \"-\", page = [];
      if (subject === \"floor\" && read(out)) {
        const [painted, navigated, answered] = read(out).trim().split(\" \").map(Number);
        paint = after(painted);
        page = Array(15).fill(\"-\");
        page[0] = after(navigated);
        page[2] = navigated > 0 && painted > 0 ? painted - navigated : \"-\";
        // When its page was answered (the end of the response), from the navigation, in the same column as the program.
        page[14] = answered >= 0 ? answered : \"-\";
      }
      if ((subject === \"program\" || subject === \"base\") && read(out)) {
        const findings = JSON.parse(read(out));
        const s = findings.page.startup;
        paint = after(s.firstPaintAt); home = after(s.homeShownAt); code = after(s.interfaceStartAt);
        // Spawn to the navigation of the page, then its steps counted from the navigation.
        const m = s.marks || {};
        const since = (t) => (t && s.navigationAt ? t - s.navigationAt : \"-\");
        page = [after(s.navigationAt), since(m[\"vd-entry\"]), since(s.firstPaintAt), since(m[\"vd-interface-start\"]),
          since(m[\"vd-list-asked\"]), since(m[\"vd-list-answered\"]), since(m[\"vd-thumbnails-answered\"]),
          since(m[\"vd-grid\"]), since(s.homeShownAt), since(m[\"vd-cards\"]), since(m[\"vd-app\"]),
          since(m[\"vd-bridge-start\"]), since(m[\"vd-bridge-evaluated\"]), since(m[\"vd-tools-registered\"])];
        // Before the first paint, from the navigation: the page answered, each of its first
        // requests served by the core (on its main thread), the document parsed.
        const n = s.navigation || {};
        const steps = findings.start || [];
        const served = (test) => { const r = steps.find(([path]) => test(path)); return r ? since(r[1]) : \"-\"; };
        page.push(n.response ?? \"-\", served((p) => p === \"/index.html\"), served((p) => /^[/]assets[/].*[.]css$/.test(p) || p === \"/theme-start.js\"),
          served((p) => /^[/]assets[/]index-.*[.]js$/.test(p)), n.interactive ?? \"-\");
        // The steps of the core, from the spawn (in builds that note them).
        const step = (name) => { const found = steps.find(([k]) => k === name); return found ? after(found[1]) : \"-\"; };
        page.push(step(\"main\"), step(\"prepared\"), step(\"load asked\"), step(\"window shown\"));
      }
      console.log(after(shown), paint, home, code, ...page);" "$start" "$subject" "$work/out" "$work/window"
  ' sh "$work" "$1" "$build" "$reference" "$base"
}

subjects="floor program"
[ -n "$base" ] && subjects="$subjects base"
[ -n "$reference" ] && subjects="$subjects reference"
# A first, unrecorded round of each makes the profiles and warms the disk cache.
for subject in $subjects; do round $subject > /dev/null; done
for r in $(seq "$rounds"); do
  for subject in $subjects; do echo "$subject $(round $subject)" >> "$work/raw"; done
  cut -d' ' -f1-3 /proc/loadavg >> "$work/load"
done

median() { tr ' ' '\n' | grep -v '^-*$' | sort -n | awk '{a[NR]=$1} END {print NR ? a[int((NR+1)/2)] : "-"}'; }
column() { awk -v s="$1" -v c="$2" '$1==s {print $c}' "$work/raw" | tr '\n' ' '; }
{
  echo "Start-up under Xvfb, $rounds alternating rounds, spawn to the moment named (median ms; all in order)"
  echo "bare WebKitGTK window, trivial page: window $(column floor 2 | median), first paint $(column floor 3 | median); paints: $(column floor 3)"
  echo "  spawn to the page's navigation: $(column floor 6 | median); all: $(column floor 6)"
  echo "  navigation to first paint: $(column floor 8 | median); all: $(column floor 8)"
  echo "  navigation to its page answered (the end of the response, as for the program below): $(column floor 20 | median); all: $(column floor 20)"
  describe() { # $1 subject, $2 label
    echo "$2, 200 documents of 50 nodes: window $(column $1 2 | median), first paint $(column $1 3 | median), home list shown with thumbnails $(column $1 4 | median)"
    echo "  paints: $(column $1 3)"
    echo "  shown: $(column $1 4)"
    echo "  the interface's code started (after the static frame): $(column $1 5 | median); all: $(column $1 5)"
    echo "  spawn to the page's navigation: $(column $1 6 | median); all: $(column $1 6)"
    echo "  from the page's navigation (median ms): entry evaluated $(column $1 7 | median), first paint $(column $1 8 | median), interface started $(column $1 9 | median), list asked $(column $1 10 | median), list answered $(column $1 11 | median), kept thumbnails answered $(column $1 12 | median), interface evaluated $(column $1 16 | median), cards handed to the screen $(column $1 15 | median), grid in the DOM $(column $1 13 | median), home settled (every thumbnail loaded) $(column $1 14 | median) (target < 1000)"
    echo "  settled from navigation, all: $(column $1 14)"
    echo "  the start of the core from the spawn (median ms; - in a build without these marks): main entered $(column $1 25 | median), toolkit and context ready $(column $1 26 | median), page asked for $(column $1 27 | median), window shown $(column $1 28 | median)"
    echo "  before the first paint, from navigation (median ms): page answered $(column $1 20 | median) (served by the core at $(column $1 21 | median)), first request for a style sheet or the theme script $(column $1 22 | median), entry served $(column $1 23 | median), document parsed $(column $1 24 | median), first paint $(column $1 8 | median); first paint, all: $(column $1 8)"
    echo "  the agent's bridge from the page's navigation (median ms; - where it came after the home settled): asked for $(column $1 17 | median), its code evaluated $(column $1 18 | median), tools registered $(column $1 19 | median); registered, all: $(column $1 19)"
  }
  describe program program
  [ -n "$base" ] && describe base "base build ($base)"
  if [ -n "$reference" ]; then
    echo "Inkscape $("$reference" --version 2>/dev/null | head -1 | cut -d' ' -f2): first window $(column reference 2 | median); all: $(column reference 2)"
  else
    echo "Inkscape: not installed, not measured"
  fi
  gap() { # $1 subject
    fp=$(column floor 3 | median); pp=$(column $1 3 | median)
    echo "$1 first paint minus the floor's: $((pp - fp)) ms (target <= 50 ms); median of each round's difference: $(awk -v s=$1 '$1=="floor" {f[++a]=$3} $1==s {p[++b]=$3} END {for (i = 1; i <= a && i <= b; i++) if (f[i] != "-" && p[i] != "-") print p[i] - f[i]}' "$work/raw" | median) ms"
  }
  gap program
  [ -n "$base" ] && gap base
  echo "Load average after each round (1 min): $(awk '{print $1}' "$work/load" | tr '\n' ' ')on $(nproc) cores, $(date -u '+%Y-%m-%d %H:%M') UTC"
} > "$work/figures.txt"

results="$root/bench/results/startup.txt"
notes=""
[ -f "$results" ] && notes=$(awk 'f; /^$/ && !f {f=1}' "$results")
{ cat "$work/figures.txt"; [ -n "$notes" ] && printf '\n%s\n' "$notes"; } > "$results.tmp"
mv "$results.tmp" "$results"
cat "$work/figures.txt"
