#include "testsupport/SyntheticRoom.h"

#include "dsp/Fft.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace testsupport {

namespace {

constexpr double kLn1e6 = 13.815510557964274; // 60 dB in energy, ln(10^6)

// Slice k spans 1000 * 2^(k/12) .. 1000 * 2^((k+1)/12) Hz, so every octave and third-octave
// edge of base two is a slice edge. The lowest slice reaches down to 0 Hz, the highest up to
// the Nyquist frequency.
constexpr int kLowestSlice = -72; // 15.6 Hz
double SliceEdge(int k)
{
    return 1000.0 * std::pow(2.0, k / 12.0);
}
double SliceCentre(int k)
{
    return 1000.0 * std::pow(2.0, (k + 0.5) / 12.0);
}
int HighestSlice(double sampleRate)
{
    int k = kLowestSlice;
    while (SliceEdge(k + 1) < sampleRate / 2) ++k;
    return k;
}
double SliceLow(int k)
{
    return k == kLowestSlice ? 0.0 : SliceEdge(k);
}
double SliceHigh(int k, double sampleRate)
{
    return k == HighestSlice(sampleRate) ? sampleRate / 2 : SliceEdge(k + 1);
}

int Log2Ceil(std::size_t n)
{
    int l = 1;
    while ((std::size_t{1} << l) < n) ++l;
    return l;
}

} // namespace

std::vector<float> RoomImpulseResponse(const SyntheticRoom& room)
{
    const double rate = room.sampleRate;
    const int top = HighestSlice(rate);
    double longest = 0;
    for (int k = kLowestSlice; k <= top; ++k) longest = std::max(longest, room.reverbTime(SliceCentre(k)));
    const double seconds = room.lengthSeconds > 0 ? room.lengthSeconds : 1.5 * longest; // 90 dB
    const std::size_t length = static_cast<std::size_t>(std::ceil(seconds * rate));
    const int log2 = Log2Ceil(length);
    const std::size_t n = std::size_t{1} << log2;

    std::mt19937 generator(room.seed);
    std::normal_distribution<double> normal;
    std::vector<double> noiseRe(n, 0.0), noiseIm(n, 0.0);
    for (std::size_t i = 0; i < length; ++i) noiseRe[i] = normal(generator);
    Fft(noiseRe.data(), noiseIm.data(), static_cast<int>(n), log2, 0);

    std::vector<double> h(length, 0.0), re(n), im(n);
    for (int k = kLowestSlice; k <= top; ++k) {
        std::fill(re.begin(), re.end(), 0.0);
        std::fill(im.begin(), im.end(), 0.0);
        const auto first = static_cast<std::size_t>(std::ceil(SliceLow(k) * n / rate));
        const auto last = std::min(n / 2, static_cast<std::size_t>(std::ceil(SliceHigh(k, rate) * n / rate)));
        for (std::size_t b = first; b < last + (k == top ? 1 : 0) && b <= n / 2; ++b) {
            re[b] = noiseRe[b];
            im[b] = noiseIm[b];
            if (b != 0 && b != n / 2) {
                re[n - b] = noiseRe[n - b];
                im[n - b] = noiseIm[n - b];
            }
        }
        Fft(re.data(), im.data(), static_cast<int>(n), log2, 1);
        const double t60 = room.reverbTime(SliceCentre(k));
        const double perSample = std::exp(-0.5 * kLn1e6 / (t60 * rate)); // amplitude: half the energy rate
        double gain = 1.0;
        for (std::size_t i = 0; i < length; ++i, gain *= perSample) h[i] += re[i] * gain;
    }
    double energy = 0;
    for (double v : h) energy += v * v;
    const double scale = energy > 0 ? 1.0 / std::sqrt(energy) : 0.0;
    std::vector<float> out(length);
    for (std::size_t i = 0; i < length; ++i) out[i] = static_cast<float>(h[i] * scale);
    return out;
}

double TrueDecayTime(const SyntheticRoom& room, double centreHz, int fraction, double fromDb, double toDb)
{
    const double half = std::pow(2.0, 1.0 / (2.0 * fraction));
    const double low = centreHz / half, high = centreHz * half;
    // Expected band energy at t: sum of w_k exp(-kLn1e6 t / T_k), w_k the slice's bandwidth in
    // the band (white noise has equal energy per hertz). Its backward integral from t to
    // infinity is sum of w_k T_k / kLn1e6 exp(-kLn1e6 t / T_k).
    std::vector<std::pair<double, double>> terms; // weight x T / ln 1e6, T
    const int top = HighestSlice(room.sampleRate);
    double longest = 0;
    for (int k = kLowestSlice; k <= top; ++k) {
        const double w = std::min(high, SliceHigh(k, room.sampleRate)) - std::max(low, SliceLow(k));
        if (w <= 0) continue;
        const double t60 = room.reverbTime(SliceCentre(k));
        terms.emplace_back(w * t60 / kLn1e6, t60);
        longest = std::max(longest, t60);
    }
    auto levelDb = [&](double t) {
        double s = 0;
        for (const auto& [a, t60] : terms) s += a * std::exp(-kLn1e6 * t / t60);
        return 10.0 * std::log10(s);
    };
    const double top0 = levelDb(0.0);
    double st = 0, sy = 0, stt = 0, sty = 0, m = 0;
    const double dt = longest / 20000.0;
    for (double t = 0; t < 3.0 * longest; t += dt) {
        const double y = levelDb(t) - top0;
        if (y > fromDb) continue;
        if (y < toDb) break;
        st += t; sy += y; stt += t * t; sty += t * y; m += 1;
    }
    const double slope = (sty - st * sy / m) / (stt - st * st / m);
    return -60.0 / slope;
}

std::vector<float> ConvolveWithRoom(const std::vector<float>& x, const std::vector<float>& h)
{
    if (x.empty() || h.empty()) return {};
    const std::size_t length = x.size() + h.size() - 1;
    const int log2 = Log2Ceil(length);
    const std::size_t n = std::size_t{1} << log2;
    // Both real inputs in one complex transform: z = x + i h, then X and H from its symmetry.
    std::vector<double> re(n, 0.0), im(n, 0.0);
    std::copy(x.begin(), x.end(), re.begin());
    std::copy(h.begin(), h.end(), im.begin());
    Fft(re.data(), im.data(), static_cast<int>(n), log2, 0);
    std::vector<double> pr(n), pi(n);
    for (std::size_t k = 0; k < n; ++k) {
        const std::size_t j = (n - k) % n;
        const double xr = 0.5 * (re[k] + re[j]), xi = 0.5 * (im[k] - im[j]);
        const double hr = 0.5 * (im[k] + im[j]), hi = -0.5 * (re[k] - re[j]);
        pr[k] = xr * hr - xi * hi;
        pi[k] = xr * hi + xi * hr;
    }
    Fft(pr.data(), pi.data(), static_cast<int>(n), log2, 1);
    std::vector<float> out(length);
    for (std::size_t i = 0; i < length; ++i) out[i] = static_cast<float>(pr[i]);
    return out;
}

} // namespace testsupport
