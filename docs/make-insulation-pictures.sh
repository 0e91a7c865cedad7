#!/usr/bin/env bash
# The rating picture and the insulation report page for the README, in Japanese and English:
#
#     docs/make-insulation-pictures.sh   # writes docs/rating-airborne{,-en}.png and
#                                        # docs/insulation-report{,-en}.png
#
# Two rooms made of noise whose band levels are known by construction: pink noise in the source
# room, the same through a wall that loses 30 dB at 100 Hz rising 6 dB an octave to 58 dB (less
# around 2 kHz, a coincidence dip), a background that rises towards 5 kHz, so that one band is
# corrected and one is a limit. Needs build/bin/tess-cli, python3-numpy, python3-scipy and
# pdftoppm (poppler-utils).
set -euo pipefail
cd "$(dirname "$0")/.."
cli=$PWD/build/bin/tess-cli
out=$PWD/docs
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
/usr/bin/python3 - <<'PY'
import numpy as np
from scipy.io import wavfile
fs, n = 48000, 48000 * 20
f = np.fft.rfftfreq(n, 1 / fs)
f[0] = 1
def shaped(gain_db, seed):
    r = np.random.default_rng(seed)
    return np.fft.irfft(np.fft.rfft(r.standard_normal(n)) / np.sqrt(f) * 10 ** (gain_db / 20), n)
k = 10 ** (-20 / 20) / np.sqrt(np.mean(shaped(0 * f, 0) ** 2))
loss = np.minimum(30 + 6 * np.log2(np.maximum(f, 50) / 100), 58) - 6 * np.exp(-np.log2(f / 2000) ** 2 / 0.1)
background = -62 - 3 * np.log2(np.maximum(f, 50) / 100) + 18 * np.exp(-np.log2(f / 5000) ** 2 / 0.3)
for i in range(2):
    wavfile.write(f"s{i + 1}.wav", fs, (k * shaped(0 * f, 10 + i) * (1 + 0.05 * i)).astype(np.float32))
    wavfile.write(f"r{i + 1}.wav", fs, (k * (shaped(-loss, 20 + i) + shaped(background, 30 + i))).astype(np.float32))
wavfile.write("b.wav", fs, (k * shaped(background, 99)).astype(np.float32))
PY
t2=50=0.8,63=0.75,80=0.7,100=0.62,125=0.6,160=0.58,200=0.55,250=0.55,315=0.53,400=0.52,500=0.5
t2=$t2,630=0.5,800=0.49,1k=0.48,1.25k=0.47,1.6k=0.46,2k=0.45,2.5k=0.43,3.15k=0.41,4k=0.4,5k=0.38
values="100=33.2 125=35.0 160=37.1 200=40.3 250=43.0 315=45.9 400=48.2 500=50.1 630=51.8 800=53.0
        1k=54.2 1.25k=55.1 1.6k=56.0 2k=55.3 2.5k=56.8 3.15k=56.1"
for lang in ja en; do
  suffix=""; [ "$lang" = en ] && suffix=-en
  # shellcheck disable=SC2086
  TESSIVANDREL_LANG=$lang "$cli" rate airborne --quantity DnT $values --png "$out/rating-airborne$suffix.png" >/dev/null
  TESSIVANDREL_LANG=$lang "$cli" insulation analyze --source s1.wav s2.wav --receive r1.wav r2.wav \
    --background b.wav --t2 "$t2" --volume 40 --area 10 --pdf report.pdf >/dev/null
  pdftoppm -r 90 -png -singlefile report.pdf "$out/insulation-report$suffix"
done
