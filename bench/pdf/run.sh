#!/usr/bin/env bash
# PDF benchmark: two documents written by vd-render --pdf (RGB and CMYK) against
# rsvg-convert -f pdf (cairo) on the same SVGs in the same run: wall time and file size.
#   mixed: 13 pages, the render benchmark's artboard and stress pages five times each, and a
#          poster of wide blurs with one picture drawn twice, three times;
#   posters: the poster alone on three pages (blurs, and the same picture on every page).
# With a second build folder, its vd-render (an earlier build) is timed beside ours.
# The writers take turns, round after round (VD_PDF_ROUNDS, 5 by default), so that a shared
# machine's load falls on all of them alike; each one's median is reported, with the ratios.
# Never fails on a timing.
# usage: bench/pdf/run.sh BUILD_DIR [EARLIER_BUILD_DIR]
set -euo pipefail
build=${1:?usage: run.sh BUILD_DIR [EARLIER_BUILD_DIR]}
earlier=${2:-}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
/usr/bin/python3 "$here/../render/make_bench_svgs.py" "$work"
/usr/bin/python3 "$here/make_poster.py" "$work"

specs() { # $1 name, then the pages
  local name=$1
  shift
  /usr/bin/python3 - "$work/$name-rgb.json" "$work/$name-cmyk.json" "$@" <<'PY'
import json, sys
rgb, cmyk, *files = sys.argv[1:]
pages = [{"svg": open(f).read(), "mmPerUnit": 25.4 / 96, "bleedMm": 3} for f in files]
json.dump({"colorMode": "rgb", "pages": pages}, open(rgb, "w"))
json.dump({"colorMode": "cmyk", "pages": pages}, open(cmyk, "w"))
PY
}
mixed=()
for i in 1 2 3 4 5; do mixed+=("$work/artboard.svg" "$work/stress.svg"); done
mixed+=("$work/poster.svg" "$work/poster.svg" "$work/poster.svg")
posters=("$work/poster.svg" "$work/poster.svg" "$work/poster.svg")
specs mixed "${mixed[@]}"
specs posters "${posters[@]}"

# CMYK needs the press profile; the stand-in from Ghostscript's package serves for timing.
export HOME="$work/home"
mkdir -p "$HOME/.local/share/icc"
if [ -f /usr/share/color/icc/ghostscript/default_cmyk.icc ]; then
  cp /usr/share/color/icc/ghostscript/default_cmyk.icc "$HOME/.local/share/icc/JapanColor2001Coated.icc"
fi

rounds=${VD_PDF_ROUNDS:-5}

seconds() {
  local start end
  start=$(date +%s.%N)
  "$@" > /dev/null 2>&1
  end=$(date +%s.%N)
  awk -v s="$start" -v e="$end" 'BEGIN{print e - s}'
}

median() { tr ' ' '\n' | grep . | sort -g | awk '{v[NR] = $1} END {print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2)}'; }

size() { stat -c %s "$1"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN{printf "%.2f", a/b}'; }

echo "bench/pdf/run.sh, $(date -u '+%Y-%m-%d %H:%M') UTC, $(nproc) cores, load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
for name in mixed posters; do
  if [ "$name" = mixed ]; then set -- "${mixed[@]}"; else set -- "${posters[@]}"; fi
  echo
  echo "$name ($# pages)"
  printf '%-24s %10s %12s\n' writer seconds bytes
  rgb_all="" cmyk_all="" cairo_all="" earlier_rgb_all="" earlier_cmyk_all="" loads=""
  for ((round = 0; round < rounds; round++)); do
    loads+="$(cut -d' ' -f1 /proc/loadavg) "
    rgb_all+="$(seconds "$build/vd-render" --pdf "$work/$name-rgb.json" "$work/ours-rgb.pdf") "
    cmyk_all+="$(seconds "$build/vd-render" --pdf "$work/$name-cmyk.json" "$work/ours-cmyk.pdf") "
    cairo_all+="$(seconds rsvg-convert -f pdf -o "$work/cairo.pdf" "$@") "
    if [ -n "$earlier" ]; then
      earlier_rgb_all+="$(seconds "$earlier/vd-render" --pdf "$work/$name-rgb.json" "$work/earlier-rgb.pdf") "
      earlier_cmyk_all+="$(seconds "$earlier/vd-render" --pdf "$work/$name-cmyk.json" "$work/earlier-cmyk.pdf") "
    fi
  done
  rgb_s=$(median <<< "$rgb_all")
  cmyk_s=$(median <<< "$cmyk_all")
  cairo_s=$(median <<< "$cairo_all")
  printf '%-24s %10.3f %12s\n' "ours, RGB" "$rgb_s" "$(size "$work/ours-rgb.pdf")"
  printf '%-24s %10.3f %12s\n' "ours, CMYK" "$cmyk_s" "$(size "$work/ours-cmyk.pdf")"
  if [ -n "$earlier" ]; then
    earlier_rgb_s=$(median <<< "$earlier_rgb_all")
    earlier_cmyk_s=$(median <<< "$earlier_cmyk_all")
    printf '%-24s %10.3f %12s\n' "earlier build, RGB" "$earlier_rgb_s" "$(size "$work/earlier-rgb.pdf")"
    printf '%-24s %10.3f %12s\n' "earlier build, CMYK" "$earlier_cmyk_s" "$(size "$work/earlier-cmyk.pdf")"
  fi
  printf '%-24s %10.3f %12s\n' "rsvg-convert (cairo)" "$cairo_s" "$(size "$work/cairo.pdf")"
  echo "medians of $rounds rounds; 1-minute load at the start of each round: $loads"
  echo "time ratio to rsvg-convert: RGB $(ratio "$rgb_s" "$cairo_s") (target at most 1.5), CMYK $(ratio "$cmyk_s" "$cairo_s") (target at most 1.7)"
  echo "size ratio to rsvg-convert: RGB $(ratio "$(size "$work/ours-rgb.pdf")" "$(size "$work/cairo.pdf")"), CMYK $(ratio "$(size "$work/ours-cmyk.pdf")" "$(size "$work/cairo.pdf")")"
  if [ -n "$earlier" ]; then
    echo "time ratio to the earlier build: RGB $(ratio "$rgb_s" "$earlier_rgb_s"), CMYK $(ratio "$cmyk_s" "$earlier_cmyk_s"); size RGB $(ratio "$(size "$work/ours-rgb.pdf")" "$(size "$work/earlier-rgb.pdf")")"
  fi
  echo "image objects: ours $(pdfimages -list "$work/ours-rgb.pdf" 2>/dev/null | awk 'NR>2 && $3=="image" {print $11}' | sort -u | wc -l), drawn $(pdfimages -list "$work/ours-rgb.pdf" 2>/dev/null | awk 'NR>2 && $3=="image"' | wc -l) times"
done
echo
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
