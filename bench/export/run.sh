#!/usr/bin/env bash
# Export benchmark: our writers beside two peer renderers in the same run, the writers taking
# turns round after round (VD_EXPORT_ROUNDS, 5 by default), each a fresh process, the same
# installed fonts for all; medians and ratios. Never fails on a timing.
#   PNG: photos.svg (20 embedded photographs) at scale 1 and 4, the render benchmark's
#        stress.svg (3,000 paths) at scale 1 and 4, and large.svg at scale 4 (8000 x 6000);
#   PDF: ten A4 pages, each with Japanese text, two photographs and one blurred shape, in RGB and
#        in CMYK (Ghostscript's CMYK profile stands in for the press profile).
# Peers, used here only: resvg (the npm package @resvg/resvg-js, installed by this script into
# bench/export/.peers, run under node) and rsvg-convert (PNG and PDF). A peer that cannot be
# found or installed is skipped and said so. rsvg-convert runs with --unlimited, which the
# photographs' long data URLs need. With a second build folder, its vd-render (an
# earlier build) is timed beside ours and the sizes compared.
# usage: bench/export/run.sh BUILD_DIR [EARLIER_BUILD_DIR]
set -euo pipefail
build=$(cd "${1:?usage: run.sh BUILD_DIR [EARLIER_BUILD_DIR]}" && pwd)
earlier=${2:+$(cd "$2" && pwd)/vd-render}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

peers="$here/.peers"
if ! command -v node > /dev/null; then
  echo "resvg skipped: node not found"
  peers=-
elif [ ! -d "$peers/node_modules/@resvg/resvg-js" ]; then
  mkdir -p "$peers"
  [ -f "$peers/package.json" ] || echo '{"private": true}' > "$peers/package.json"
  if ! (cd "$peers" && npm install --no-audit --no-fund --loglevel=error @resvg/resvg-js@2 > /dev/null 2>&1); then
    echo "resvg skipped: @resvg/resvg-js could not be installed into $peers"
    peers=-
  fi
fi
command -v rsvg-convert > /dev/null || echo "rsvg-convert skipped: not found"

mkdir -p "$work/photos"
cc -O2 "$here/../home/make_jpeg.c" -o "$work/make_jpeg" -ljpeg -lm
for i in $(seq 1 20); do "$work/make_jpeg" "$work/photos/$(printf %02d "$i").jpg" 1600 1200 "$i"; done
/usr/bin/python3 "$here/make_inputs.py" "$work/photos" "$work"
/usr/bin/python3 "$here/../render/make_bench_svgs.py" "$work"

export HOME="$work/home"
mkdir -p "$HOME/.local/share/icc"
if [ -f /usr/share/color/icc/ghostscript/default_cmyk.icc ]; then
  cp /usr/share/color/icc/ghostscript/default_cmyk.icc "$HOME/.local/share/icc/JapanColor2001Coated.icc"
fi

echo "bench/export/run.sh, $(date -u '+%Y-%m-%d %H:%M') UTC, $(nproc) cores, load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
/usr/bin/python3 "$here/alternate.py" "$work" "$build/vd-render" "${earlier:--}" "$peers" "${VD_EXPORT_ROUNDS:-5}"
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
