#!/usr/bin/env python3
"""Summarises bench/run.sh's timings.

usage: summarise.py TIMES FFT_BENCH_OUTPUT DESIGN_TIMES [BREAKDOWN]

TIMES: lines "INPUT NAME ROUND WALL USER SYS PEAK_KB" from /usr/bin/time, every candidate of a
round run one after the other on the same input. Each figure is compared with the FFTW reference
("ola_ref_fftw-measure") of the same input and round, and the median of those per-round ratios is
printed, for wall time, CPU time (user + sys: steadier than wall on a busy machine) and peak
memory. The goals are checked: the job's process time and peak memory against the reference's,
the single-threaded transform against FFTW's, the G-weighting design's wall time.
"""
import re
import statistics as st
import sys
from collections import defaultdict

REF = "ola_ref_fftw-measure"
JOB = "cobrine_job"
med = st.median

rows = defaultdict(dict)  # (input, name) -> round -> (wall, cpu, peakMiB)
order = []
for line in open(sys.argv[1]):
    f = line.split()
    if len(f) != 7:
        continue
    inp, name, rnd = f[0], f[1], int(f[2])
    wall, cpu, peak = float(f[3]), float(f[4]) + float(f[5]), float(f[6]) / 1024
    rows[(inp, name)][rnd] = (wall, cpu, peak)
    if (inp, name) not in order:
        order.append((inp, name))

verdicts = []
print(f"{'input':>6} {'program':24} {'wall s':>7} {'cpu s':>7} {'peak MiB':>9} |"
      f" {'wall/ref':>8} {'cpu/ref':>8} {'peak/ref':>8}")
for inp, name in order:
    runs = rows[(inp, name)]
    ref = rows.get((inp, REF), {})
    both = [r for r in runs if r in ref]
    ratio = lambda k: med([runs[r][k] / ref[r][k] for r in both]) if both else float("nan")
    w, c, p = ratio(0), ratio(1), ratio(2)
    print(f"{inp:>6} {name:24} {med(v[0] for v in runs.values()):7.2f} {med(v[1] for v in runs.values()):7.2f}"
          f" {med(v[2] for v in runs.values()):9.0f} | {w:8.2f} {c:8.2f} {p:8.2f}")
    if name == JOB:
        verdicts.append((f"job {inp}: process <= 0.5x reference", w <= 0.5, f"wall x{w:.2f}, cpu x{c:.2f}"))
        verdicts.append((f"job {inp}: peak memory <= 0.6x reference", p <= 0.6, f"x{p:.2f}"))

# BREAKDOWN: "INPUT NAME ROUND <the program's last stderr line>". The reference's whole-process
# figure includes creating its FFTW plans from wisdom (twiddle tables of 2^20 points, a one-off per
# process); the job has no such step. Its time without that step is the like-for-like figure for
# the work itself: read, design, filter, write.
if len(sys.argv) > 4:
    work = defaultdict(dict)  # input -> round -> (job seconds, reference seconds without planning)
    for line in open(sys.argv[4]):
        f = line.split(None, 3)
        if len(f) < 4:
            continue
        num = lambda key: float(re.search(key + r" ([\d.]+)", f[3]).group(1))
        try:
            if f[1] == JOB:
                work[f[0]].setdefault(int(f[2]), {})["job"] = num("design") + num("job")
            elif f[1] == REF:
                work[f[0]].setdefault(int(f[2]), {})["ref"] = num("total") - num("plan")
        except AttributeError:
            continue
    print()
    for inp, rounds in work.items():
        pairs = [(v["job"], v["ref"]) for v in rounds.values() if "job" in v and "ref" in v]
        if pairs:
            print(f"{inp:>6} in-process: job design+run {med(p[0] for p in pairs):.2f} s, reference without"
                  f" planning {med(p[1] for p in pairs):.2f} s: wall x{med(p[0] / p[1] for p in pairs):.2f}")

# fft_bench prints "NAME median X ms min Y ms cpu Z ms  xR (cpu xS) vs REF".
fft = {}
for line in open(sys.argv[2]):
    m = re.match(r"(.+?)\s+median\s+([\d.]+) ms\s+min\s+([\d.]+) ms\s+cpu\s+([\d.]+) ms", line)
    if m:
        fft[m.group(1).strip()] = (float(m.group(2)), float(m.group(4)))
print()
for name in ("Fft 2^20 forward", "Fft 2^20 inverse", "Fft 2^23 forward", "Fft 2^23 inverse",
             "ConvolveBlock 2^19 -> 2^20", "FftToBitReversed 2^20", "FftFromBitReversed 2^20",
             "ConvolveTwoBlocks 2 x 760576 -> 2^20"):
    ref = "fftw 2^23 c2c forward" if "2^23" in name else "fftw 2^20 c2c forward"
    if name in fft and ref in fft:
        w, c = fft[name][0] / fft[ref][0], fft[name][1] / fft[ref][1]
        print(f"{name:36} {fft[name][0]:8.1f} ms (cpu {fft[name][1]:7.1f} ms)  vs {ref}:"
              f" wall x{w:.2f}, cpu x{c:.2f}")
        if name.startswith("Fft"):
            goal = 1.3 if "2^23" in name else 1.1
            verdicts.append((f"single {name} <= {goal}x FFTW", w <= goal, f"wall x{w:.2f}, cpu x{c:.2f}"))

# DESIGN_TIMES: lines "WALL USER SYS PEAK_KB DESIGN_WALL DESIGN_CPU" of design_bench runs.
design = [list(map(float, l.split())) for l in open(sys.argv[3]) if len(l.split()) == 6]
if design:
    d, dc = med(r[4] for r in design), med(r[5] for r in design)
    pc = med(r[1] + r[2] for r in design)
    line = (f"{'G weighting 44100 Hz':28} design {d:.3f} s (calling thread's cpu {dc:.3f} s); process wall"
            f" {med(r[0] for r in design):.2f} s, cpu {pc:.2f} s, peak {med(r[3] for r in design) / 1024:.0f} MiB")
    verdicts.append(("G weighting 44100 Hz design <= 200 ms", d <= 0.2, f"{d * 1e3:.0f} ms wall, process cpu {pc:.2f} s"))
    if "fftw 2^23 c2c forward" in fft:
        w, c = fft["fftw 2^23 c2c forward"]
        line += f"  = x{d / (w / 1e3):.1f} wall, x{dc / (c / 1e3):.1f} cpu of one FFTW 2^23 c2c"
    print(line)

print()
for what, ok, figure in verdicts:
    print(f"{'met    ' if ok else 'NOT met'}  {what:44} {figure}")
