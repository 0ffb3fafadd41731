#!/usr/bin/env bash
# Draws the product logo, assets/vesko_logo.png: an amber screen on two small feet with a dark
# play sign and a teal signal dot. Needs ImageMagick.
set -euo pipefail
out=${1:-"$(dirname "$0")/../../assets/vesko_logo.png"}
convert -size 512x512 xc:none \
    -fill '#FFC21A' -draw "roundrectangle 40,70 472,400 64,64" \
    -fill '#0E1216' -draw "roundrectangle 78,108 434,362 40,40" \
    -fill '#FFC21A' -draw "polygon 212,160 212,310 340,235" \
    -fill '#03DAC6' -draw "circle 392,146 392,162" \
    -fill '#FFC21A' -draw "roundrectangle 150,400 200,452 14,14" \
    -fill '#FFC21A' -draw "roundrectangle 312,400 362,452 14,14" \
    -depth 8 -resize 256x256 -strip "$out"
echo "wrote $out"
