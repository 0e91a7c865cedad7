#include "testsupport/SyntheticRoom.h"

#include "dsp/Fft.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace testsupport {
namespace {

constexpr double kSliceStep = 0.025;        // decades per slice: twelve to an octave of 10^0.3
constexpr double kLowestSliceHz = 22.4;     // slices start at the first edge above this
constexpr double kLn1000 = 6.907755278982137;   // 60 dB of amplitude decay, in nepers

// Slice m: from 1000 * 10^(0.025 m) Hz to the next, so that band edges are slice edges.
double SliceLow(int m) { return 1000.0 * std::pow(10.0, kSliceStep * m); }
double SliceCentre(int m) { return 1000.0 * std::pow(10.0, kSliceStep * (m + 0.5)); }

int LowestSlice() { return static_cast<int>(std::ceil(std::log10(kLowestSliceHz / 1000.0) / kSliceStep)); }

double LongestT(const SyntheticRoom& room)
{
    double t = 0.0;
    for (int m = LowestSlice(); SliceLow(m) < room.sampleRate / 2; ++m) t = std::max(t, room.reverbTime(SliceCentre(m)));
    return t;
}

} // namespace

std::vector<float> RoomImpulseResponse(const SyntheticRoom& room)
{
    const double seconds = room.lengthSeconds > 0 ? room.lengthSeconds : 1.5 * LongestT(room);
    const auto length = static_cast<std::size_t>(std::ceil(seconds * room.sampleRate));
    const std::size_t n = PowerOfTwoAtLeast(length);

    std::mt19937 rng(room.seed);
    std::normal_distribution<double> gauss;
    std::vector<double> wr(n), wi(n, 0.0);
    for (double& v : wr) v = gauss(rng);
    Fft(wr.data(), wi.data(), static_cast<int>(n), 0, 0);

    std::vector<double> ir(length, 0.0), sr(n), si(n);
    const double binHz = room.sampleRate / static_cast<double>(n);
    for (int m = LowestSlice(); SliceLow(m) < room.sampleRate / 2; ++m) {
        const auto k0 = static_cast<std::size_t>(std::ceil(SliceLow(m) / binHz));
        const auto k1 = std::min(n / 2, static_cast<std::size_t>(std::ceil(SliceLow(m + 1) / binHz)));
        if (k1 <= k0) continue;
        std::fill(sr.begin(), sr.end(), 0.0);
        std::fill(si.begin(), si.end(), 0.0);
        for (std::size_t k = k0; k < k1; ++k) {
            sr[k] = wr[k];
            si[k] = wi[k];
            if (k != n / 2) {
                sr[n - k] = wr[k];
                si[n - k] = -wi[k];
            }
        }
        Fft(sr.data(), si.data(), static_cast<int>(n), 0, 1);
        const double rate = kLn1000 / room.reverbTime(SliceCentre(m)) / room.sampleRate;
        for (std::size_t i = 0; i < length; ++i) ir[i] += sr[i] * std::exp(-rate * static_cast<double>(i));
    }
    // Scaled to unit energy, so that white noise through it keeps its mean square.
    double energy = 0.0;
    for (const double v : ir) energy += v * v;
    const double gain = std::sqrt(1.0 / std::max(energy, 1e-300));
    std::vector<float> out(length);
    for (std::size_t i = 0; i < length; ++i) out[i] = static_cast<float>(ir[i] * gain);
    return out;
}

double TrueDecayTime(const SyntheticRoom& room, double centreHz, int fraction, double fromDb, double toDb)
{
    // The band's slices: 12 (octave) or 4 (third-octave) whole slices around the centre.
    const int perBand = fraction == 1 ? 12 : 4;
    const int centreIndex = static_cast<int>(std::lround(std::log10(centreHz / 1000.0) / kSliceStep));
    std::vector<double> weight, rate;
    for (int i = 0; i < perBand; ++i) {
        // Slice centres sit half a slice off the band centre's grid point for an even count.
        const double m = centreIndex - perBand / 2.0 + 0.5 + i;
        const double centre = 1000.0 * std::pow(10.0, kSliceStep * m);
        const double t = room.reverbTime(centre);
        const double width = centre * (std::pow(10.0, kSliceStep / 2) - std::pow(10.0, -kSliceStep / 2));
        weight.push_back(width * t);   // energy of the slice's response: width x integral of exp(-13.8 t / T)
        rate.push_back(2.0 * kLn1000 / t);
    }
    double total = 0.0;
    for (const double w : weight) total += w;
    const auto levelDb = [&](double t) {
        double e = 0.0;
        for (std::size_t k = 0; k < weight.size(); ++k) e += weight[k] * std::exp(-rate[k] * t);
        return 10.0 * std::log10(e / total);
    };
    // Where the curve crosses the two levels (it falls monotonically), then the least-squares line
    // through a fine grid between them.
    const auto crossing = [&](double db) {
        double lo = 0.0, hi = 1.0;
        while (levelDb(hi) > db) hi *= 2.0;
        for (int i = 0; i < 200; ++i) {
            const double mid = 0.5 * (lo + hi);
            (levelDb(mid) > db ? lo : hi) = mid;
        }
        return 0.5 * (lo + hi);
    };
    const double t0 = fromDb >= 0.0 ? 0.0 : crossing(fromDb), t1 = crossing(toDb);
    constexpr int kPoints = 4001;
    double st = 0, sl = 0, stt = 0, stl = 0;
    for (int i = 0; i < kPoints; ++i) {
        const double t = t0 + (t1 - t0) * i / (kPoints - 1);
        const double l = levelDb(t);
        st += t;
        sl += l;
        stt += t * t;
        stl += t * l;
    }
    const double slope = (kPoints * stl - st * sl) / (kPoints * stt - st * st);
    return -60.0 / slope;
}

std::vector<float> ConvolveWithRoom(const std::vector<float>& x, const std::vector<float>& h)
{
    if (x.empty() || h.empty()) return {};
    const std::size_t length = x.size() + h.size() - 1;
    const std::size_t n = PowerOfTwoAtLeast(length);
    // Both real signals in one complex transform: x in the real part, h in the imaginary part.
    std::vector<double> re(n, 0.0), im(n, 0.0);
    std::copy(x.begin(), x.end(), re.begin());
    std::copy(h.begin(), h.end(), im.begin());
    Fft(re.data(), im.data(), static_cast<int>(n), 0, 0);
    std::vector<double> yr(n), yi(n);
    for (std::size_t k = 0; k < n; ++k) {
        const std::size_t nk = (n - k) % n;
        // X = (Z[k] + conj Z[n-k]) / 2, H = (Z[k] - conj Z[n-k]) / 2i
        const double xr = 0.5 * (re[k] + re[nk]), xi = 0.5 * (im[k] - im[nk]);
        const double hr = 0.5 * (im[k] + im[nk]), hi = -0.5 * (re[k] - re[nk]);
        yr[k] = xr * hr - xi * hi;
        yi[k] = xr * hi + xi * hr;
    }
    Fft(yr.data(), yi.data(), static_cast<int>(n), 0, 1);
    std::vector<float> y(length);
    for (std::size_t i = 0; i < length; ++i) y[i] = static_cast<float>(yr[i]);
    return y;
}

Excitation MakeInterruptedNoise(const InterruptedNoise& noise)
{
    std::mt19937 rng(noise.seed);
    std::normal_distribution<double> gauss;
    // One long noise, 4 s or twice an ON phase, band-limited when asked.
    const auto noiseLength = PowerOfTwoAtLeast(static_cast<std::size_t>(std::max(4.0, 2.0 * noise.onSeconds) * noise.sampleRate));
    std::vector<double> re(noiseLength), im(noiseLength, 0.0);
    for (double& v : re) v = gauss(rng);
    if (noise.highHz > 0) {
        Fft(re.data(), im.data(), static_cast<int>(noiseLength), 0, 0);
        for (std::size_t k = 0; k < noiseLength; ++k) {
            const double hz = std::min(k, noiseLength - k) * noise.sampleRate / static_cast<double>(noiseLength);
            if (hz < noise.lowHz || hz > noise.highHz) re[k] = im[k] = 0.0;
        }
        Fft(re.data(), im.data(), static_cast<int>(noiseLength), 0, 1);
    }
    double ms = 0.0;
    for (const double v : re) ms += v * v;
    const double gain = noise.rms / std::sqrt(ms / static_cast<double>(noiseLength));

    Excitation out;
    const auto lead = static_cast<std::size_t>(std::lround(noise.leadSeconds * noise.sampleRate));
    const auto on = static_cast<std::size_t>(std::lround(noise.onSeconds * noise.sampleRate));
    const auto off = static_cast<std::size_t>(std::lround(noise.offSeconds * noise.sampleRate));
    out.samples.assign(lead + static_cast<std::size_t>(noise.cycles) * (on + off), 0.0f);
    std::uniform_int_distribution<std::size_t> start(0, noiseLength - 1);
    for (int c = 0; c < noise.cycles; ++c) {
        const std::size_t begin = lead + static_cast<std::size_t>(c) * (on + off);
        const std::size_t from = start(rng);
        for (std::size_t i = 0; i < on; ++i) out.samples[begin + i] = static_cast<float>(gain * re[(from + i) % noiseLength]);
        out.offs.push_back(static_cast<double>(begin + on) / noise.sampleRate);
    }
    return out;
}

double MeanSquare(const std::vector<float>& x, std::size_t from, std::size_t to)
{
    to = std::min(to, x.size());
    double sum = 0.0;
    for (std::size_t i = from; i < to; ++i) sum += static_cast<double>(x[i]) * x[i];
    return to > from ? sum / static_cast<double>(to - from) : 0.0;
}

void AddWhiteNoise(std::vector<float>& x, double rms, unsigned seed)
{
    std::mt19937 rng(seed);
    std::normal_distribution<double> gauss(0.0, rms);
    for (float& v : x) v = static_cast<float>(v + gauss(rng));
}

} // namespace testsupport
