#!/bin/sh
# Makes the fifty 1400 × 1000 JPEG pictures of the large-document benchmarks (about 49 MB as one
# document) in DIR/pictures, building make_jpeg into DIR.
# Usage: bench/home/pictures.sh DIR
set -eu
here=$(cd "$(dirname "$0")" && pwd)
cc -O2 "$here/make_jpeg.c" -o "$1/make_jpeg" -ljpeg -lm
mkdir -p "$1/pictures"
for i in $(seq 1 50); do "$1/make_jpeg" "$1/pictures/$(printf %02d "$i").jpg" 1400 1000 "$i"; done
