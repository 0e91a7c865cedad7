#!/usr/bin/env bash
# Screenshots of the measurement window's sound insulation view for the README, in Japanese and
# English:
#
#     docs/make-insulation-screenshots.sh   # writes docs/insulation-view{,-en}.png
#
# The view records two simulated rooms behind a wall through a private sound server
# (build/tests/rtwindow_show_insulation, built with `cmake --build build --target
# rtwindow_show_insulation catalogues`) on a private Xvfb display.
set -euo pipefail
cd "$(dirname "$0")/.."
show=$PWD/build/tests/rtwindow_show_insulation
out=$PWD/docs
display=:$((50 + RANDOM % 40))
Xvfb "$display" -screen 0 1400x800x24 -nolisten tcp >/dev/null 2>&1 & xvfb=$!
trap 'kill "$xvfb" 2>/dev/null || true' EXIT
sleep 1
export DISPLAY=$display QT_QPA_PLATFORM=xcb TESSIVANDREL_LOCALEDIR=$PWD/build/bin/locale/
TESSIVANDREL_LANG=ja "$show" "$out" ""
TESSIVANDREL_LANG=en "$show" "$out" "-en"
