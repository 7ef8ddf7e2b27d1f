#!/usr/bin/env bash
# Render benchmark: vd-render (the export path) against rsvg-convert on the same files in the
# same run, at scale 1 and 4, with wall time and peak memory; then a 16,384-pixel render's peak
# memory against its raw pixel buffer. Reports ratios and the machine's load; never fails on a
# timing. vd-render's font cache is warm after the first of the two runs of each file, as it is
# for every export after the first start.
# usage: bench/render/run.sh BUILD_DIR
set -euo pipefail
build=${1:?usage: run.sh BUILD_DIR}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
/usr/bin/python3 "$here/make_bench_svgs.py" "$work"

# Best of two runs: seconds and peak resident kilobytes.
measure() {
  local best_s=999999 best_kb=0
  for _ in 1 2; do
    /usr/bin/time -f "%e %M" -o "$work/t" "$@" > /dev/null 2>&1
    read -r s kb < "$work/t"
    if awk "BEGIN{exit !($s < $best_s)}"; then best_s=$s; best_kb=$kb; fi
  done
  echo "$best_s $best_kb"
}

printf '%-14s %5s %10s %10s %8s %10s %10s\n' file scale vd_s rsvg_s ratio vd_MB rsvg_MB
echo "load average: $(cut -d" " -f1-3 /proc/loadavg), $(nproc) cores"
for file in artboard stress line texts; do
  for scale in 1 4; do
    read -r vs vk < <(measure "$build/vd-render" "$work/$file.svg" "$work/out.png" --scale "$scale")
    read -r rs rk < <(measure rsvg-convert --zoom="$scale" -o "$work/ref.png" "$work/$file.svg")
    printf '%-14s %5s %10s %10s %8.2f %10.1f %10.1f\n' "$file" "$scale" "$vs" "$rs" \
      "$(awk "BEGIN{print ($rs > 0 ? $vs / $rs : 0)}")" "$(awk "BEGIN{print $vk/1024}")" "$(awk "BEGIN{print $rk/1024}")"
  done
done

# 16,384 pixels on the longer side: peak memory against the raw RGBA buffer.
printf '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 1024 512" width="1024" height="512"><rect x="0" y="0" width="1024" height="512" fill="#FFFFFF"/><ellipse cx="512" cy="256" rx="400" ry="200" fill="#FF0000" opacity="0.5"/></svg>' > "$work/big.svg"
read -r bs bk < <(measure "$build/vd-render" "$work/big.svg" "$work/big.png" --scale 16)
raw_kb=$((16384 * 8192 * 4 / 1024))
echo "16384 x 8192: ${bs}s, peak $(awk "BEGIN{print $bk/1024}") MB, raw buffer $((raw_kb / 1024)) MB, ratio $(awk "BEGIN{printf \"%.2f\", $bk/$raw_kb}")"
