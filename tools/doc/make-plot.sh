#!/usr/bin/env bash
# Makes doc/pink-1k-band.png: default sources (tess-noise, seed 1, 48 kHz, 60 s), the pink 1 kHz
# band at -10 dB through tess-cli, and its third-octave analysis; and doc/third-1k-response.png,
# the 1 kHz third-octave filter at 48 kHz over the class 1 mask. Usage: make-plot.sh BUILD_BIN
set -euo pipefail
bin=$(cd "$1" && pwd)
out=$(cd "$(dirname "$0")" && pwd)/pink-1k-band.png
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$bin"/{tess-cli,tess-noise,libCobrine.so,libSiltharrow.so,libplatform.so} "$work"/
"$work/tess-noise" >/dev/null
file=$("$work/tess-cli" generate --source pink --band 1k --level -10)
"$bin/tess-analyze" "$file" --third --png "$out"
"$work/tess-cli" response --third 1k --rate 48000 --png "$(dirname "$out")/third-1k-response.png"
