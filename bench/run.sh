#!/usr/bin/env bash
# The band-filter benchmark in one command, side by side on the same inputs in one run:
#
#   bench/run.sh [RUNS=3] [SECONDS_LIST="60 600"]      env BENCH_SKIP_SLOW=1: job and FFTW only
#
# - the whole band-filter job through build-bench/bin/libCobrine.so (bench/cobrine_job.cpp:
#   design + read + filter + write of the job's output; no normalising, which is the engine's
#   later step),
# - the reference programs beside the repository (../shared/bench-reference, or
#   BENCH_REFERENCE=DIR): ola_ref fftw-measure (the FFTW reference every figure is divided by;
#   read + design + plan from cached wisdom + filter + peak-normalise + write), ola_ref naive, and
#   scipy.signal.oaconvolve (scipy_bp.py, the same steps in Python),
# - single 2^20 and 2^23 point Fft against FFTW's complex transform (bench/fft_bench.cpp),
# - a G-weighting design at 44100 Hz, order 6 x 44100 (bench/design_bench.cpp).
#
# Inputs: mono float32 Gaussian noise at 48 kHz from gen_noise.py (seed 1). Every program is run
# under /usr/bin/time (wall, user+sys, peak RSS); one round runs every candidate once, one after
# the other, and ratios are taken within a round, then the median over RUNS rounds is printed.
#
# Installs what it needs with apt-get when missing (scripts/setup, then FFTW, numpy, scipy, sox,
# time). Builds in build-bench/ (BENCH_BUILD=DIR to change). The first run plans FFTW_MEASURE
# and keeps the wisdom in build-bench/bench-ref/: minutes on a busy 2-core machine, once.
# The results land in build-bench/bench-ref/results.txt.
set -euo pipefail

REPO=$(cd "$(dirname "$0")/.." && pwd)
RUNS=${1:-3}
SECS=${2:-"60 600"}
BUILD=${BENCH_BUILD:-$REPO/build-bench}
REFSRC=${BENCH_REFERENCE:-$REPO/../shared/bench-reference}
[ -f "$REFSRC/ola_ref.cpp" ] || { echo "run.sh: reference programs not found (set BENCH_REFERENCE)" >&2; exit 1; }
REFSRC=$(cd "$REFSRC" && pwd)
W=$BUILD/bench-ref
# The distribution's interpreter: numpy and scipy come from apt, not from a user's own Python.
PY=/usr/bin/python3

# ---- packages ------------------------------------------------------------------------------
"$REPO/scripts/setup"
missing=()
for p in g++ libfftw3-dev python3-numpy python3-scipy sox time; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "run.sh: installing ${missing[*]}"
  SUDO=""; [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO apt-get update -q
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# ---- build -----------------------------------------------------------------------------------
cmake -S "$REPO" -B "$BUILD" >/dev/null
cmake --build "$BUILD" --target fft_bench cobrine_job design_bench -j"$(( $(nproc) < 4 ? $(nproc) : 4 ))" >/dev/null
mkdir -p "$W/out"
cd "$W"
# Compiled as the reference's own script compiles it.
[ ola_ref -nt "$REFSRC/ola_ref.cpp" ] || g++ -O2 -std=c++17 -o ola_ref "$REFSRC/ola_ref.cpp" -lfftw3 -lm
for s in $SECS; do [ -f noise$s.wav ] || $PY "$REFSRC/gen_noise.py" "$s" noise$s.wav >/dev/null; done
export OLA_WISDOM=$W/ola.wisdom TESS_FFTW_WISDOM=$W/fft.wisdom
# The job's own cut-offs, 1000/sqrt(2) and 1000*sqrt(2) Hz, to the last digit: rounded cut-offs
# would move the 0.8 Hz wide transition bands and hide the job's rounding behind that change.
F1=707.10678118654752; F2=1414.2135623730950
first=${SECS%% *}
if [ ! -f "$OLA_WISDOM" ]; then
  echo "planning FFTW_MEASURE for ola_ref once ..."
  ./ola_ref noise$first.wav out/plan.wav $F1 $F2 fftw-measure 2>/dev/null
fi

{
  echo "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ *//'),"\
       "$(free -g | awk '/Mem:/{print $2}') GiB; $(date -u '+%Y-%m-%d %H:%M UTC')"
  echo "load average at start: $(cut -d' ' -f1-3 /proc/loadavg)"
  echo "command: bench/run.sh $RUNS \"$SECS\""
} | tee results.txt

# ---- whole job against the references ---------------------------------------------------------
timed() {  # timed INPUT NAME ROUND CMD... : one run under /usr/bin/time, appended to times.txt
  local inp=$1 name=$2 round=$3; shift 3
  if ! /usr/bin/time -f "%e %U %S %M" -o .t "$@" >/dev/null 2>.e; then
    cat .e >&2; echo "run.sh: $name on $inp failed" >&2; exit 1
  fi
  # The programs' own breakdowns (stderr) go beside the times, one line each.
  echo "$inp $name $round $(cat .t)" >> "$T"
  echo "$inp $name $round $(tail -n1 .e)" >> "${T%times.txt}breakdown.txt"
}
: > times.txt; : > breakdown.txt
for s in $SECS; do
  IN=noise$s.wav
  echo "timing ${s} s input ($RUNS rounds after a warm-up) ..."
  for ((r = 0; r <= RUNS; r++)); do  # round 0 warms the page cache and is not counted
    T=times.txt; [ $r -gt 0 ] || T=/dev/null
    timed "${s}s" cobrine_job "$r" "$BUILD/bench/cobrine_job" $IN out/job_$s.wav 48000
    timed "${s}s" ola_ref_fftw-measure "$r" ./ola_ref $IN out/ref_$s.wav $F1 $F2 fftw-measure
    [ $r -gt 0 ] || continue
    # BENCH_SKIP_SLOW=1: only the job and the FFTW reference (the naive and scipy runs take
    # minutes on 600 s and no goal is measured against them).
    [ "${BENCH_SKIP_SLOW:-0}" = 1 ] && continue
    timed "${s}s" ola_ref_naive "$r" ./ola_ref $IN out/naive_$s.wav $F1 $F2 naive
    timed "${s}s" scipy_oaconvolve "$r" $PY "$REFSRC/scipy_bp.py" $IN out/oa_$s.wav $F1 $F2 oaconvolve
  done
done

# ---- single transforms and the design ------------------------------------------------------------
# The transform against FFTW single-threaded, as FFTW runs here (fft.txt, what the summary
# compares), and once more as the job runs it, on both cores (fft-2threads.txt, printed as is).
echo "timing single transforms (fft_bench, 5 interleaved rounds, 1 and 2 threads) ..."
TESS_DSP_THREADS=1 "$BUILD/bench/fft_bench" 5 > fft.txt
"$BUILD/bench/fft_bench" 5 > fft-2threads.txt
: > design.txt
for ((r = 0; r < RUNS; r++)); do
  /usr/bin/time -f "%e %U %S %M" -o .t "$BUILD/bench/design_bench" 44100 264600 2> .d
  echo "$(cat .t) $(sed -n 's/.*design \([0-9.]*\) s cpu \([0-9.]*\) s/\1 \2/p' .d)" >> design.txt
done

# ---- the job's output against the reference's -------------------------------------------------
# Same band, same Kaiser design; both peak-normalised here. What is left is rounding, down to the
# float32 output's own (about 140 dB); below 120 dB the job computes something else and the run
# fails.
check_status=0
check=$($PY - "$SECS" <<'EOF'
import sys, numpy as np
from scipy.io import wavfile
bad = False
for s in sys.argv[1].split():
    _, a = wavfile.read(f"out/job_{s}.wav"); _, b = wavfile.read(f"out/ref_{s}.wav")
    a = a.astype(np.float64); b = b.astype(np.float64)
    a /= np.max(np.abs(a))
    d = a - b if len(a) == len(b) else np.full(1, np.inf)
    snr = 10 * np.log10(np.sum(b * b) / max(np.sum(d * d), 1e-300))
    bad |= not snr >= 120
    print(f"job output {s} s vs ola_ref fftw-measure (both peak-normalised): {len(a)} vs {len(b)} samples,"
          f" max |diff| {np.max(np.abs(d)):.2g}, SNR {snr:.1f} dB {'ok' if snr >= 120 else 'FAILED (< 120 dB)'}")
sys.exit(1 if bad else 0)
EOF
) || check_status=1

{
  echo
  $PY "$REPO/bench/summarise.py" times.txt fft.txt design.txt breakdown.txt
  echo
  echo "the same transforms with the job's two threads (wall; cpu is the calling thread's only):"
  grep -E "^(Fft|ConvolveBlock|Design)" fft-2threads.txt
  echo
  echo "$check"
  echo "load average at end: $(cut -d' ' -f1-3 /proc/loadavg)"
} | tee -a results.txt
exit $check_status
