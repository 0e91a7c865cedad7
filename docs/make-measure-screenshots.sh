#!/usr/bin/env bash
# Screenshots of the measurement window for the README, measuring and with results, in Japanese
# and English:
#
#     docs/make-measure-screenshots.sh       # writes docs/measure-running{,-en}.png and
#                                            # docs/measure-results{,-en}.png
#
# The window measures a synthetic room through a private sound server (build/tests/rtwindow_show,
# built with `cmake --build build --target rtwindow_show catalogues`) on a private Xvfb display.
set -euo pipefail
cd "$(dirname "$0")/.."
show=$PWD/build/tests/rtwindow_show
out=$PWD/docs
display=:$((50 + RANDOM % 40))
Xvfb "$display" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 & xvfb=$!
trap 'kill "$xvfb" 2>/dev/null || true' EXIT
sleep 1
export DISPLAY=$display QT_QPA_PLATFORM=xcb TESSIVANDREL_LOCALEDIR=$PWD/build/bin/locale/
TESSIVANDREL_LANG=ja "$show" "$out" ""
TESSIVANDREL_LANG=en "$show" "$out" "-en"
