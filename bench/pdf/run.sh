#!/usr/bin/env bash
# PDF benchmark: a 10-page document of the render benchmark's pages written by vd-render --pdf
# (RGB and CMYK) against rsvg-convert -f pdf (cairo) on the same SVGs in the same run: wall time
# and file size. Reports ratios; never fails on a timing.
# usage: bench/pdf/run.sh BUILD_DIR
set -euo pipefail
build=${1:?usage: run.sh BUILD_DIR}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
/usr/bin/python3 "$here/../render/make_bench_svgs.py" "$work"

# Ten pages: the artboard and the stress file, five times each.
pages=()
for i in 1 2 3 4 5; do pages+=("$work/artboard.svg" "$work/stress.svg"); done
/usr/bin/python3 - "$work/spec-rgb.json" "$work/spec-cmyk.json" "${pages[@]}" <<'PY'
import json, sys
rgb, cmyk, *files = sys.argv[1:]
pages = [{"svg": open(f).read(), "mmPerUnit": 25.4 / 96, "bleedMm": 3} for f in files]
json.dump({"colorMode": "rgb", "pages": pages}, open(rgb, "w"))
json.dump({"colorMode": "cmyk", "pages": pages}, open(cmyk, "w"))
PY

# CMYK needs the press profile; the stand-in from Ghostscript's package serves for timing.
export HOME="$work/home"
mkdir -p "$HOME/.local/share/icc"
if [ -f /usr/share/color/icc/ghostscript/default_cmyk.icc ]; then
  cp /usr/share/color/icc/ghostscript/default_cmyk.icc "$HOME/.local/share/icc/JapanColor2001Coated.icc"
fi

best() {
  local best_s=999999
  for _ in 1 2 3; do
    local start end
    start=$(date +%s.%N)
    "$@" > /dev/null 2>&1
    end=$(date +%s.%N)
    best_s=$(awk -v a="$best_s" -v b="$(awk -v s="$start" -v e="$end" 'BEGIN{print e - s}')" 'BEGIN{print (b < a ? b : a)}')
  done
  echo "$best_s"
}

rgb_s=$(best "$build/vd-render" --pdf "$work/spec-rgb.json" "$work/ours-rgb.pdf")
cmyk_s=$(best "$build/vd-render" --pdf "$work/spec-cmyk.json" "$work/ours-cmyk.pdf")
cairo_s=$(best rsvg-convert -f pdf -o "$work/cairo.pdf" "${pages[@]}")
size() { stat -c %s "$1"; }

printf '%-22s %10s %12s\n' writer seconds bytes
printf '%-22s %10.3f %12s\n' "ours, RGB" "$rgb_s" "$(size "$work/ours-rgb.pdf")"
printf '%-22s %10.3f %12s\n' "ours, CMYK" "$cmyk_s" "$(size "$work/ours-cmyk.pdf")"
printf '%-22s %10.3f %12s\n' "rsvg-convert (cairo)" "$cairo_s" "$(size "$work/cairo.pdf")"
echo "time ratio RGB $(awk -v a="$rgb_s" -v b="$cairo_s" 'BEGIN{printf "%.2f", a/b}'), CMYK $(awk -v a="$cmyk_s" -v b="$cairo_s" 'BEGIN{printf "%.2f", a/b}') (target at most 1.5)"
echo "size ratio RGB $(awk -v a="$(size "$work/ours-rgb.pdf")" -v b="$(size "$work/cairo.pdf")" 'BEGIN{printf "%.2f", a/b}'), CMYK $(awk -v a="$(size "$work/ours-cmyk.pdf")" -v b="$(size "$work/cairo.pdf")" 'BEGIN{printf "%.2f", a/b}') (target at most 1)"
