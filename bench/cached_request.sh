#!/usr/bin/env bash
# A request served from the cache designs nothing: `tess-cli generate` of a cached third-octave
# band against a cached octave band (its peer: an octave band's cut-offs are its edges and were
# never designed), each made once and then asked for again RUNS times; the repeated asks are timed
# as whole processes (/usr/bin/time), medians printed.
#
#   bench/cached_request.sh [RUNS=7]
#
# Builds tess-cli and tess-noise in build-bench/ (BENCH_BUILD=DIR to change) and works in a
# temporary program folder with 60 s sources at 48 kHz.
set -euo pipefail
REPO=$(cd "$(dirname "$0")/.." && pwd)
RUNS=${1:-7}
BUILD=${BENCH_BUILD:-$REPO/build-bench}
cmake -S "$REPO" -B "$BUILD" >/dev/null
cmake --build "$BUILD" --target tess-cli tess-noise -j"$(( $(nproc) < 4 ? $(nproc) : 4 ))" >/dev/null
D=$(mktemp -d)
trap 'rm -rf "$D"' EXIT
for f in tess-cli libCobrine.so libSiltharrow.so libplatform.so; do cp "$BUILD/bin/$f" "$D/"; done
"$BUILD/bin/tess-noise" --out "$D" --rate 48000 --seconds 60 >/dev/null
echo "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ *//'); load $(cut -d' ' -f1-3 /proc/loadavg)"
for sel in "--third 1k" "--band 1k"; do
  "$D/tess-cli" generate $sel >/dev/null 2>&1
  : > "$D/times"
  for ((r = 0; r < RUNS; r++)); do
    /usr/bin/time -f "%e %U %S" -o "$D/t" "$D/tess-cli" generate $sel >/dev/null 2>"$D/err"
    grep -q "from the cache" "$D/err" || { echo "cached_request: $sel was not served from the cache" >&2; exit 1; }
    cat "$D/t" >> "$D/times"
  done
  sort -n "$D/times" | awk -v sel="$sel" '{w[NR]=$1; c[NR]=$2+$3} END {m=int((NR+1)/2);
    printf "cached %-12s process wall median %.3f s (min %.3f, max %.3f), cpu %.3f s\n", sel, w[m], w[1], w[NR], c[m]}'
done
