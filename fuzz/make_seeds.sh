#!/usr/bin/env bash
# Makes the seed corpora in corpus/ (committed; rerun only to renew them). Needs sox, python3 and
# a built tree: make_seeds.sh BUILD_DIR (default ../build). Every seed is a real file of one of
# the kinds this system meets, cut short so the corpora stay a few kilobytes:
#   ours-*   the source noises of tess-noise and the cache files the engine and the band-filter
#            job wrote, their first 64 frames with the header sizes set to match
#   sox-*    sox's own files: PCM 8/16/24/32, float 32/64, stereo, an extensible header, a LIST
#            chunk, 8 kHz to 96 kHz
#   settings the settings file as the program stores it, and a short one
#   *.mo     the English message catalogue, little- and big-endian
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="$(cd "${1:-$here/../build}" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# First 64 frames of a plain 44-byte-header file, sizes rewritten.
cut_wav() {
  python3 - "$1" "$2" <<'PY'
import struct, sys
b = open(sys.argv[1], 'rb').read()
assert b[:4] == b'RIFF' and b[36:40] == b'data'
align = struct.unpack_from('<H', b, 32)[0]
data = b[44:44 + 64 * align]
out = b[:4] + struct.pack('<I', 36 + len(data)) + b[8:40] + struct.pack('<I', len(data)) + data
open(sys.argv[2], 'wb').write(out)
PY
}

wav_seeds="$work/wav"
mkdir -p "$wav_seeds"
"$build/bin/tess-noise" --out "$work" --rate 44100 --seconds 1 --seed 7 >/dev/null
for n in Pink White Other; do cut_wav "$work/$n.wav" "$wav_seeds/ours-$n.wav"; done
for f in "$build"/bin/Data/*.wav "$build"/bin/Temp/Temp.wav; do
  [ -f "$f" ] && cut_wav "$f" "$wav_seeds/ours-$(basename "$f")" || true
done

sx() { sox -n -R "$@" synth 0.004 pinknoise vol 0.5 2>/dev/null; }
sx -r 8000 -c 1 -b 8 -e unsigned-integer "$wav_seeds/sox-u8.wav"
sx -r 44100 -c 1 -b 16 -e signed-integer "$wav_seeds/sox-s16.wav"
sx -r 48000 -c 2 -b 16 -e signed-integer "$wav_seeds/sox-s16-stereo.wav"
sx -r 48000 -c 1 -b 24 -e signed-integer "$wav_seeds/sox-s24.wav"
sx -r 96000 -c 1 -b 32 -e signed-integer "$wav_seeds/sox-s32.wav"
sx -r 44100 -c 1 -b 32 -e floating-point "$wav_seeds/sox-f32.wav"
sx -r 44100 -c 1 -b 64 -e floating-point "$wav_seeds/sox-f64.wav"
sx -r 44100 -c 3 -b 16 -e signed-integer "$wav_seeds/sox-s16-3ch-extensible.wav"
sox -n -R --comment "seed with a LIST chunk" -r 44100 -c 1 -b 32 -e floating-point \
    "$wav_seeds/sox-f32-list.wav" synth 0.004 whitenoise vol 0.5 2>/dev/null

for t in check_file worker_header wave_read band_filter_job; do
  mkdir -p "$here/corpus/$t"
  cp "$wav_seeds"/*.wav "$here/corpus/$t/"
done

# The settings file: tag string (wide marker, 12 characters), format 1, then sixteen integers.
mkdir -p "$here/corpus/settings_load"
python3 - "$here/corpus/settings_load" <<'PY'
import struct, sys
d = sys.argv[1]
tag = 'Tessivandrel'
head = b'\xff\xfe\xff' + bytes([len(tag)]) + tag.encode('utf-16-le')
def rec(version, source, bands, mode, on, off, level, minutes):
    return head + struct.pack('<17i', version, source, *bands, mode, on, off, level, minutes)
default = rec(1, 0, [1] * 10, 0, 1, 1, 0, 10)
band = rec(1, 1, [-1, -1, 0, 0, 0, -1, -1, -1, -1, -1], 1, 3, 5, -10, 360)
open(d + '/default.dat', 'wb').write(default)
open(d + '/bands.dat', 'wb').write(band)
open(d + '/short.dat', 'wb').write(band[:50])
PY
# The message catalogues: the program's own as msgfmt compiles it, in both byte orders.
mkdir -p "$here/corpus/mo_catalogue"
for order in little big; do
  msgfmt --endianness=$order -o "$here/corpus/mo_catalogue/en-$order.mo" "$here/../po/en.po"
done
# Saved reverberation results: what `tess-cli rt analyze --json` printed for a recording of the
# tests' synthetic room (octaves, one position; third-octaves, two positions, calibrated).
mkdir -p "$here/corpus/reverb_json"
cat > "$here/corpus/reverb_json/octaves.json" <<'JSON'
{
  "bands": [
    {"centre_hz": 125.9, "fraction": 1, "edt_s": 1.719, "t20_s": 1.149, "t30_s": 1.111, "sigma_t20_s": 0.114, "sigma_t30_s": 0.069, "steady_db": -39.45, "background_db": -91.29, "range_db": 51.84, "curvature_pct": -3.3, "decays": 6, "positions": 1, "flags": ["nonlinear"]},
    {"centre_hz": 251.2, "fraction": 1, "edt_s": 1.193, "t20_s": 1.187, "t30_s": 1.126, "sigma_t20_s": 0.082, "sigma_t30_s": 0.049, "steady_db": -36.19, "background_db": -88.15, "range_db": 51.95, "curvature_pct": -5.2, "decays": 6, "positions": 1, "flags": []},
    {"centre_hz": 501.2, "fraction": 1, "edt_s": 0.995, "t20_s": 1.133, "t30_s": 1.097, "sigma_t20_s": 0.057, "sigma_t30_s": 0.034, "steady_db": -33.61, "background_db": -85.21, "range_db": 51.60, "curvature_pct": -3.1, "decays": 6, "positions": 1, "flags": []},
    {"centre_hz": 1000.0, "fraction": 1, "edt_s": 0.906, "t20_s": 1.036, "t30_s": 1.004, "sigma_t20_s": 0.039, "sigma_t30_s": 0.023, "steady_db": -30.86, "background_db": -82.21, "range_db": 51.34, "curvature_pct": -3.1, "decays": 6, "positions": 1, "flags": []}
  ],
  "grade": null,
  "level_unit": "dBFS"
}
JSON
cat > "$here/corpus/reverb_json/thirds-spl.json" <<'JSON'
{
  "bands": [
    {"centre_hz": 50.1, "fraction": 3, "edt_s": 0.966, "t20_s": 1.528, "t30_s": 1.172, "sigma_t20_s": 0.260, "sigma_t30_s": 0.139, "steady_db": 68.12, "background_db": 13.84, "range_db": 54.28, "curvature_pct": -23.3, "decays": 6, "positions": 2, "flags": ["nonlinear"]},
    {"centre_hz": 63.1, "fraction": 3, "edt_s": 1.580, "t20_s": 1.320, "t30_s": 1.346, "sigma_t20_s": 0.215, "sigma_t30_s": 0.133, "steady_db": 65.69, "background_db": 14.66, "range_db": 51.03, "curvature_pct": 2.0, "decays": 6, "positions": 2, "flags": ["nonlinear"]}
  ],
  "grade": "survey",
  "level_unit": "dB SPL"
}
JSON
# A measurement's record: the set-up, a clipped band, a position with its thinned decay.
cat > "$here/corpus/reverb_json/record.json" <<'JSON'
{
  "bands": [
    {"centre_hz": 1000.0, "fraction": 1, "edt_s": 0.906, "t20_s": 1.036, "t30_s": null, "sigma_t20_s": null, "sigma_t30_s": null, "steady_db": -30.86, "background_db": -82.21, "range_db": 51.34, "curvature_pct": null, "decays": 6, "positions": 1, "flags": [], "band": "1k"},
    {"centre_hz": 1995.3, "fraction": 1, "edt_s": null, "t20_s": null, "t30_s": null, "sigma_t20_s": null, "sigma_t30_s": null, "steady_db": null, "background_db": null, "range_db": null, "curvature_pct": null, "decays": 0, "positions": 1, "flags": ["clipped"], "band": "2k"}
  ],
  "grade": null,
  "level_unit": "dB SPL",
  "measurement": {"date": "2026-12-31 18:05:00 +0900", "program": "tess-cli", "version": "1.0.0",
    "output_device": "Speakers \"A\"", "output_channels": "left",
    "input_device": "default", "input_channel": 0,
    "level_db": -6.0, "decays": 6, "on_s": null, "off_s": null,
    "calibration": {"dbfs_at_reference": -31.500, "reference_db_spl": 94.000, "date": "2026-12-31 17:50"}},
  "positions": [
    {"name": "", "offs": [], "grade": null, "level_unit": "dB SPL",
      "bands": [
        {"centre_hz": 1000.0, "fraction": 1, "edt_s": 0.906, "t20_s": 1.036, "t30_s": null, "sigma_t20_s": null, "sigma_t30_s": null, "steady_db": -30.86, "background_db": -82.21, "range_db": 51.34, "curvature_pct": null, "decays": 6, "positions": 1, "flags": [], "band": "1k", "on_s": 1.100, "off_s": 3.100,
          "decay": {"step_s": 0.500000, "start_s": -0.500000, "background_db": -51.35, "truncation_s": 2.0000, "edt": null, "t20": {"seconds": 1.0360, "correlation": -0.99900, "slope_db_per_s": -57.915, "intercept_db": 0.500, "from_s": 0.0950, "to_s": 0.4400}, "t30": null,
          "level_db": [0.00,-1.00,-29.00,-51.00,-51.50],
          "compensated_db": [0.00,-1.00,-29.00,null,null]}},
        {"centre_hz": 1995.3, "fraction": 1, "edt_s": null, "t20_s": null, "t30_s": null, "sigma_t20_s": null, "sigma_t30_s": null, "steady_db": null, "background_db": null, "range_db": null, "curvature_pct": null, "decays": 0, "positions": 1, "flags": ["clipped"], "band": "2k", "on_s": null, "off_s": null,
          "decay": null}
      ]}
  ]
}
JSON
ls -l "$here"/corpus/*
