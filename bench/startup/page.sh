#!/bin/bash
# The program's page in the bare WebKitGTK window (bench/startup/floor.cpp), no core behind it: the
# navigation to its first paint and to its response's end, in alternating rounds on one Xvfb
# display, for the trivial page, the built page, and trial copies of the built page without one of
# its parts (what a part costs WebKit before the first paint; none of them is a proposal):
#   no-font-list: the style sheet's font list replaced by sans-serif alone;
#   no-brand:     the header's brand mark (inline SVG) taken out;
#   neither:      both.
# Usage: bench/startup/page.sh [BUILD_DIR] [ROUNDS]   (default build-test; 15)
# Needs g++, the WebKitGTK 4.1 headers, python3 and xvfb-run. Prints the figures; writes nothing.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=$(cd "${1:-$root/build-test}" && pwd)
rounds=${2:-15}
built="$build/ui-dist/index.html"
[[ -f "$built" ]] || { echo "page.sh: build the interface into $build first (no $built)" >&2; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
g++ -O2 -std=c++20 "$here/floor.cpp" $(pkg-config --cflags --libs webkit2gtk-4.1) -o "$work/floor"
python3 - "$built" "$work" <<'PY'
import re, sys
page = open(sys.argv[1], encoding="utf-8").read()
fonts = re.compile(r"--font:[^;}]*")
brand = re.compile(r"<svg.*?</svg>", re.S)
if not fonts.search(page) or not brand.search(page):
    sys.exit("page.sh: the built page no longer has the font list or the brand mark this trial removes")
plain = lambda text: fonts.sub("--font:sans-serif", text, count=1)
bare = lambda text: brand.sub("", text, count=1)
for name, text in {"product": page, "no-font-list": plain(page), "no-brand": bare(page), "neither": plain(bare(page))}.items():
    open(f"{sys.argv[2]}/{name}.html", "w", encoding="utf-8").write(text)
PY
variants="trivial product no-font-list no-brand neither"
export GSETTINGS_BACKEND=memory NO_AT_BRIDGE=1 work variants rounds
xvfb-run -a -s "-screen 0 1280x1024x24" bash -c '
  for r in $(seq 0 "$rounds"); do
    for v in $variants; do
      rm -f "$work/out"
      page=(); [[ $v != trivial ]] && page=("$work/$v.html")
      timeout 30 "$work/floor" "$work/out" "${page[@]}" 2>/dev/null || true
      # The first round warms the disk cache and is not counted.
      [[ $r -gt 0 && -s "$work/out" ]] && read -r painted navigated answered < "$work/out" && echo "$v $((painted - navigated)) $answered"
    done
  done' > "$work/raw"
median() { sort -n | awk '{a[NR]=$1} END {print NR ? a[int((NR+1)/2)] : "-"}'; }
echo "The program's page in the bare window, $rounds alternating rounds (median ms from the navigation)"
for v in $variants; do
  difference=$(paste -d' ' <(awk -v v="$v" '$1==v {print $2}' "$work/raw") <(awk '$1=="product" {print $2}' "$work/raw") | awk 'NF==2 {print $1-$2}' | median)
  echo "  $v: first paint $(awk -v v="$v" '$1==v {print $2}' "$work/raw" | median), answered $(awk -v v="$v" '$1==v {print $3}' "$work/raw" | median); paint minus the built page's, median of the rounds: $difference; paints: $(awk -v v="$v" '$1==v {print $2}' "$work/raw" | tr '\n' ' ')"
done
echo "Load average (1 min): $(cut -d' ' -f1 /proc/loadavg) on $(nproc) cores, $(date -u '+%Y-%m-%d %H:%M') UTC"
