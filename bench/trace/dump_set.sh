#!/usr/bin/env bash
# Dumps the exact traces of a fixed set of images with one build of trace_dump, to compare two
# builds of the tracer byte for byte:
#   bench/trace/dump_set.sh TRACE_DUMP OUTPUT_FOLDER [INPUT_FOLDER] [JOBS]
# INPUT_FOLDER holds the random rasters of make_rasters.py (made there when it has no cases.txt);
# give both builds the same one. Prints one md5 sum per trace and then the md5 of that list.
# The set: the random rasters, the generated noisy photo, pure noise and synthetic photo at full
# size and cropped to 512 and 300 with both presets, the noisy photo cropped to 1024 with speckle
# 0, pure noise cropped to 700 with precision 8 and difference 0, and the line art in "bw".
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
dump=$(realpath "$1")
out=$2
inputs=${3:-$out/inputs}
jobs=${4:-3}
mkdir -p "$out"
[[ -f $inputs/cases.txt ]] || python3 "$here/make_rasters.py" "$inputs"

cases=()
while read -r name settings; do
  cases+=("$inputs/$name|${name%.*}|$settings")
done < "$inputs/cases.txt"
for image in noisy_photo pure_noise photo; do
  for preset in many few; do
    cases+=("synthetic:$image|${image}_${preset}|--preset $preset")
    for crop in 512 300; do
      cases+=("synthetic:$image|${image}_${preset}_$crop|--preset $preset --crop $crop")
    done
  done
done
cases+=("synthetic:noisy_photo|noisy_photo_1024_s0|--preset many --crop 1024 --speckle 0")
cases+=("synthetic:pure_noise|pure_noise_700_p8_d0|--preset many --crop 700 --precision 8 --difference 0")
cases+=("synthetic:line_art|line_art_bw|--preset bw")

printf '%s\n' "${cases[@]}" | xargs -P "$jobs" -I{} bash -c '
  IFS="|" read -r image name settings <<< "{}"
  "'"$dump"'" "$image" "'"$out"'/$name.txt" $settings'
(cd "$out" && md5sum -- *.txt) > "$out/md5.list"
cat "$out/md5.list"
echo "all: $(md5sum < "$out/md5.list" | cut -d' ' -f1) ($(ls "$out"/*.txt | wc -l) traces)"
