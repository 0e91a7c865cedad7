#include "reverb/Filter.h"
#include "reverb/Reverb.h"
#include "reverb/SwitchOffs.h"

#include "dsp/Fft.h"
#include "wavio/AnyWave.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <numeric>

namespace reverb {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// The analysis never takes an energy below this fraction of the steady one: a digitally silent
// background is 200 dB down, not minus infinity.
constexpr double kTinyRatio = 1e-20;
// Detection of the ON and OFF phases: the two levels must lie this far apart.
constexpr double kMinContrastDb = 20.0;
// A band's decay is used up to this far below the steady level before the next ON phase leaks
// into it through the backwards-running filter (which sees the future).
constexpr double kLeakGuardDb = 70.0;
constexpr double kSecondsBeforeOff = 0.2;   // of steady level kept in front of each curve

double Db(double ratio)
{
    return 10.0 * std::log10(ratio);
}

// ---- energy envelopes ----------------------------------------------------------------------------

// The whole recording's spectrum, bins 0 .. N/2 of an N-point transform (zero padded).
struct Spectrum {
    std::size_t n = 0;
    std::vector<double> re, im;
};

// ---- reading a recording ------------------------------------------------------------------------

// Samples are read from a source this many at a time.
constexpr std::size_t kReadBlock = std::size_t{1} << 16;

// Whether every one of v[0, count) is a number, in a loop the compiler vectorises: the test every
// block of a recording passes through, and almost every block passes.
bool AllFinite(const float* v, std::size_t count)
{
    // A float is not finite exactly when its exponent bits are all set.
    std::uint32_t bad = 0;
    for (std::size_t i = 0; i < count; ++i) {
        std::uint32_t bits;
        std::memcpy(&bits, v + i, sizeof bits);
        bad |= static_cast<std::uint32_t>((bits & 0x7f800000U) == 0x7f800000U);
    }
    return bad == 0;
}

// A source read a stretch at a time: samples [from, to) handed to f(first, block, count) a block
// at a time, every non-finite one (NaN, infinite: a dropout of the recorder or a damaged float
// file) taken as silence, since one such sample would otherwise make every level of the recording
// NaN. A source that cannot be read sets `failed` and reads as silence from there, so that the
// analysis runs on to its end, where Analyze reports it.
class SampleReader {
public:
    explicit SampleReader(RecordingSource& source) : m_source(source), m_size(source.Size()) {}
    std::size_t size() const { return m_size; }
    bool failed() const { return m_failed; }

    template <class F>
    void Each(std::size_t from, std::size_t to, F&& f)
    {
        to = std::min(to, m_size);
        m_block.resize(std::min(kReadBlock, to > from ? to - from : 0));
        for (std::size_t at = from; at < to; at += kReadBlock) {
            const std::size_t count = std::min(kReadBlock, to - at);
            if (m_failed || !m_source.Read(at, count, m_block.data())) {
                m_failed = true;
                std::fill(m_block.begin(), m_block.begin() + static_cast<std::ptrdiff_t>(count), 0.0f);
            }
            if (!AllFinite(m_block.data(), count))
                for (std::size_t i = 0; i < count; ++i)
                    if (!std::isfinite(m_block[i])) m_block[i] = 0.0f;
            f(at, static_cast<const float*>(m_block.data()), count);
        }
    }

private:
    RecordingSource& m_source;
    std::size_t m_size;
    std::vector<float> m_block;
    bool m_failed = false;
};

// The spectrum of samples [from, from + n) of the recording, zero beyond its end. `s` is reused
// from piece to piece, so that a long recording costs one piece's room.
void TransformPiece(SampleReader& x, std::size_t from, std::size_t n, Spectrum& s)
{
    s.n = n;
    s.re.assign(n, 0.0);
    s.im.assign(n, 0.0);
    x.Each(from, from + n, [&](std::size_t at, const float* v, std::size_t count) {
        std::copy(v, v + count, s.re.begin() + static_cast<std::ptrdiff_t>(at - from));
    });
    Fft(s.re.data(), s.im.data(), static_cast<int>(n), 0, 0);
}

// Band energy (mean square of the band-filtered signal) averaged over blocks of `decimation`
// samples, from the analytic signal: the band's bins, weighted by the filter, shifted down to
// zero frequency and transformed back over as few points as the envelope needs.
// Returns the first `blocks` blocks of the piece the spectrum was made of.
std::vector<double> BandEnvelope(const Spectrum& spectrum, double rate, int fraction, int exponent,
                                 std::size_t decimation, std::size_t blocks)
{
    const std::size_t n = spectrum.n;
    const double binHz = rate / static_cast<double>(n);
    const double fm = CentreHz(fraction, exponent);
    const std::size_t centre = static_cast<std::size_t>(std::lround(fm / binHz));
    // The bins where the response is not cut off: Omega - 1 / Omega = +-d, d = CutX x EdgeSpan.
    const double d = CutX() * EdgeSpan(fraction);
    const double omegaHigh = (d + std::sqrt(d * d + 4.0)) / 2.0;
    const auto low = std::max<std::size_t>(1, static_cast<std::size_t>(std::ceil(fm / omegaHigh / binHz)));
    const auto high = std::min(n / 2, static_cast<std::size_t>(std::floor(fm * omegaHigh / binHz)));
    // Two points of the analytic signal per envelope block, or fewer when the band is narrower
    // than that. Folding the band's bins modulo m before the m-point transform gives the signal's
    // exact values at every (n / m)-th sample, however wide the band: a wide band's energy is then
    // taken from samples of |a|^2 rather than all of them, which the smoothing of the decay
    // averages anyway, at a fraction of the cost (24 third-octaves of 60 s: 6 M points in place of
    // 13 M).
    const std::size_t m = std::min(std::max(PowerOfTwoAtLeast(high - low + 1), n / decimation), 2 * n / decimation);

    std::vector<double> zr(m, 0.0), zi(m, 0.0);
    const double span = EdgeSpan(fraction);
    for (std::size_t k = low; k <= high; ++k) {
        const double omega = static_cast<double>(k) * binHz / fm;
        const std::complex<double> h = ButterworthBackwards((omega - 1.0 / omega) / span);
        const std::size_t j = (k + m - centre % m) % m;
        zr[j] += spectrum.re[k] * h.real() - spectrum.im[k] * h.imag();
        zi[j] += spectrum.re[k] * h.imag() + spectrum.im[k] * h.real();
    }
    Fft(zr.data(), zi.data(), static_cast<int>(m), 0, 1);

    // e = |a|^2 / 2 with a the analytic signal; a = (2 m / n) |z| at the m points.
    const double scale = 2.0 * (static_cast<double>(m) / n) * (static_cast<double>(m) / n);
    const std::size_t per = m * decimation / n;   // points per envelope block
    std::vector<double> envelope(blocks);
    for (std::size_t b = 0; b < blocks; ++b) {
        double sum = 0.0;
        for (std::size_t i = b * per; i < (b + 1) * per; ++i) sum += zr[i] * zr[i] + zi[i] * zi[i];
        envelope[b] = scale * sum / static_cast<double>(per);
    }
    return envelope;
}

// Where each run of non-finite samples starts, s, and the mean of the samples (those taken as
// silence), in one pass over the recording.
double ScanSamples(RecordingSource& source, std::vector<double>& dropouts)
{
    dropouts.clear();
    const double rate = source.SampleRate();
    double mean = 0.0;
    bool bad = false;   // the sample before
    std::vector<float> block(std::min(kReadBlock, source.Size()));
    for (std::size_t at = 0; at < source.Size(); at += kReadBlock) {
        const std::size_t count = std::min(kReadBlock, source.Size() - at);
        if (!source.Read(at, count, block.data())) return kNaN;
        if (AllFinite(block.data(), count)) {
            // Four sums side by side, where one would wait on each addition before the next.
            double s[4] = {0.0, 0.0, 0.0, 0.0};
            std::size_t i = 0;
            for (; i + 4 <= count; i += 4)
                for (int k = 0; k < 4; ++k) s[k] += block[i + static_cast<std::size_t>(k)];
            for (; i < count; ++i) s[0] += block[i];
            mean += (s[0] + s[1]) + (s[2] + s[3]);
            bad = false;
            continue;
        }
        for (std::size_t i = 0; i < count; ++i) {
            const float v = block[i];
            if (!std::isfinite(v)) {
                if (!bad) dropouts.push_back(static_cast<double>(at + i) / rate);
                bad = true;
            } else {
                bad = false;
                mean += v;
            }
        }
    }
    return mean / static_cast<double>(std::max<std::size_t>(source.Size(), 1));
}

// Points [base, base + e.size()) of a sequence of `total` points: a stretch of a recording's
// broadband energy, read where it is needed, so that no level of the whole recording is held.
struct Stretch {
    std::vector<double> e;
    std::size_t base = 0, total = 0;
    double operator[](std::size_t k) const { return e[k - base]; }
};

// The broadband energy over blocks of `decimation` samples, less the recording's mean: a DC
// offset, which no band holds, would fill the OFF phases and hide them. Read from the recording
// for any stretch of blocks as the switch-off search asks, each block's value the same whichever
// stretch it is read in.
class Broadband {
public:
    Broadband(SampleReader& samples, std::size_t decimation, double mean)
        : m_samples(samples), m_d(decimation), m_mean(mean), m_blocks((samples.size() + decimation - 1) / decimation)
    {
    }
    std::size_t size() const { return m_blocks; }
    SampleReader& samples() { return m_samples; }
    std::size_t decimation() const { return m_d; }

    // Blocks [from, to), clamped to the recording.
    Stretch Read(std::size_t from, std::size_t to)
    {
        Stretch s;
        s.total = m_blocks;
        to = std::min(to, m_blocks);
        s.base = std::min(from, to);
        s.e.assign(to - s.base, 0.0);
        const std::size_t n = m_samples.size();
        m_samples.Each(s.base * m_d, std::min(n, to * m_d), [&](std::size_t at, const float* v, std::size_t count) {
            // A block at a time, its sum carried on where a read ended inside it: the same sums
            // in the same order however the stretch was read.
            std::size_t i = 0;
            // Whole blocks four at a time, each its own sum in its own order: four chains of
            // additions the processor runs side by side.
            if (at % m_d == 0) {
                for (; i + 4 * m_d <= count; i += 4 * m_d) {
                    const float* p = v + i;
                    double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
                    for (std::size_t k = 0; k < m_d; ++k) {
                        const double a = p[k] - m_mean, b = p[k + m_d] - m_mean, c = p[k + 2 * m_d] - m_mean,
                                     d = p[k + 3 * m_d] - m_mean;
                        s0 += a * a, s1 += b * b, s2 += c * c, s3 += d * d;
                    }
                    double* e = &s.e[(at + i) / m_d - s.base];
                    e[0] = s0, e[1] = s1, e[2] = s2, e[3] = s3;
                }
            }
            while (i < count) {
                const std::size_t block = (at + i) / m_d, end = std::min(count, (block + 1) * m_d - at);
                double sum = s.e[block - s.base];
                for (; i < end; ++i) sum += (v[i] - m_mean) * (v[i] - m_mean);
                s.e[block - s.base] = sum;
            }
        });
        for (std::size_t b = s.base; b < to; ++b) s.e[b - s.base] /= static_cast<double>(std::min(n, (b + 1) * m_d) - b * m_d);
        return s;
    }

private:
    SampleReader& m_samples;
    std::size_t m_d;
    double m_mean;
    std::size_t m_blocks;
};

// Levels in dB of a centred moving average over `width` points (narrower at the ends of the
// sequence), at points [from, to) of it: a stretch of a long recording costs only its own length,
// and e must hold the points the windows reach. The window's sum is carried from point to point
// and summed afresh every 1024 points from `from`, so that it neither needs a running total of the
// whole recording nor drifts, and levels read in stretches starting at multiples of 1024 are
// those read in one.
// With `every` above 1 only every every-th level from `from` is given (the sums still carried
// through every point, so those levels are the ones read in full).
std::vector<double> SmoothedLevels(const Stretch& e, std::size_t width, std::size_t from = 0,
                                   std::size_t to = std::numeric_limits<std::size_t>::max(), std::size_t every = 1)
{
    to = std::min(to, e.total);
    if (from >= to) return {};
    const std::size_t half = width / 2;
    std::vector<double> out((to - from + every - 1) / every);
    double sum = 0.0;
    std::size_t a = 0, b = 0;   // the window [a, b) summed in `sum`
    for (std::size_t i = from; i < to; ++i) {
        const std::size_t lo = i > half ? i - half : 0, hi = std::min(e.total, i + half + 1);
        if (i == from || (i - from) % 1024 == 0) {
            sum = 0.0;
            for (std::size_t k = lo; k < hi; ++k) sum += e[k];
        } else {
            for (std::size_t k = b; k < hi; ++k) sum += e[k];
            for (std::size_t k = a; k < lo; ++k) sum -= e[k];
        }
        a = lo, b = hi;
        if ((i - from) % every == 0) out[(i - from) / every] = Db(std::max(sum / static_cast<double>(hi - lo), 1e-30));
    }
    return out;
}

// The levels over `width` points at [from, to), the broadband energy they need read for them.
std::vector<double> SmoothedLevels(Broadband& broadband, std::size_t width, std::size_t from, std::size_t to,
                                   std::size_t every = 1)
{
    const std::size_t half = width / 2;
    return SmoothedLevels(broadband.Read(from > half ? from - half : 0, std::min(to, broadband.size()) + half), width, from, to,
                          every);
}

// ---- straight lines -----------------------------------------------------------------------------

struct LineFit {
    double slope = 0.0, intercept = 0.0, r = 0.0;
};

LineFit FitLine(const std::vector<double>& t, const std::vector<double>& y, std::size_t a, std::size_t b)
{
    double st = 0, sy = 0, stt = 0, syy = 0, sty = 0;
    const double n = static_cast<double>(b - a + 1);
    for (std::size_t i = a; i <= b; ++i) {
        st += t[i];
        sy += y[i];
        stt += t[i] * t[i];
        syy += y[i] * y[i];
        sty += t[i] * y[i];
    }
    LineFit f;
    const double vt = n * stt - st * st, vy = n * syy - sy * sy, cov = n * sty - st * sy;
    f.slope = cov / vt;
    f.intercept = (sy - f.slope * st) / n;
    f.r = vy > 0.0 ? cov / std::sqrt(vt * vy) : -1.0;
    return f;
}

// ---- ON and OFF phases ---------------------------------------------------------------------------

struct Cycle {
    double onStart = 0.0;   // start of the ON phase that ends at `off`, s
    double off = 0.0;       // switch-off, s
    double nextOn = 0.0;    // start of the next ON phase, or the end of the recording, s
    double lateMargin = 0.0;   // the decay is aligned this much after `off`, s (see FindCycles)
};

struct Phases {
    std::vector<double> offs, ons;   // coarse crossings, s
    double lowDb = 0.0, highDb = 0.0;
    bool valid = false;
};

double Percentile(std::vector<double> v, double p)
{
    const auto k = static_cast<std::size_t>(p * static_cast<double>(v.size() - 1));
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(k), v.end());
    return v[k];
}

// ON and OFF phases by the broadband level over 0.1 s, with hysteresis: the ON state ends when the
// level falls 10 dB below the ON level, and starts again above 6 dB below it (less when the
// two levels lie closer than 25 dB).
// The 0.1 s level is read a stretch of kLevelStretch points at a time, twice (for its spread,
// then for the crossings), so that a session of any length holds none of it whole.
constexpr std::size_t kLevelStretch = std::size_t{1} << 16;   // a multiple of 1024 and of 16

Phases FindPhases(Broadband& broadband, double rate)
{
    Phases p;
    const std::size_t width = static_cast<std::size_t>(0.1 * rate) | 1, total = broadband.size();
    if (total < 8) return p;
    // The levels' spread from every 16th point (the 0.1 s level moves little in 10 ms), so that
    // the order statistics need no copy of a long recording's levels: 8 bytes a 10 ms, some
    // 3 MiB for an hour at 48 kHz.
    std::vector<double> sampled;
    for (std::size_t c = 0; c < total; c += kLevelStretch) {
        const std::vector<double> level = SmoothedLevels(broadband, width, c, c + kLevelStretch, 16);
        sampled.insert(sampled.end(), level.begin(), level.end());
    }
    p.highDb = Percentile(sampled, 0.97);
    p.lowDb = Percentile(sampled, 0.03);
    const double span = p.highDb - p.lowDb;
    if (!(span >= kMinContrastDb)) return p;
    p.valid = true;
    const double down = p.highDb - std::min(10.0, 0.4 * span), up = p.highDb - std::min(6.0, 0.25 * span);
    // Where an ON phase starts bounds the OFF phase before it, whose end holds the background.
    // The 0.1 s level crosses `up` late when the room's sound builds up slowly (a long T: half
    // the steady energy only after 0.05 T) or the noise starts weak, and a background window
    // reaching into the next ON phase reads its sound, not the room's floor. So the start is
    // taken from the 10 ms level instead: the last instant, going back from the crossing, where
    // it is still within 10 dB of the OFF phases' floor (an onset is a step of the direct sound).
    const std::size_t fineWidth = static_cast<std::size_t>(0.01 * rate) | 1;
    const double floorDb = p.lowDb + 10.0;
    // An OFF phase falls at least half the way from the ON level to the floor before the next ON
    // phase. The 0.1 s level of narrow-band noise in a room (a third-octave's few modes) may dip
    // 10 dB in the middle of an ON phase and come back: no switch-off.
    const double deep = p.highDb - 0.5 * span;
    bool on = false;
    double lastOff = 0.0, lowest = 0.0;
    std::vector<double> level;
    for (std::size_t i = 0; i < total; ++i) {
        if (i % kLevelStretch == 0) level = SmoothedLevels(broadband, width, i, i + kLevelStretch);
        const double here = level[i % kLevelStretch];
        if (i == 0) {
            on = here > up;
            continue;
        }
        const double t = (static_cast<double>(i) + 0.5) / rate;
        if (!on) lowest = std::min(lowest, here);
        if (on && here < down) {
            p.offs.push_back(t);
            lastOff = t;
            lowest = here;
            on = false;
        } else if (!on && here > up && !p.offs.empty() && lowest > deep) {
            p.offs.pop_back();
            lastOff = p.offs.empty() ? 0.0 : p.offs.back();
            on = true;
        } else if (!on && here > up) {
            // The centred 0.1 s average of a step reaches a quarter of the step's energy a
            // quarter of its width before the step; taken earlier still, to be safe.
            double start = t - 0.06;
            std::size_t j = i;
            const auto stop = static_cast<std::size_t>(std::max(lastOff, t - 0.5) * rate);
            const std::vector<double> fine = SmoothedLevels(broadband, fineWidth, stop, i + 1);
            while (j > stop && fine[j - stop] > floorDb) --j;
            if (j > stop) start = std::min(start, static_cast<double>(j) / rate - 0.01);
            p.ons.push_back(std::max(0.0, start));
            on = true;
        }
    }
    return p;
}

// The switch-off instant near a coarse crossing, from the broadband level over 1.5 ms about it: the changepoint that fits it best, a plateau up to the
// switch-off and a straight fall from there (which may start with a step, where direct sound
// ends), over the fall's first 6 dB and 0.3 s of steady level before. The top of a decay is its steepest part where direct sound ends; a line
// through a longer, later range follows the slower reverberation and met the steady level tens
// of milliseconds early, which lengthened every EDT. The hinge uses every point about the
// switch-off, so it finds it to a few milliseconds; a switch-off found a little late costs little
// (the fits are placed by level), one found early puts steady level into the decay.
constexpr double kLeastStepDb = 1.5;   // a fall this much below the plateau at once is direct sound ending

double RefineOff(Broadband& broadband, double rate, double onStart, double coarse)
{
    // The steady level from the middle of the ON phase: clear of the build-up, and of the decay
    // however long it takes to fall the 10 dB to the coarse crossing.
    // It is the mean of the short levels themselves, which lie below the level of the mean
    // energy by the logarithm's bias of so short a window: the hinge compares like with like.
    const double length = coarse - onStart;
    // The 1.5 ms levels from the steady part of the ON phase to 0.5 s past the coarse crossing:
    // point k of `fine` is point base + k of the recording's.
    const auto whole = [&](double t) {
        return static_cast<std::size_t>(std::clamp(t * rate - 0.5, 0.0, static_cast<double>(broadband.size() - 1)));
    };
    const std::size_t base = whole(onStart + 0.25 * length);
    const std::vector<double> fine =
        SmoothedLevels(broadband, static_cast<std::size_t>(0.0015 * rate) | 1, base, whole(coarse + 0.5) + 1);
    const auto index = [&](double t) { return std::min(whole(t), base + fine.size() - 1) - base; };
    const auto time = [&](std::size_t k) { return (static_cast<double>(k + base) + 0.5) / rate; };
    double steadyDb = 0.0;
    {
        const std::size_t a = index(onStart + 0.25 * length), b = std::max(a + 1, index(onStart + 0.75 * length));
        for (std::size_t k = a; k < b; ++k) steadyDb += fine[k];
        steadyDb /= static_cast<double>(b - a);
    }
    // The fall's first decibel, its sixth, and the steady level some way before.
    std::size_t i = index(coarse);
    const std::size_t first = index(onStart + 0.5 * length);
    while (i > first && fine[i] < steadyDb - 1.0) --i;
    std::size_t end = i;
    while (end + 1 < fine.size() && fine[end] > steadyDb - 6.0) ++end;
    const std::size_t from = std::max(first, i > static_cast<std::size_t>(0.3 * rate) ? i - static_cast<std::size_t>(0.3 * rate) : 0);
    if (end < from + 8) return time(i);
    // Sums over the points after each candidate, for the fall's least-squares line, and over
    // those before it, whose mean is the plateau.
    double bestHinge = std::numeric_limits<double>::infinity(), offHinge = time(i);
    double bestStep = bestHinge, offStep = offHinge, step = 0.0;
    double preN = 0, preY = 0, preYy = 0;
    double n = 0, st = 0, sy = 0, stt = 0, sty = 0, syy = 0;
    for (std::size_t k = from; k <= end; ++k) {
        const double t = time(k), y = fine[k] - steadyDb;
        n += 1, st += t, sy += y, stt += t * t, sty += t * y, syy += y * y;
    }
    const std::size_t leastPlateau = static_cast<std::size_t>(0.05 * rate);
    for (std::size_t c = from; c <= end; ++c) {
        // Candidate switch-off at point c: points before it hold the plateau L, those from it
        // fall from L at the slope that fits them best.
        const double t0 = time(c);
        if (c >= from + leastPlateau && n >= 4) {
            const double level = preY / preN;
            const double preResidual = preYy - preY * level;
            // A fall from the plateau at the switch-off: the hinge.
            const double tau = st - t0 * n, tau2 = stt - 2.0 * t0 * st + t0 * t0 * n;
            const double tauY = sty - t0 * sy - level * tau;
            const double postYy = syy - 2.0 * level * sy + level * level * n;
            const double hinge = preResidual + postYy - (tau2 > 0.0 && tauY < 0.0 ? tauY * tauY / tau2 : 0.0);
            if (hinge < bestHinge) bestHinge = hinge, offHinge = t0;
            // A free line, which may start with a step below the plateau.
            const double vt = stt - st * st / n, cov = sty - st * sy / n;
            const double slope = vt > 0.0 ? cov / vt : 0.0;
            const double atT0 = (sy - slope * st) / n + slope * t0;
            if (slope < 0.0 && atT0 <= level + 0.5) {
                const double stepped = preResidual + (syy - sy * sy / n - cov * slope);
                if (stepped < bestStep) bestStep = stepped, offStep = t0, step = level - atT0;
            }
        }
        const double y = fine[c] - steadyDb;
        preN += 1, preY += y, preYy += y * y;
        n -= 1, st -= t0, sy -= y, stt -= t0 * t0, sty -= t0 * y, syy -= y * y;
    }
    // The step's instant where there is a step to place (the hinge, fitting a step with a slope,
    // puts it early); the hinge's where the fall is smooth (a free line follows noise there).
    return step >= kLeastStepDb ? offStep : offHinge;
}

// The cycles of a recording: given offs, or those the level shows; each with its ON phase start
// and the next ON phase start. Switch-offs found in band-limited noise scatter by more than a
// decay can afford at its top: one aligned early holds the plateau for that long, which rounds
// the averaged decay's top and lengthens EDT, while one aligned late only lowers it (an
// exponential aligned late is the same exponential, some tenths of a dB down). So such a decay
// is aligned kLateSigmas times its scatter after the instant found (`lateMargin`; the instant
// itself is what the position reports): few of them early, and those by little, and the top some
// 60 x margin / T dB down (a dB in a low octave), which the fits, placed by level, follow.
constexpr double kLateSigmas = 1.0;
std::vector<Cycle> FindCycles(Broadband& broadband, double rate, double duration,
                              const std::vector<double>& givenOffs)
{
    const Phases phases = FindPhases(broadband, rate);
    std::vector<Cycle> cycles;
    if (!phases.valid) {
        // Given switch-offs are trusted even where the broadband level does not show the phases
        // (a band-limited noise under a broadband hum): each OFF phase is taken to last half the
        // way to the next switch-off, the bands' own levels deciding the rest.
        for (std::size_t k = 0; k < givenOffs.size(); ++k) {
            Cycle c;
            c.off = givenOffs[k];
            c.onStart = k > 0 ? givenOffs[k - 1] + 0.5 * (c.off - givenOffs[k - 1]) : 0.0;
            c.nextOn = k + 1 < givenOffs.size() ? c.off + 0.5 * (givenOffs[k + 1] - c.off) : duration;
            cycles.push_back(c);
        }
        return cycles;
    }
    std::vector<double> offs = givenOffs, margins(givenOffs.size(), 0.0);
    if (offs.empty()) {
        std::size_t next = 0;
        double onStart = 0.0;
        std::vector<double> onStarts, nextOns;
        for (const double coarse : phases.offs) {
            for (; next < phases.ons.size() && phases.ons[next] < coarse; ++next) onStart = phases.ons[next];
            offs.push_back(RefineOff(broadband, rate, onStart, coarse));
            onStarts.push_back(onStart);
            nextOns.push_back(next < phases.ons.size() ? phases.ons[next] : duration);
        }
        margins.assign(offs.size(), 0.0);
        std::vector<std::pair<double, double>> plateaus;
        for (std::size_t k = 0; k < offs.size(); ++k)
            plateaus.emplace_back(onStarts[k] + 0.25 * (offs[k] - onStarts[k]), offs[k] - 0.02);
        const double sampleRate = rate * static_cast<double>(broadband.decimation());
        SampleReader& samples = broadband.samples();
        const auto readSamples = [&](std::size_t from, std::size_t count, double* out) {
            samples.Each(from, from + count, [&](std::size_t at, const float* v, std::size_t n) {
                std::copy(v, v + n, out + (at - from));
            });
        };
        if (OctaveShare(readSamples, samples.size(), sampleRate, plateaus) >= kNarrowShare) {
            std::vector<double> sigmas;
            const auto readEnergies = [&](std::size_t from, std::size_t to) {
                Stretch stretch = broadband.Read(from, to);
                return std::pair<std::size_t, std::vector<double>>(stretch.base, std::move(stretch.e));
            };
            RefineBandOffs(readEnergies, broadband.size(), rate, onStarts, nextOns, phases.offs, offs, sigmas);
            for (std::size_t k = 0; k < offs.size(); ++k) margins[k] = kLateSigmas * sigmas[k];
        }
    }
    for (std::size_t k = 0; k < offs.size(); ++k) {
        Cycle c;
        c.off = offs[k];
        c.lateMargin = margins[k];
        c.onStart = k > 0 ? offs[k - 1] : 0.0;
        c.nextOn = k + 1 < offs.size() ? offs[k + 1] : duration;
        for (const double on : phases.ons) {
            if (on <= c.off - 0.05) c.onStart = std::max(c.onStart, on);
            else if (on > c.off + 0.05) {
                c.nextOn = std::min(c.nextOn, on);
                break;
            }
        }
        cycles.push_back(c);
    }
    return cycles;
}

// ---- one band at one position --------------------------------------------------------------------

struct CycleWindows {
    double off;
    double lateMargin;   // s, Cycle's
    double steadyFrom, steadyTo, backgroundFrom, backgroundTo, decayEnd;   // s, decayEnd re off
};

// The cycles whose ON phase holds the filter's run-in and whose OFF phase is long enough, with
// the windows their steady level and background are read from. The backwards-running filter
// lets the decay into the steady level for a few of its own decay times before the switch-off,
// and the next ON phase into the background before it starts.
std::vector<CycleWindows> UsableWindows(const std::vector<Cycle>& cycles, double rate, int fraction, int exponent)
{
    const double rho = FilterEnergyDecayRate(fraction, exponent);
    const double beforeOff = 5.0 / rho;
    const double beforeOn = 0.02 + kLeakGuardDb / (10.0 * std::log10(std::exp(1.0)) * rho);
    std::vector<CycleWindows> windows;
    for (const Cycle& c : cycles) {
        CycleWindows w;
        w.off = c.off;
        w.lateMargin = c.lateMargin;
        w.steadyFrom = c.off - 0.5 * (c.off - c.onStart);
        w.steadyTo = c.off - beforeOff;
        const double end = c.nextOn - beforeOn;
        w.decayEnd = end - c.off - c.lateMargin;
        w.backgroundTo = end;
        w.backgroundFrom = std::max(c.off + 0.5 * w.decayEnd, end - 0.25 * (c.nextOn - c.off));
        if (w.steadyTo - w.steadyFrom >= 2.0 / rate && w.decayEnd > 4.0 / rate) windows.push_back(w);
    }
    if (!windows.empty()) {
        std::vector<double> lengths;
        for (const CycleWindows& w : windows) lengths.push_back(w.decayEnd);
        const double median = Percentile(lengths, 0.5);
        std::erase_if(windows, [&](const CycleWindows& w) { return w.decayEnd < 0.5 * median; });
    }
    return windows;
}

// The decays of one band aligned on their switch-offs and averaged as energy, from
// kSecondsBeforeOff before the switch-off to the end of the shortest usable OFF phase.
struct Ensemble {
    std::vector<double> t, e;    // s re the switch-off; mean energy
    std::size_t zero = 0;        // index of t = 0
    double steady = 0.0, background = 0.0;   // mean energies
    double steadyMeasured = 0.0;             // the steady energy as read, 0 in silence
    double decayEnd = 0.0;       // s
};

// The group delay of the band's filter at mid-band: 2 tau / Bw for the prototype's delay at zero
// frequency, tau = sum of -Re p over its poles = 2 (sin pi/8 + sin 3 pi/8) = 2.61. Run backwards
// in time, the filter leads by as much: the band's decay starts that long before the sound
// stopped, and the averaged decay is aligned there, not on the switch-off itself, where it
// already lay 60 dB x delay / T down (0.6 dB at 125 Hz and T = 1 s: a step at t = 0, and an
// early decay that seemed slower than it is).
double FilterLeadSeconds(int fraction, int exponent)
{
    const double bandwidth = 2.0 * M_PI * (UpperEdgeHz(fraction, exponent) - LowerEdgeHz(fraction, exponent));
    return 2.0 * 2.0 * (std::sin(M_PI / 8) + std::sin(3 * M_PI / 8)) / bandwidth;
}

// The ensemble average built as the band's envelope arrives piece by piece, so that no band
// keeps more of a long recording than its decays: each window's steady and background sums, and
// the aligned decays, each point read at its instant (linear between the two points about it,
// point i standing for the block centred on (i + 0.5) / rate; the first or last point beyond the
// ends).
class EnsembleBuilder {
public:
    EnsembleBuilder(const std::vector<CycleWindows>& windows, double rate, double leadSeconds, std::size_t blocks)
        : m_windows(windows), m_rate(rate), m_blocks(blocks), m_sums(windows.size())
    {
        if (windows.empty() || blocks == 0) return;
        m_m.decayEnd = windows.front().decayEnd;
        for (const CycleWindows& w : windows) m_m.decayEnd = std::min(m_m.decayEnd, w.decayEnd);
        m_before = static_cast<std::size_t>(std::ceil(kSecondsBeforeOff * rate));
        const std::size_t points = m_before + static_cast<std::size_t>(std::floor(m_m.decayEnd * rate)) + 1;
        m_m.zero = m_before;
        m_m.t.resize(points);
        m_m.e.assign(points, 0.0);
        for (std::size_t j = 0; j < points; ++j) m_m.t[j] = (static_cast<double>(j) - static_cast<double>(m_before)) / rate;
        for (std::size_t k = 0; k < windows.size(); ++k) {
            const CycleWindows& w = windows[k];
            Sums& sums = m_sums[k];
            sums.steady = Range(w.steadyFrom, w.steadyTo);
            sums.background = Range(w.backgroundFrom, w.backgroundTo);
            sums.shift = w.off + w.lateMargin - leadSeconds;
        }
    }

    // Envelope points [from, from + piece.size()), in order, each once.
    void Add(std::size_t from, const std::vector<double>& piece)
    {
        if (piece.empty() || m_m.t.empty()) return;
        const std::size_t to = from + piece.size();
        const auto value = [&](std::size_t i) { return i >= from ? piece[i - from] : m_last; };
        for (Sums& sums : m_sums) {
            for (Span* span : {&sums.steady, &sums.background}) {
                const std::size_t lo = std::max(span->lo, from), hi = std::min(span->hi + 1, to);
                for (std::size_t i = lo; i < hi; ++i) span->sum += piece[i - from];
            }
            // The decay's points whose later source point lies in this piece.
            const double c = (sums.shift - static_cast<double>(m_before) / m_rate) * m_rate - 0.5;
            std::size_t j = 0;
            if (from > 0) j = static_cast<std::size_t>(std::max(0.0, std::floor(static_cast<double>(from) - c) - 3.0));
            for (; j < m_m.t.size(); ++j) {
                const double x = (sums.shift + m_m.t[j]) * m_rate - 0.5;
                std::size_t ia = 0, ib = 0;
                double f = 0.0;
                if (x > 0.0) {
                    ia = static_cast<std::size_t>(x);
                    if (ia + 1 >= m_blocks) ia = ib = m_blocks - 1;
                    else ib = ia + 1, f = x - static_cast<double>(ia);
                }
                if (ib >= to) break;
                if (ib < from) continue;
                m_m.e[j] += value(ia) * (1.0 - f) + value(ib) * f;
            }
        }
        m_last = piece.back();
    }

    Ensemble Finish()
    {
        Ensemble& m = m_m;
        const double count = static_cast<double>(std::max<std::size_t>(m_windows.size(), 1));
        for (const Sums& sums : m_sums) {
            m.steady += sums.steady.Mean();
            const double b = sums.background.Mean();
            m.background += std::isfinite(b) ? b : 0.0;
        }
        m.steadyMeasured = m.steady / count;
        m.steady = std::max(m.steadyMeasured, 1e-30);
        m.background = std::max(m.background / count, m.steady * kTinyRatio);
        for (double& e : m.e) e /= count;
        return std::move(m);
    }

private:
    // The points between two instants, each point standing for the block centred on
    // (i + 0.5) / rate: [lo, hi], empty when hi < lo.
    struct Span {
        std::size_t lo = 1, hi = 0;
        double sum = 0.0;
        double Mean() const { return hi >= lo ? sum / static_cast<double>(hi - lo + 1) : kNaN; }
    };
    struct Sums {
        Span steady, background;
        double shift = 0.0;   // the envelope's time of the decay's t = 0, s
    };
    Span Range(double fromS, double toS) const
    {
        const auto a = static_cast<std::ptrdiff_t>(std::ceil(fromS * m_rate - 0.5));
        const auto b = static_cast<std::ptrdiff_t>(std::floor(toS * m_rate - 0.5));
        const std::ptrdiff_t lo = std::max<std::ptrdiff_t>(a, 0);
        const std::ptrdiff_t hi = std::min<std::ptrdiff_t>(b, static_cast<std::ptrdiff_t>(m_blocks) - 1);
        Span span;
        if (hi >= lo) span.lo = static_cast<std::size_t>(lo), span.hi = static_cast<std::size_t>(hi);
        return span;
    }

    std::vector<CycleWindows> m_windows;
    double m_rate;
    std::size_t m_blocks;
    std::size_t m_before = 0;
    std::vector<Sums> m_sums;
    Ensemble m_m;
    double m_last = 0.0;
};

// Where the decay meets the floor, in the manner of Lundeby et al.: a line through the decay
// from -5 dB to 10 dB above the noise meets the noise at the crossing point; the noise is then
// estimated again from the decay's own tail, 10 dB of the line's decay beyond it, while that tail
// is long enough; until the crossing point stays.
struct Floor {
    double noise = 0.0;        // mean energy
    double crossing = 0.0;     // s
    double slope = 0.0;        // of the line, dB/s; 0 when there was none to fit
};

std::vector<double> CompensatedDb(const std::vector<double>& e, double noise, double steady)
{
    std::vector<double> out(e.size());
    for (std::size_t j = 0; j < e.size(); ++j) out[j] = Db(std::max(e[j] - noise, steady * kTinyRatio) / steady);
    return out;
}

Floor FindFloor(const Ensemble& m, const std::vector<double>& e, double rate)
{
    Floor f;
    f.noise = m.background;
    f.crossing = m.decayEnd;
    const std::size_t points = e.size();
    for (int iteration = 0; iteration < 10; ++iteration) {
        const std::vector<double> level = CompensatedDb(e, f.noise, m.steady);
        std::size_t a = m.zero;
        while (a < points && level[a] > -5.0) ++a;
        std::size_t b = a;
        while (b + 1 < points && e[b] > 10.0 * f.noise) ++b;
        if (a >= points || b < a + 3) break;
        const LineFit line = FitLine(m.t, level, a, b);
        if (!(line.slope < 0.0)) break;
        f.slope = line.slope;
        const double next = std::min(m.decayEnd, (Db(f.noise / m.steady) - line.intercept) / line.slope);
        const double tailFrom = next + 10.0 / -line.slope;
        if (m.decayEnd - tailFrom >= 0.1 * m.decayEnd) {
            const auto from = static_cast<std::size_t>(std::ceil((tailFrom - m.t.front()) * rate));
            f.noise = std::accumulate(e.begin() + static_cast<std::ptrdiff_t>(from), e.end(), 0.0) /
                      static_cast<double>(points - from);
            f.noise = std::max(f.noise, m.steady * kTinyRatio);
        }
        const bool settled = std::abs(next - f.crossing) < 1.0 / rate;
        f.crossing = next;
        if (settled) break;
    }
    return f;
}

// A centred linear moving average of v over 2 half + 1 points whose window never reaches across
// index `zero` (the switch-off), so that the kink there stays sharp: near it the window narrows.
// *widths, when given, receives each point's window in points.
std::vector<double> SmoothOneSided(const std::vector<double>& v, std::size_t zero, std::ptrdiff_t half,
                                   std::vector<double>* widths = nullptr)
{
    std::vector<double> out = v;
    if (widths) widths->assign(v.size(), 1.0);
    if (half <= 0) return out;
    std::vector<double> prefix(v.size() + 1, 0.0);
    for (std::size_t j = 0; j < v.size(); ++j) prefix[j + 1] = prefix[j] + v[j];
    const auto last = static_cast<std::ptrdiff_t>(v.size()) - 1;
    const auto z = static_cast<std::ptrdiff_t>(zero);
    for (std::ptrdiff_t j = 0; j <= last; ++j) {
        // The side's own points: [z, last] after the switch-off, [0, z - 1] before it.
        const std::ptrdiff_t lo = j >= z ? z : 0, hi = j >= z ? last : z - 1;
        const std::ptrdiff_t h = std::max<std::ptrdiff_t>(0, std::min({half, j - lo, hi - j}));
        out[static_cast<std::size_t>(j)] = (prefix[static_cast<std::size_t>(j + h + 1)] - prefix[static_cast<std::size_t>(j - h)]) /
                                           static_cast<double>(2 * h + 1);
        if (widths) (*widths)[static_cast<std::size_t>(j)] = static_cast<double>(2 * h + 1);
    }
    return out;
}

// The mean of the dB of an average of k independent noise energies lies below the dB of their
// mean by 10 lg e (ln k - psi(k)), about 4.34 / 2k dB: where the smoothing window narrows toward
// the switch-off, few are averaged, and the top of every decay read low (a step at t = 0, and an
// EDT that came out long the fewer the decays). LogBiasDb gives that amount for k (>= 1).
double LogBiasDb(double k)
{
    // ln k - psi(k): the asymptotic series at k + m >= 6, brought back by psi(x) = psi(x + 1) - 1 / x.
    const double k0 = std::max(k, 1.0);
    double x = k0, sum = 0.0;
    while (x < 6.0) {
        sum += 1.0 / x;
        x += 1.0;
    }
    const double x2 = x * x;
    const double atX = 1.0 / (2.0 * x) + 1.0 / (12.0 * x2) - 1.0 / (120.0 * x2 * x2);
    return 10.0 * std::log10(std::exp(1.0)) * (atX + std::log(k0 / x) + sum);
}

// The non-linearity parameter of ISO 3382-2 Annex B, in per mille, from a fit's correlation.
double XiPerMille(double r)
{
    return 1000.0 * (1.0 - r * r);
}

// The standard's guidance: xi above 10 per mille says the decay is not straight over the fit.
// The averaged decay of noise also scatters about its line, by a variance of (10 lg e)^2 / k dB^2
// a point for k = n B W independent energies in its smoothing window (W = T / 20), which alone
// gives xi = 1000 x 12 variance / R^2 over a range of R dB: some 50 per mille over 20 dB in a
// 125 Hz octave of five decays. Only what lies beyond three times that scatter is curvature.
double NotStraightXi(double bandwidthHz, double decays, double seconds, double rangeDb)
{
    const double k = std::max(decays, decays * bandwidthHz * std::min(0.2, seconds / 20.0));
    const double variance = 18.86 / k;
    return 10.0 + 3.0 * 1000.0 * 12.0 * variance / (rangeDb * rangeDb);
}
// Curvature beyond this, either way, says the decay is not one straight line from -5 to -35 dB.
constexpr double kCurvedPercent = 10.0;

// One band from its usable windows and, when there are any, their ensemble average.
BandResult AnalyseBand(const std::vector<CycleWindows>& windows, EnsembleBuilder& built, double rate, int fraction,
                       int exponent, double levelOffsetDb)
{
    BandResult band;
    band.fraction = fraction;
    band.exponent = exponent;
    band.centreHz = CentreHz(fraction, exponent);
    band.positions = 1;

    band.decays = static_cast<int>(windows.size());
    if (windows.empty()) {
        // No ON phase long enough to hold the filter's run-in, or no OFF phase long enough.
        band.steadyDb = band.backgroundDb = band.rangeDb = kNaN;
        band.flags |= kFlagShort;
        return band;
    }
    const Ensemble m = built.Finish();
    if (!(m.steadyMeasured > 0.0)) {
        // Digital silence in the band (a dead input under given switch-offs): no level above any
        // background, so no value, rather than a decay read from the floors the analysis assumes.
        band.steadyDb = band.backgroundDb = kNaN;
        band.rangeDb = 0.0;
        band.flags |= kFlagRange;
        return band;
    }
    const std::size_t points = m.t.size(), zero = m.zero;
    const std::vector<double>& t = m.t;

    // The averaged energy of noise still fluctuates by some dB from point to point. A centred
    // linear average over T / 20 (T from a first line through the raw average) smooths it; its
    // window never reaches across the switch-off, so the kink there stays sharp, and on an
    // exponential it only lifts the level by sinh(x) / x, x = 6.9 W / T: 0.09 dB. Where the
    // window narrows toward the switch-off, each point's level is raised by the logarithm's bias
    // for the noise it averages: n decays times B W independent energies (one at least per block).
    const Floor first = FindFloor(m, m.e, rate);
    const double bandwidth = StatisticalBandwidthHz(fraction, exponent);
    const double decays = static_cast<double>(windows.size());
    // The decay smoothed for a decay time T, background subtracted, in dB re the steady level.
    const auto smoothed = [&](double seconds, std::vector<double>* linear) {
        std::vector<double> e = m.e, widths(points, 1.0);
        if (seconds > 0.0) e = SmoothOneSided(m.e, zero, static_cast<std::ptrdiff_t>(std::min(0.2, seconds / 20.0) * rate / 2.0), &widths);
        if (linear) *linear = e;
        return e;
    };
    // How many independent energies one point of the average holds, from how its level scatters
    // before the switch-off (a tone's does not: no bias to correct), n B / rate at the least.
    double pointDof = std::max(1.0, decays);
    {
        const auto guard = static_cast<std::size_t>(5.0 / FilterEnergyDecayRate(fraction, exponent) * rate) + 1;
        if (zero > guard + 16) {
            double mean = 0.0, var = 0.0;
            const std::size_t count = zero - guard;
            for (std::size_t j = 0; j < count; ++j) mean += Db(std::max(m.e[j], 1e-300));
            mean /= static_cast<double>(count);
            for (std::size_t j = 0; j < count; ++j) var += std::pow(Db(std::max(m.e[j], 1e-300)) - mean, 2);
            var /= static_cast<double>(count - 1);
            pointDof = var > 0.0 ? std::max(pointDof, 18.86 / var) : 1e12;
        }
    }
    const double firstSeconds = first.slope < 0.0 ? -60.0 / first.slope : 0.0;
    std::vector<double> e = smoothed(firstSeconds, nullptr);
    const Floor tail = FindFloor(m, e, rate);
    // Each point's level raised by the logarithm's bias of the noise its window averages.
    const auto compensatedFor = [&](double seconds) {
        std::vector<double> widths(points, 1.0), v = m.e;
        if (seconds > 0.0) v = SmoothOneSided(m.e, zero, static_cast<std::ptrdiff_t>(std::min(0.2, seconds / 20.0) * rate / 2.0), &widths);
        std::vector<double> db = CompensatedDb(v, tail.noise, m.steady);
        for (std::size_t j = 0; j < points; ++j) db[j] += LogBiasDb(pointDof * std::max(1.0, widths[j] * bandwidth / rate));
        return db;
    };
    const std::vector<double> compensated = compensatedFor(firstSeconds);
    const double steady = m.steady, background = m.background;

    DecayCurve& curve = band.curve;
    curve.stepSeconds = 1.0 / rate;
    curve.startSeconds = t.front();
    curve.truncationSeconds = tail.crossing;
    curve.levelDb.resize(points);
    curve.compensatedDb.resize(points);
    for (std::size_t j = 0; j < points; ++j) {
        curve.levelDb[j] = static_cast<float>(Db(std::max(e[j], steady * kTinyRatio) / steady));
        curve.compensatedDb[j] = t[j] <= tail.crossing ? static_cast<float>(compensated[j]) : std::numeric_limits<float>::quiet_NaN();
    }
    curve.backgroundDb = Db(background / steady);

    band.steadyDb = DbfsOfMeanSquare(steady) + levelOffsetDb;
    band.backgroundDb = DbfsOfMeanSquare(background) + levelOffsetDb;
    band.rangeDb = band.steadyDb - band.backgroundDb;

    // One fit over the points from the first at or below its top to the first at or below its
    // bottom, of the decay smoothed for `seconds`. Where a fit starts and ends is read from the
    // curve averaged over T / 6 in dB, which keeps a straight line exactly where it is: taken
    // from the curve itself, the first point below the bottom of a range would be one that noise
    // happened to push down, and every fit would end on a low point and come out short. A bottom
    // not reached is `range` where the decay met the background first, `short` where the OFF
    // phase ended.
    unsigned fitFlags = 0;
    const auto fitOnce = [&](double fromDb, double toDb, double seconds) -> std::optional<Fit> {
        const std::vector<double> level = seconds == firstSeconds ? compensated : compensatedFor(seconds);
        const std::vector<double> locator =
            seconds > 0.0 ? SmoothOneSided(level, zero, static_cast<std::ptrdiff_t>(std::min(0.5, seconds / 6.0) * rate / 2.0)) : level;
        std::size_t a = zero;
        while (a < points && locator[a] > fromDb) ++a;
        std::size_t bottom = a;
        while (bottom < points && locator[bottom] > toDb) ++bottom;
        if (bottom >= points || t[bottom] > tail.crossing) {
            fitFlags = tail.crossing < m.decayEnd - 1.0 / rate ? kFlagRange : kFlagShort;
            return std::nullopt;
        }
        // A range the curve crosses within a point or two (a decay of some milliseconds) is
        // fitted through the points about it.
        if (bottom < a + 2) {
            a = a > zero ? a - 1 : a;
            bottom = std::min(points - 1, std::max(bottom, a + 2));
        }
        const LineFit line = FitLine(t, level, a, bottom);
        if (!(line.slope < 0.0)) {
            fitFlags = kFlagNonlinear;
            return std::nullopt;
        }
        Fit f;
        f.seconds = -60.0 / line.slope;
        f.correlation = line.r;
        f.slopeDbPerSecond = line.slope;
        f.interceptDb = line.intercept;
        f.fromSeconds = t[a];
        f.toSeconds = t[bottom];
        return f;
    };
    // Each range at its own resolution: the smoothing and the locator follow the decay time of
    // the range itself, found by a few rounds from the first line's. Taken from one line through
    // the whole decay, which follows its late slope, they smeared a first 10 dB that falls in
    // some tens of milliseconds (a coupled volume, a low octave that dies fast).
    const auto fit = [&](double fromDb, double toDb, double neededRangeDb) -> std::optional<Fit> {
        if (band.rangeDb < neededRangeDb) {
            band.flags |= kFlagRange;
            return std::nullopt;
        }
        double seconds = firstSeconds;
        std::optional<Fit> f;
        for (int round = 0; round < 4; ++round) {
            fitFlags = 0;
            const std::optional<Fit> next = fitOnce(fromDb, toDb, seconds);
            if (!next) {
                if (!f) band.flags |= fitFlags;
                break;
            }
            const bool settled = f && std::abs(next->seconds - f->seconds) < 0.02 * f->seconds;
            f = next;
            if (settled || seconds <= 0.0) break;
            seconds = f->seconds;
        }
        return f;
    };
    curve.edt = fit(0.0, -10.0, 20.0);
    curve.t20 = fit(-5.0, -25.0, 35.0);
    curve.t30 = fit(-5.0, -35.0, 45.0);
    if (curve.edt) band.edtSeconds = curve.edt->seconds, band.correlationEdt = curve.edt->correlation;
    if (curve.t20) band.t20Seconds = curve.t20->seconds, band.correlationT20 = curve.t20->correlation;
    if (curve.t30) band.t30Seconds = curve.t30->seconds, band.correlationT30 = curve.t30->correlation;
    return band;
}

// σ, curvature and the flags that follow from the values (ISO 3382-1 A.2; B x T below 4 for a
// filter run backwards in time, ISO 3382-2 7.3).
void Complete(BandResult& band, int validT20Positions, int validT30Positions)
{
    const double b = StatisticalBandwidthHz(band.fraction, band.exponent);
    const double n = std::max(band.decays, 1);
    if (band.t20Seconds) {
        const double t = *band.t20Seconds;
        band.sigmaT20Seconds = 0.88 * t * std::sqrt((1.0 + 1.90 / n) / (validT20Positions * b * t));
    }
    if (band.t30Seconds) {
        const double t = *band.t30Seconds;
        band.sigmaT30Seconds = 0.55 * t * std::sqrt((1.0 + 1.52 / n) / (validT30Positions * b * t));
    }
    band.curvaturePercent.reset();
    band.flags &= ~(kFlagCurved | kFlagBt);
    // A T30 well below T20 (a decay that drops as it ends) is as suspect as one well above.
    // Only beyond the values' own scatter, though: with few decays in a narrow band T20 and T30
    // scatter by more than 10 %, and a straight decay would be flagged by chance. The two come
    // from one decay, T30's range holding T20's, so their difference scatters far less than
    // either: by sqrt(sigma20^2 - sigma30^2), as a fit over a range does against one over part
    // of it when the noise of the points is independent.
    if (band.t20Seconds && band.t30Seconds) {
        const double ratio = *band.t30Seconds / *band.t20Seconds;
        band.curvaturePercent = 100.0 * (ratio - 1.0);
        const double s20 = band.sigmaT20Seconds.value_or(0.0), s30 = band.sigmaT30Seconds.value_or(0.0);
        const double sigmaPercent = 100.0 * std::sqrt(std::max(0.0, s20 * s20 - s30 * s30)) / *band.t20Seconds;
        if (std::abs(*band.curvaturePercent) > std::max(kCurvedPercent, 2.0 * sigmaPercent)) band.flags |= kFlagCurved;
    }
    band.xiT20PerMille.reset();
    band.xiT30PerMille.reset();
    if (band.t20Seconds && band.correlationT20) band.xiT20PerMille = XiPerMille(*band.correlationT20);
    if (band.t30Seconds && band.correlationT30) band.xiT30PerMille = XiPerMille(*band.correlationT30);
    if (band.xiT20PerMille && *band.xiT20PerMille > NotStraightXi(b, n, *band.t20Seconds, 20.0)) band.flags |= kFlagNonlinear;
    if (band.xiT30PerMille && *band.xiT30PerMille > NotStraightXi(b, n, *band.t30Seconds, 30.0)) band.flags |= kFlagNonlinear;
    for (const auto& value : {band.edtSeconds, band.t20Seconds, band.t30Seconds})
        if (value && b * *value < 4.0) band.flags |= kFlagBt;
}

// ---- positions combined --------------------------------------------------------------------------

BandResult Combine(const std::vector<const BandResult*>& bands)
{
    BandResult out = *bands.front();
    out.curve = DecayCurve{};
    out.positions = static_cast<int>(bands.size());
    double steady = 0.0, background = 0.0;
    out.flags = 0;
    for (const BandResult* b : bands) {
        steady += std::pow(10.0, b->steadyDb / 10.0);
        background += std::pow(10.0, b->backgroundDb / 10.0);
        out.decays = std::min(out.decays, b->decays);
        out.flags |= b->flags;
    }
    out.steadyDb = Db(steady / static_cast<double>(bands.size()));
    out.backgroundDb = Db(background / static_cast<double>(bands.size()));
    out.rangeDb = out.steadyDb - out.backgroundDb;
    int counts[3] = {0, 0, 0};
    const auto mean = [&](auto member, int* count) -> std::optional<double> {
        double sum = 0.0;
        int n = 0;
        for (const BandResult* b : bands)
            if ((b->*member)) sum += *(b->*member), ++n;
        if (count) *count = n;
        return n ? std::optional<double>(sum / n) : std::nullopt;
    };
    out.edtSeconds = mean(&BandResult::edtSeconds, &counts[0]);
    out.t20Seconds = mean(&BandResult::t20Seconds, &counts[1]);
    out.t30Seconds = mean(&BandResult::t30Seconds, &counts[2]);
    out.correlationEdt = mean(&BandResult::correlationEdt, nullptr);
    out.correlationT20 = mean(&BandResult::correlationT20, nullptr);
    out.correlationT30 = mean(&BandResult::correlationT30, nullptr);
    out.sigmaT20Seconds.reset();
    out.sigmaT30Seconds.reset();
    Complete(out, counts[1], counts[2]);
    return out;
}

} // namespace

double DbfsOfMeanSquare(double meanSquare)
{
    return 10.0 * std::log10(meanSquare / 0.5);
}

std::vector<std::string> FlagNames(unsigned flags)
{
    static const char* const kNames[] = {"range", "bt", "curved", "nonlinear", "short", "dropout"};
    std::vector<std::string> names;
    for (unsigned i = 0; i < std::size(kNames); ++i)
        if (flags & (1U << i)) names.emplace_back(kNames[i]);
    if (flags & kFlagClipped) names.emplace_back("clipped");
    return names;
}

const char* GradeName(Grade grade)
{
    switch (grade) {
    case Grade::Survey: return "survey";
    case Grade::Engineering: return "engineering";
    case Grade::Precision: return "precision";
    }
    return "";
}

std::optional<Grade> ParseGrade(std::string_view name)
{
    for (const Grade g : {Grade::Survey, Grade::Engineering, Grade::Precision})
        if (name == GradeName(g)) return g;
    return std::nullopt;
}

std::optional<Grade> GradeOf(int positions, int decaysPerPosition)
{
    if (positions >= 12 && decaysPerPosition >= 3) return Grade::Precision;
    if (positions >= 6 && decaysPerPosition >= 2) return Grade::Engineering;
    if (positions >= 2 && decaysPerPosition >= 1) return Grade::Survey;
    return std::nullopt;
}

namespace {

// LoadRecording's reason for what the reader said.
LoadError LoadErrorOf(wavio::AnyWaveStatus status)
{
    switch (status) {
    case wavio::AnyWaveStatus::CannotOpen: return LoadError::CannotOpen;
    case wavio::AnyWaveStatus::Unsupported: return LoadError::Unsupported;
    case wavio::AnyWaveStatus::NoSuchChannel: return LoadError::NoSuchChannel;
    case wavio::AnyWaveStatus::CannotRead: return LoadError::CannotRead;
    default: return LoadError::NotWave;
    }
}

} // namespace

std::optional<Recording> LoadRecording(const std::string& path, int channel, LoadError* error)
{
    wavio::AnyWaveReader reader;
    const wavio::AnyWaveStatus status = reader.Open(path, channel);
    LoadError reason = LoadErrorOf(status);
    if (status == wavio::AnyWaveStatus::Ok) {
        const wavio::AnyWave& wave = reader.format();
        reason = LoadError::RateTooLow;
        if (wave.sampleRate >= kMinSampleRate) {
            // Read as floats straight away: no second copy of the recording in doubles.
            Recording r;
            r.sampleRate = wave.sampleRate;
            r.samples.resize(wave.frames);
            r.name = path;
            if (reader.Read(0, wave.frames, r.samples.data())) return r;
            reason = LoadError::CannotRead;
        }
    }
    if (error) *error = reason;
    return std::nullopt;
}

bool MemorySource::Read(std::size_t from, std::size_t count, float* out)
{
    const std::vector<float>& x = m_recording.samples;
    if (from > x.size() || count > x.size() - from) return false;
    std::copy(x.begin() + static_cast<std::ptrdiff_t>(from), x.begin() + static_cast<std::ptrdiff_t>(from + count), out);
    return true;
}

struct WaveFileSource::File {
    wavio::AnyWaveReader reader;
};

WaveFileSource::WaveFileSource(std::unique_ptr<File> file) : m_file(std::move(file)) {}
WaveFileSource::~WaveFileSource() = default;

std::unique_ptr<WaveFileSource> WaveFileSource::Open(const std::string& path, int channel, LoadError* error)
{
    auto file = std::make_unique<File>();
    const wavio::AnyWaveStatus status = file->reader.Open(path, channel);
    LoadError reason = LoadErrorOf(status);
    if (status == wavio::AnyWaveStatus::Ok) {
        if (file->reader.format().sampleRate >= kMinSampleRate) return std::unique_ptr<WaveFileSource>(new WaveFileSource(std::move(file)));
        reason = LoadError::RateTooLow;
    }
    if (error) *error = reason;
    return nullptr;
}

double WaveFileSource::SampleRate() const
{
    return m_file->reader.format().sampleRate;
}

std::size_t WaveFileSource::Size() const
{
    return m_file->reader.format().frames;
}

bool WaveFileSource::Read(std::size_t from, std::size_t count, float* out)
{
    return m_file->reader.Read(from, count, out);
}

namespace {

// A recording that fits a transform of this many points is filtered whole; a longer one in
// pieces of kPiecePoints (32 MiB of transform each, 44 s at 48 kHz).
constexpr std::size_t kWholePoints = std::size_t{1} << 22;
constexpr std::size_t kPiecePoints = std::size_t{1} << 21;

std::size_t EnvelopeDecimation(double rate)
{
    // Envelope points every 0.5 to 1 ms: fine enough for a 0.3 s EDT, coarse enough to be cheap.
    std::size_t d = 1;
    while (rate / static_cast<double>(d) > 2000.0) d *= 2;
    return d;
}

} // namespace

std::vector<double> FindSwitchOffs(RecordingSource& source)
{
    const double sampleRate = source.SampleRate();
    if (source.Size() == 0 || !(sampleRate >= kMinSampleRate)) return {};
    const std::size_t d = EnvelopeDecimation(sampleRate);
    std::vector<double> dropouts;
    const double mean = ScanSamples(source, dropouts);
    if (!std::isfinite(mean)) return {};
    SampleReader samples(source);
    Broadband broadband(samples, d, mean);
    std::vector<double> offs;
    for (const Cycle& c : FindCycles(broadband, sampleRate / static_cast<double>(d), static_cast<double>(source.Size()) / sampleRate, {}))
        offs.push_back(c.off);
    return samples.failed() ? std::vector<double>{} : offs;
}

std::vector<double> FindSwitchOffs(const Recording& recording)
{
    MemorySource source(recording);
    return FindSwitchOffs(source);
}

std::optional<Result> Analyze(const std::vector<Recording>& positions, const Options& options,
                              AnalysisFailure* failure)
{
    std::vector<MemorySource> sources;
    sources.reserve(positions.size());
    std::vector<SourceRecording> sourced;
    for (const Recording& rec : positions) {
        sources.emplace_back(rec);
        sourced.push_back(SourceRecording{&sources.back(), rec.offs, rec.name});
    }
    return Analyze(sourced, options, failure);
}

std::optional<Result> Analyze(const std::vector<SourceRecording>& positions, const Options& options,
                              AnalysisFailure* failure)
{
    const auto fail = [&](AnalysisError error, int position) -> std::optional<Result> {
        if (failure) *failure = AnalysisFailure{error, position};
        return std::nullopt;
    };
    if (positions.empty()) return fail(AnalysisError::NoRecording, -1);
    const int fraction = options.fraction;
    if (fraction != 1 && fraction != 3) return fail(AnalysisError::BadBands, -1);
    const int lowest = fraction == 1 ? kOctaveFirst : kThirdFirst;
    const int highest = fraction == 1 ? kOctaveLast : kThirdLast;
    const int first = options.first.value_or(fraction == 1 ? kOctaveDefaultFirst : kThirdDefaultFirst);
    const int last = options.last.value_or(fraction == 1 ? kOctaveDefaultLast : kThirdDefaultLast);
    if (first < lowest || last > highest || first > last) return fail(AnalysisError::BadBands, -1);
    const double levelOffsetDb =
        options.calibration ? options.calibration->referenceDbSpl - options.calibration->dbfsAtReference : 0.0;

    for (std::size_t p = 0; p < positions.size(); ++p) {
        const SourceRecording& rec = positions[p];
        const int index = static_cast<int>(p);
        if (!rec.source) return fail(AnalysisError::NoRecording, index);
        const double rate = rec.source->SampleRate();
        if (!(rate >= kMinSampleRate) || !std::isfinite(rate)) return fail(AnalysisError::RateTooLow, index);
        if (UpperEdgeHz(fraction, last) >= 0.95 * rate / 2.0) return fail(AnalysisError::BandAboveNyquist, index);
        const double duration = static_cast<double>(rec.source->Size()) / rate;
        for (std::size_t k = 0; k < rec.offs.size(); ++k)
            if (!(rec.offs[k] > 0.0 && rec.offs[k] < duration) || (k > 0 && !(rec.offs[k] > rec.offs[k - 1])))
                return fail(AnalysisError::BadOffs, index);
    }

    Result result;
    result.splLevels = options.calibration.has_value();
    for (std::size_t p = 0; p < positions.size(); ++p) {
        const SourceRecording& rec = positions[p];
        RecordingSource& source = *rec.source;
        const int index = static_cast<int>(p);
        const double rate = source.SampleRate();
        const std::size_t size = source.Size();
        const double duration = static_cast<double>(size) / rate;
        if (size == 0) return fail(AnalysisError::NoDecays, index);

        // The recording is read through a few times (its mean, twice its 0.1 s level, the
        // stretches about each switch-off, the pieces the bands are filtered in), never held.
        PositionResult position;
        const double mean = ScanSamples(source, position.dropouts);
        if (!std::isfinite(mean)) return fail(AnalysisError::CannotRead, index);
        SampleReader samples(source);
        const std::size_t d = EnvelopeDecimation(rate);
        const double envelopeRate = rate / static_cast<double>(d);
        std::vector<Cycle> cycles;
        {
            Broadband broadband(samples, d, mean);
            cycles = FindCycles(broadband, envelopeRate, duration, rec.offs);
        }
        if (samples.failed()) return fail(AnalysisError::CannotRead, index);
        if (cycles.empty()) return fail(AnalysisError::NoDecays, index);

        // The bands are filtered piece by piece: each piece's transform holds, after the part
        // whose envelope it gives, 1 s more of the recording (or zeros past its end) for the
        // backwards filters' ringing (it holds the slowest, the 50 Hz third-octave's, to some
        // 100 dB), so that none wraps onto the piece's start. A recording that fits one transform
        // of kWholePoints is one piece. The bands keep only their decays (EnsembleBuilder).
        const auto ring = ((static_cast<std::size_t>(rate) + d - 1) / d) * d;
        const std::size_t blocks = (size + d - 1) / d;
        std::size_t n = PowerOfTwoAtLeast(size + ring), hop = size + ring;
        if (n > kWholePoints) {
            n = kPiecePoints;
            hop = ((n - ring) / d) * d;
        }
        std::vector<std::vector<CycleWindows>> windows;
        std::vector<EnsembleBuilder> builders;
        for (int x = first; x <= last; ++x) {
            windows.push_back(UsableWindows(cycles, envelopeRate, fraction, x));
            builders.emplace_back(windows.back(), envelopeRate, FilterLeadSeconds(fraction, x), blocks);
        }
        Spectrum spectrum;
        for (std::size_t from = 0; from < size; from += hop) {
            TransformPiece(samples, from, n, spectrum);
            const std::size_t firstBlock = from / d, count = std::min(blocks, (from + hop) / d) - firstBlock;
            for (int x = first; x <= last; ++x) {
                if (windows[static_cast<std::size_t>(x - first)].empty()) continue;
                builders[static_cast<std::size_t>(x - first)].Add(
                    firstBlock, BandEnvelope(spectrum, rate, fraction, x, d, count));
            }
        }
        spectrum = Spectrum{};
        if (samples.failed()) return fail(AnalysisError::CannotRead, index);

        position.name = rec.name;
        for (const Cycle& c : cycles) position.offs.push_back(c.off);
        for (int x = first; x <= last; ++x) {
            const auto k = static_cast<std::size_t>(x - first);
            BandResult band = AnalyseBand(windows[k], builders[k], envelopeRate, fraction, x, levelOffsetDb);
            if (!position.dropouts.empty()) band.flags |= kFlagDropout;
            Complete(band, 1, 1);
            position.bands.push_back(std::move(band));
        }
        if (std::all_of(position.bands.begin(), position.bands.end(), [](const BandResult& b) { return b.decays == 0; }))
            return fail(AnalysisError::NoDecays, index);
        result.positions.push_back(std::move(position));
    }

    Result combined = CombinePositions(std::move(result.positions), result.splLevels);
    combined.calibration = options.calibration;
    return combined;
}

Result CombinePositions(std::vector<PositionResult> positions, bool splLevels)
{
    Result result;
    result.splLevels = splLevels;
    std::map<std::pair<int, int>, std::vector<const BandResult*>> byBand;
    for (const PositionResult& p : positions)
        for (const BandResult& b : p.bands) byBand[{b.fraction, b.exponent}].push_back(&b);
    int fewestDecays = std::numeric_limits<int>::max(), fewestPositions = std::numeric_limits<int>::max();
    for (const auto& [key, bands] : byBand) {
        result.bands.push_back(Combine(bands));
        fewestDecays = std::min(fewestDecays, result.bands.back().decays);
        fewestPositions = std::min(fewestPositions, result.bands.back().positions);
    }
    std::stable_sort(result.bands.begin(), result.bands.end(),
                     [](const BandResult& a, const BandResult& b) { return a.centreHz < b.centreHz; });
    if (!result.bands.empty()) result.grade = GradeOf(fewestPositions, fewestDecays);
    result.positions = std::move(positions);
    return result;
}

} // namespace reverb
