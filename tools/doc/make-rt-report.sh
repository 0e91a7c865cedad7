#!/usr/bin/env bash
# Makes docs/rt-report*.png: a whole `tess-cli rt measure` of the octaves 125 Hz .. 4 kHz through a
# private sound server whose input is its output passed through the synthetic room of the tests
# (as make-rt-measure.sh), its report made by `tess-cli rt report` in English and in Japanese, and
# the report's first three pages (set-up and table, T against frequency and the flags, the decays)
# rendered at 80 dots per inch by pdftoppm (poppler-utils). Takes a few minutes.
# Usage: make-rt-report.sh BUILD_FOLDER
set -euo pipefail
build=$(cd "$1" && pwd)
docs=$(cd "$(dirname "$0")/../../docs" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$build"/bin/{tess-cli,tess-noise,libCobrine.so,libSiltharrow.so,libplatform.so} "$work"/
"$work/tess-noise" >/dev/null
"$build/tests/rt_in_room" env TESSIVANDREL_LANG=en TESSIVANDREL_LOCALEDIR="$build/bin/locale/" \
  "$work/tess-cli" rt measure --octaves 125-4k --level -6 --decays 4 --input room --out "$work/run" >/dev/null
for language in en ja; do
  TESSIVANDREL_LANG=$language TESSIVANDREL_LOCALEDIR="$build/bin/locale/" \
    "$work/tess-cli" rt report "$work/run/results.json" --pdf "$work/report-$language.pdf"
  pdftoppm -r 80 -f 1 -l 3 -png "$work/report-$language.pdf" "$work/page-$language"
  suffix=""; [ "$language" = ja ] || suffix="-$language"
  for page in 1 2 3; do
    target="$docs/rt-report$suffix.png"
    [ "$page" = 1 ] || target="$docs/rt-report$suffix-$page.png"
    cp "$work/page-$language-$page.png" "$target"
  done
done
cp "$work/report-en.pdf" "$work/run/results.json" "${KEEP:-$work}/" 2>/dev/null || true
