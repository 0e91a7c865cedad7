#!/usr/bin/env bash
# Makes docs/rt-measure-decay.png and docs/rt-measure-table.txt: a whole `tess-cli rt measure` of
# the octaves 125 Hz .. 4 kHz, played and recorded through a private sound server whose input is
# its output passed through the synthetic room of the tests (rt_in_room prints the room's true T
# per band first). Takes a few minutes. Usage: make-rt-measure.sh BUILD_FOLDER
set -euo pipefail
build=$(cd "$1" && pwd)
docs=$(cd "$(dirname "$0")/../../docs" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$build"/bin/{tess-cli,tess-noise,libCobrine.so,libSiltharrow.so,libplatform.so} "$work"/
"$work/tess-noise" >/dev/null
# Run in docs/, so that the table names the picture as the README does, not by this machine's path.
(cd "$docs" && "$build/tests/rt_in_room" env TESSIVANDREL_LANG=en TESSIVANDREL_LOCALEDIR="$build/bin/locale/" \
  "$work/tess-cli" rt measure --octaves 125-4k --level -6 --decays 4 --input room --out "$work/run" \
  --png rt-measure-decay.png > rt-measure-table.txt)
cat "$docs/rt-measure-table.txt"
