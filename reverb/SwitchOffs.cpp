#include "reverb/SwitchOffs.h"

#include "dsp/Fft.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <tuple>

namespace reverb {
namespace {

// Energies of blocks [base, base + e.size()) of the envelope.
struct Stretch {
    std::vector<double> e;
    std::size_t base = 0;
    double operator[](std::size_t k) const { return e[k - base]; }
};

} // namespace

double OctaveShare(const ReadSamples& read, std::size_t size, double sampleRate,
                   const std::vector<std::pair<double, double>>& plateaus)
{
    // At most 2^13 points: buffers of 64 KiB, below the C library's threshold for mapping memory
    // of its own. Freeing a mapped one raises that threshold for the rest of the process, and the
    // band filtering of a long recording that followed ran 5 % slower.
    std::size_t n = std::size_t{1} << 10;
    double shortest = std::numeric_limits<double>::infinity();
    for (const auto& [from, to] : plateaus) shortest = std::min(shortest, to - from);
    while (n < (std::size_t{1} << 13) && static_cast<double>(2 * n) <= shortest * sampleRate) n *= 2;
    if (!(static_cast<double>(n) <= shortest * sampleRate)) return 0.0;
    std::vector<double> power(n / 2 + 1, 0.0), re(n), im(n);
    int used = 0;
    for (const auto& [from, to] : plateaus) {
        if (used == 8) break;
        const auto start = static_cast<std::size_t>(std::max(0.0, 0.5 * (from + to) * sampleRate - 0.5 * static_cast<double>(n)));
        if (start + n > size) break;
        read(start, n, re.data());
        for (std::size_t k = 0; k < n; ++k) re[k] *= 0.5 - 0.5 * std::cos(2.0 * M_PI * static_cast<double>(k) / static_cast<double>(n));
        std::fill(im.begin(), im.end(), 0.0);
        Fft(re.data(), im.data(), static_cast<int>(n), 0, 0);
        for (std::size_t k = 1; k <= n / 2; ++k) power[k] += re[k] * re[k] + im[k] * im[k];
        ++used;
    }
    double total = 0.0;
    for (std::size_t k = 1; k <= n / 2; ++k) total += power[k];
    if (!(total > 0.0)) return 0.0;
    // The octave [k, 2k] with most of the energy, by a running sum.
    double inOctave = 0.0, best = 0.0;
    std::size_t high = 0;
    for (std::size_t low = 1; low <= n / 2; ++low) {
        while (high < std::min(2 * low, n / 2)) inOctave += power[++high];
        best = std::max(best, inOctave);
        inOctave -= power[low];
    }
    return best / total;
}

void RefineBandOffs(const ReadEnergies& read, std::size_t blocks, double rate, const std::vector<double>& onStarts,
                    const std::vector<double>& nextOns, const std::vector<double>& coarse, std::vector<double>& offs,
                    std::vector<double>& sigmas)
{
    const std::size_t cycles = offs.size();
    sigmas.assign(cycles, 0.0);
    if (cycles == 0) return;
    const auto block = [&](double t) { return static_cast<std::size_t>(std::clamp(t * rate - 0.5, 0.0, static_cast<double>(blocks))); };
    const auto time = [&](std::size_t i) { return (static_cast<double>(i) + 0.5) / rate; };
    struct Decay {
        Stretch e;             // from the plateau's middle to the next ON phase
        double onStart = 0.0, nextOn = 0.0;
        double from = 0.0, to = 0.0;   // the window fitted, s
    };
    std::vector<Decay> decays(cycles);
    double plateauSum = 0.0, plateauSeconds = 0.0, background = 0.0;
    // How many independent energies a second the noise gives, from how its 20 ms means scatter
    // about each plateau's mean: B for noise of bandwidth B above 50 Hz, and without bound for a
    // tone, whose switch-off the decay fixes exactly.
    const std::size_t width = std::max<std::size_t>(1, static_cast<std::size_t>(0.02 * rate));
    double squares = 0.0;
    std::size_t means = 0;
    for (std::size_t k = 0; k < cycles; ++k) {
        Decay& d = decays[k];
        d.onStart = onStarts[k];
        d.nextOn = nextOns[k];
        const double length = offs[k] - d.onStart;
        std::tie(d.e.base, d.e.e) = read(block(d.onStart + 0.25 * length), block(d.nextOn));
        const auto limits = [&](double fromS, double toS) {
            return std::pair<std::size_t, std::size_t>(std::max(block(fromS), d.e.base),
                                                       std::max(block(fromS), std::min(block(toS), d.e.base + d.e.e.size())));
        };
        const auto [a, b] = limits(d.onStart + 0.25 * length, offs[k] - 0.02);
        double sum = 0.0;
        for (std::size_t i = a; i < b; ++i) sum += d.e[i];
        plateauSum += sum;
        plateauSeconds += static_cast<double>(b - a) / rate;
        if (b > a && sum > 0.0) {
            const double own = sum / static_cast<double>(b - a);
            for (std::size_t i = a; i + width <= b; i += width) {
                double part = 0.0;
                for (std::size_t j = i; j < i + width; ++j) part += d.e[j];
                const double deviation = part / static_cast<double>(width) / own - 1.0;
                squares += deviation * deviation;
                ++means;
            }
        }
        const auto [c, e] = limits(offs[k] + 0.75 * (d.nextOn - offs[k]), d.nextOn - 0.02);
        double tail = 0.0;
        for (std::size_t i = c; i < e; ++i) tail += d.e[i];
        background += e > c ? tail / static_cast<double>(e - c) : 0.0;
        // Only the stretch the windows can reach is kept: from half a second before the switch-off.
        const std::size_t keep = std::clamp(block(offs[k] - 0.5), d.e.base, d.e.base + d.e.e.size());
        d.e.e.erase(d.e.e.begin(), d.e.e.begin() + static_cast<std::ptrdiff_t>(keep - d.e.base));
        d.e.base = keep;
    }
    if (!(plateauSeconds > 0.0)) return;
    const double plateauTotal = plateauSum / (plateauSeconds * rate);
    const double independentPerSecond = means > 1 && squares > 0.0
        ? 1.0 / (static_cast<double>(width) / rate * squares / static_cast<double>(means - 1))
        : std::numeric_limits<double>::infinity();
    background /= static_cast<double>(cycles);
    const double plateau = plateauTotal - background;   // the noise's own level over the background
    if (!(plateau > 0.0)) return;
    const double contrastDb = background > 0.0 ? 10.0 * std::log10(plateau / background) : std::numeric_limits<double>::infinity();
    const double rangeDb = std::min(20.0, contrastDb - 10.0);
    if (rangeDb < 6.0) return;

    // The best t0 of one window for tau, over [lo, hi]: the cost at every point of a fine grid from
    // sums over the window, which make each point's cost a few operations.
    // A window too short for a search keeps `keep`.
    const auto bestT0 = [&](const Decay& d, double tau, double lo, double hi, double keep) {
        const std::size_t a = std::max(block(d.from), d.e.base), b = std::min(block(d.to), d.e.base + d.e.e.size());
        if (b <= a + 4 || !(hi >= lo)) return std::pair<double, double>(keep, 0.0);
        const std::size_t count = b - a;
        // Prefix sums of y, t and y exp((t - tRef) / tau).
        const double tRef = time(a);
        std::vector<double> sy(count + 1, 0.0), st(count + 1, 0.0), sx(count + 1, 0.0);
        for (std::size_t i = 0; i < count; ++i) {
            const double t = time(a + i), y = (d.e[a + i] - background) / plateau;
            sy[i + 1] = sy[i] + y;
            st[i + 1] = st[i] + t;
            sx[i + 1] = sx[i] + y * std::exp((t - tRef) / tau);
        }
        double best = std::numeric_limits<double>::infinity(), at = keep;
        const double step = 0.25 / rate;
        for (double t0 = lo; t0 <= hi; t0 += step) {
            // Points from j on lie after t0.
            const double x = t0 * rate - 0.5;
            const std::size_t j = std::clamp<std::size_t>(x <= static_cast<double>(a) ? 0 : static_cast<std::size_t>(std::ceil(x)) - a, 0, count);
            const double after = static_cast<double>(count - j);
            const double cost = sy[j] - ((st[count] - st[j]) - t0 * after) / tau + (sx[count] - sx[j]) * std::exp((tRef - t0) / tau);
            if (cost < best) best = cost, at = t0;
        }
        return std::pair<double, double>(at, best);
    };
    const double span = 0.3;   // s of plateau before the switch-off in each window
    double searchRange = 0.15;
    // Each round fixes the windows from the last round's values, then finds the tau whose best
    // instants (each window's own) are likeliest: the instants and tau together, since a late
    // instant and a short tau explain the same top of a decay, and taken in turn the two crept
    // along that valley a little a round. The first round's windows end where the 0.1 s level
    // crossed 10 dB down (as no tau is known yet: a fade of band noise makes any shorter level
    // cross early), and its tau is sought from 3 ms to 3 s.
    const double g = 0.5 * (std::sqrt(5.0) - 1.0);
    double tau = 0.0;
    for (int round = 0; round < 4; ++round) {
        const double decaySeconds = rangeDb / (10.0 * std::log10(std::exp(1.0))) * tau;
        for (std::size_t k = 0; k < cycles; ++k) {
            Decay& d = decays[k];
            d.from = std::max(offs[k] - span, d.onStart + 0.5 * (offs[k] - d.onStart));
            d.to = std::min(round == 0 ? std::max(coarse[k], offs[k]) + 0.05 : offs[k] + decaySeconds, d.nextOn - 0.02);
        }
        const std::vector<double> starts = offs;
        const auto profile = [&](double logTau, bool keep) {
            double c = 0.0;
            for (std::size_t k = 0; k < cycles; ++k) {
                const Decay& d = decays[k];
                const auto [at, cost] = bestT0(d, std::exp(logTau), std::max(d.from + 0.01, starts[k] - searchRange),
                                               std::min(d.to - 0.01, starts[k] + searchRange), starts[k]);
                c += cost;
                if (keep) offs[k] = at;
            }
            return c;
        };
        double lo = 0.0, hi = 0.0;
        if (round == 0) {
            // A grid of ln tau, then the bracket about its best point.
            constexpr int kSteps = 28;
            const double first = std::log(0.003), last = std::log(3.0), step = (last - first) / kSteps;
            double best = std::numeric_limits<double>::infinity();
            int at = 0;
            for (int i = 0; i <= kSteps; ++i) {
                const double c = profile(first + step * i, false);
                if (c < best) best = c, at = i;
            }
            lo = first + step * std::max(0, at - 1), hi = first + step * std::min(kSteps, at + 1);
        } else {
            lo = std::log(tau) - 0.3, hi = std::log(tau) + 0.3;
        }
        double x1 = hi - g * (hi - lo), x2 = lo + g * (hi - lo), c1 = profile(x1, false), c2 = profile(x2, false);
        while (hi - lo > 2e-3) {
            if (c1 < c2) hi = x2, x2 = x1, c2 = c1, x1 = hi - g * (hi - lo), c1 = profile(x1, false);
            else lo = x1, x1 = x2, c1 = c2, x2 = lo + g * (hi - lo), c2 = profile(x2, false);
        }
        tau = std::exp(0.5 * (lo + hi));
        profile(std::log(tau), true);
        searchRange = std::max(0.03, 0.5 * searchRange);
    }
    const double decaySeconds = rangeDb / (10.0 * std::log10(std::exp(1.0))) * tau;
    for (std::size_t k = 0; k < cycles; ++k) {
        const double length = std::min(decaySeconds, decays[k].nextOn - 0.02 - offs[k]);
        sigmas[k] = tau * std::sqrt(1.0 / (independentPerSecond * std::max(length, tau)) + 1.0 / (independentPerSecond * plateauSeconds));
    }
}

} // namespace reverb
