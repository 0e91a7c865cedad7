#!/bin/sh
# Draws the application icon (resource 128): nine octave-band bars over a dark panel, the run of
# bands 125 Hz .. 1 kHz lit, under the outline of a band-limited noise spectrum. Needs ImageMagick.
#   sh make-icon.sh   ->  Tessivandrel.png (64 x 64)
set -e
cd "$(dirname "$0")"
set -- -size 64x64 xc:none -fill "#1d2b3f" -draw "roundrectangle 1,1 62,62 10,10"
x=6
i=0
for h in 22 30 40 46 50 44 34 27 20; do
  if [ $i -ge 2 ] && [ $i -le 5 ]; then colour="#ffb030"; else colour="#5c7fa8"; fi
  set -- "$@" -fill "$colour" -draw "rectangle $x,$((56 - h)) $((x + 4)),56"
  x=$((x + 6))
  i=$((i + 1))
done
convert "$@" -stroke "#e8f0ff" -strokewidth 2 -fill none \
  -draw "polyline 5,44 11,38 17,42 23,24 29,14 35,9 41,18 47,15 53,34 59,44" \
  Tessivandrel.png
