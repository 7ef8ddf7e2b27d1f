#!/usr/bin/env bash
# Builds and runs the tracing benchmark (bench/trace/trace_bench.cpp) and prints its table.
#   bench/trace/run.sh [--runs N] [--photo IMAGE.png|IMAGE.jpg]... [--no-download]
# Without --photo, two photographs are taken from the Debian package mate-backgrounds,
# downloaded into a temporary folder (never into the tree); --no-download skips them. potrace is
# installed with apt-get when it is missing.
# Besides the photographs, the colour table traces three images generated at run time with fixed
# seeds: the synthetic photo, the same scene with strong sensor noise, and pure noise.
# The same build directory can also build trace_dump (bench/trace/trace_dump.cpp), which writes
# a trace's exact output, to compare two versions of the tracer byte for byte:
#   cmake --build build-bench-trace --target trace_dump && build-bench-trace/trace_dump IMAGE OUT.txt
# (IMAGE may be synthetic:photo, synthetic:noisy_photo, synthetic:pure_noise or synthetic:line_art;
# --crop N traces the top-left N × N pixels.)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build="$root/build-bench-trace"
work=$(mktemp -d /tmp/vd-trace-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT

runs=3
photos=()
download=1
while [[ $# -gt 0 ]]; do
  case $1 in
    --runs) runs=$2; shift 2 ;;
    --photo) photos+=("$2"); shift 2 ;;
    --no-download) download=0; shift ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
done

if ! command -v potrace > /dev/null; then
  apt-get install -y potrace > /dev/null || { apt-get update > /dev/null && apt-get install -y potrace > /dev/null; }
fi

cmake -S "$root/tracer" -B "$build" -DCMAKE_BUILD_TYPE=Release -DVD_BUILD_TESTS=OFF -DVD_BUILD_BENCH=ON > "$work/configure.log" \
  || { cat "$work/configure.log"; exit 1; }
cmake --build "$build" -j "$(nproc)" --target trace_bench > "$work/build.log" || { tail -40 "$work/build.log"; exit 1; }

# Photographs from a Debian package, when it can be had.
if [[ ${#photos[@]} == 0 && $download == 1 ]] && command -v apt-get > /dev/null; then
  if (cd "$work" && apt-get download mate-backgrounds > /dev/null 2>&1); then
    dpkg-deb -x "$work"/mate-backgrounds_*.deb "$work/package"
    for name in Dune.jpg LadyBird.jpg; do
      found=$(find "$work/package" -type f -name "$name" | head -1)
      if [[ -n "$found" ]]; then photos+=("$found"); fi
    done
  else
    echo "could not download mate-backgrounds; the photographs are skipped"
  fi
fi

# Each photograph is fitted into 2048 × 2048 as the trace command does and handed over as a
# binary PPM.
photo_arguments=()
for photo in "${photos[@]}"; do
  name=$(basename "${photo%.*}")
  case ${photo,,} in
    *.png) pngtopam -mix -background=white "$photo" > "$work/$name.pam" ;;
    *.jpg | *.jpeg) jpegtopnm "$photo" > "$work/$name.pam" 2> /dev/null ;;
    *) echo "$photo: a photograph must be PNG or JPEG" >&2; exit 2 ;;
  esac
  read -r width height < <(pamfile "$work/$name.pam" | sed -E 's/.* ([0-9]+) by ([0-9]+) .*/\1 \2/')
  if ((width > 2048 || height > 2048)); then
    pamscale -xyfit 2048 2048 -filter=triangle "$work/$name.pam" > "$work/scaled.pam"
    mv "$work/scaled.pam" "$work/$name.pam"
  fi
  ppmtoppm < "$work/$name.pam" > "$work/$name.ppm"
  photo_arguments+=(--photo "$work/$name.ppm")
done

"$build/trace_bench" --runs "$runs" --work "$work" "${photo_arguments[@]}"
