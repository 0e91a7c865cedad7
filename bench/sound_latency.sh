#!/usr/bin/env bash
# The play-to-sound latency benchmark in one command:
#
#   bench/sound_latency.sh [RUNS=7]
#
# Builds bench/sound_latency.cpp in build-bench/ (BENCH_BUILD=DIR to change; only that target and
# what it needs) and runs it: a private PulseAudio server (Debian's pulseaudio, installed by
# scripts/setup) records what it plays, and each figure is the time from PlaySoundW to the first
# non-silent sample at the server. Needs about 250 MB in the temporary folder for the 20-minute
# file.
set -euo pipefail
REPO=$(cd "$(dirname "$0")/.." && pwd)
RUNS=${1:-7}
BUILD=${BENCH_BUILD:-$REPO/build-bench}
"$REPO/scripts/setup"
cmake -S "$REPO" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$BUILD" -j"$(nproc)" --target sound_latency >/dev/null
"$BUILD/bench/sound_latency" "$RUNS"
