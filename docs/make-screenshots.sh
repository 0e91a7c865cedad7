#!/usr/bin/env bash
# Screenshots of the program's windows in one language, for the README:
#
#     docs/make-screenshots.sh en      # writes docs/*-en.png
#
# Runs build/bin's program from a scratch program folder (five-minute source noises, so the band
# filter is still at work when it is photographed) on a private Xvfb display with openbox
# (apt-get install openbox) for the window frames, plays the main window with xdotool the way
# a user would, and takes each window with its frame. Needs a built tree (cmake --build build).
set -euo pipefail
cd "$(dirname "$0")/.."
language=${1:?usage: docs/make-screenshots.sh <language code, e.g. en>}
suffix="-$language"
[ "$language" = ja ] && suffix=""
bin=$PWD/build/bin
out=$PWD/docs

scratch=$(mktemp -d)
display=:$((50 + RANDOM % 40))
cleanup() {
  # The program saves its settings as it closes: let it finish before its folder goes.
  [ -n "${program:-}" ] && { kill "$program" 2>/dev/null; wait "$program" 2>/dev/null; } || true
  [ -n "${wm:-}" ] && kill "$wm" 2>/dev/null || true
  [ -n "${xvfb:-}" ] && kill "$xvfb" 2>/dev/null || true
  rm -rf "$scratch"
}
trap cleanup EXIT

cp -r "$bin"/Tessivandrel "$bin"/lib*.so "$bin"/Tessivandrel.png "$bin"/locale "$scratch"/
"$bin"/tess-noise --out "$scratch" --seconds 300 --rate 48000 >/dev/null

Xvfb "$display" -screen 0 800x500x24 -nolisten tcp >/dev/null 2>&1 & xvfb=$!
sleep 1
export DISPLAY=$display
openbox >/dev/null 2>&1 & wm=$!
sleep 1
# Sound to nowhere, asked for explicitly: a play that reaches no device would end in a message.
SDL_AUDIODRIVER=dummy TESSIVANDREL_LANG=$language "$scratch"/Tessivandrel >/dev/null 2>&1 & program=$!

window_of() { # the newest visible window with this exact title
  local id=""
  for _ in $(seq 50); do
    id=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | tail -1) && [ -n "$id" ] && break
    sleep 0.2
  done
  [ -n "$id" ] || { echo "make-screenshots: no window \"$1\"" >&2; exit 1; }
  echo "$id"
}
shoot() { # window id (for the record), file name: the screen cropped to what is not its black
           # background, i.e. the window with its frame and the dialogs over it
  sleep 0.5
  import -window root -trim +repage "$out/$2$suffix.png"
  echo "make-screenshots: docs/$2$suffix.png"
}
# Clicks at dialog-relative pixels of the main window, with optional Shift.
click() { xdotool mousemove --window "$main" "$1" "$2" click 1; sleep 0.3; }
shift_click() { xdotool mousemove --window "$main" "$1" "$2" keydown shift click 1 keyup shift; sleep 0.3; }

title() { # the texts the windows show, from the catalogue
  case "$language:$1" in
    ja:filter) echo "バンドフィルタ処理" ;; ja:play) echo "再生中" ;; ja:about) echo "Tessivandrel について" ;;
    *:filter) echo "Band filter" ;; *:play) echo "Playing" ;; *:about) echo "About Tessivandrel" ;;
  esac
}

main=$(window_of Tessivandrel)
# 125 Hz, then Shift+click 1 kHz: the run 125 Hz .. 1 kHz.
click 270 47
shift_click 138 73
shoot "$main" main-window

# The context menu with the output device submenu open, then its about item.
xdotool mousemove --window "$main" 60 140 click 3; sleep 0.5
xdotool key Down Down Right; sleep 0.5
shoot "$main" context-menu
xdotool key Escape Escape; sleep 0.3
xdotool mousemove --window "$main" 60 140 click 3; sleep 0.5
xdotool key Down Return
about=$(window_of "$(title about)")
shoot "$about" about
xdotool key Return; sleep 0.5

click 388 229 # Play
filter=$(window_of "$(title filter)")
shoot "$filter" band-filter
play=$(window_of "$(title play)")
shoot "$main" playback
xdotool key Escape
