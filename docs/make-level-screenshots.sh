#!/usr/bin/env bash
# Screenshots of the measurement window's sound level meter view for the README, in Japanese and
# English, and the picture of `tess-cli level analyze --png`:
#
#     docs/make-level-screenshots.sh       # writes docs/level-meter{,-en}.png and docs/level-bands.png
#
# The view listens to a private sound server's input playing pink noise and a tone
# (build/tests/rtwindow_show_level, built with `cmake --build build --target rtwindow_show_level
# catalogues tess-cli`) on a private Xvfb display. The bar graph is of a recording of the same
# kind made here.
set -euo pipefail
cd "$(dirname "$0")/.."
show=$PWD/build/tests/rtwindow_show_level
out=$PWD/docs
display=:$((50 + RANDOM % 40))
Xvfb "$display" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 & xvfb=$!
scratch=$(mktemp -d)
trap 'kill "$xvfb" 2>/dev/null || true; rm -rf "$scratch"' EXIT
sleep 1
export DISPLAY=$display QT_QPA_PLATFORM=xcb TESSIVANDREL_LOCALEDIR=$PWD/build/bin/locale/
TESSIVANDREL_LANG=ja "$show" "$out" ""
TESSIVANDREL_LANG=en "$show" "$out" "-en"

# Ten seconds of pink noise and a 1 kHz tone, as the view hears them, for the bar graph.
python3 - "$scratch/position-1.wav" <<'PY'
import math, random, struct, sys
rate, n = 48000, 48000 * 10
random.seed(17)
b0 = b1 = b2 = 0.0
data = bytearray()
for i in range(n):
    w = random.gauss(0.0, 1.0)
    b0 = 0.99765 * b0 + w * 0.0990460
    b1 = 0.96300 * b1 + w * 0.2965164
    b2 = 0.57000 * b2 + w * 1.0526913
    v = (b0 + b1 + b2 + w * 0.1848) * 0.01 + 0.02 * math.sin(2 * math.pi * 1000 * i / rate)
    data += struct.pack('<f', v)
head = b'RIFF' + struct.pack('<I', 36 + len(data)) + b'WAVEfmt ' + struct.pack('<IHHIIHH', 16, 3, 1, rate, rate * 4, 4, 32)
open(sys.argv[1], 'wb').write(head + b'data' + struct.pack('<I', len(data)) + bytes(data))
PY
TESSIVANDREL_LANG=en build/bin/tess-cli level analyze "$scratch/position-1.wav" --thirds 50-10k --calibration -26@94 \
    --png "$out/level-bands.png" >/dev/null
