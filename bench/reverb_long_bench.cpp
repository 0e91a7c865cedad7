// The reverberation analysis of a long session against a streaming reference: MINUTES of
// interrupted noise at 48 kHz (3 s ON, 3 s OFF, an exponential decay of T = 1 s down to a
// background 60 dB below), analysed in the six octaves from 125 Hz to 4 kHz, switch-offs found.
//
// The reference is the least any analysis of the recording must do, done the plain way: every
// octave through an eighth-order Butterworth band-pass (four biquads: a fourth-order high-pass at
// the lower edge and a fourth-order low-pass at the upper, bilinear transform) streamed in blocks
// of 4096 samples, its output squared and averaged over 1 ms blocks into an envelope, which is
// kept. Its memory is the envelopes; the analysis keeps each band's decays only.
//
// Prints the wall and CPU time of each and the growth of the process's peak resident memory over
// what it held with the recording made (the recording itself, 4 bytes a sample, is the caller's).
//
//   build/bench/reverb_long_bench [MINUTES=60] [reference|analysis|both]
#include "reverb/Reverb.h"

#include <sys/resource.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr double kRate = 48000;

double PeakMiB()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_maxrss) / 1024.0;
}

double NowMiB()
{
    // The resident set now, from /proc (the peak cannot go down, so growth is taken from this).
    std::FILE* f = std::fopen("/proc/self/statm", "r");
    long pages = 0, resident = 0;
    if (f) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return static_cast<double>(resident) * 4096.0 / (1024.0 * 1024.0);
}

std::vector<float> Session(double minutes)
{
    const auto total = static_cast<std::size_t>(minutes * 60.0 * kRate);
    std::vector<float> x;
    x.reserve(total);
    std::mt19937 rng(7);
    std::normal_distribution<float> gauss(0.0f, 0.1f);
    const auto cycle = static_cast<std::size_t>(6.0 * kRate), on = static_cast<std::size_t>(3.0 * kRate);
    while (x.size() < total) {
        const std::size_t i = x.size() % cycle;
        double gain = 1.0;
        if (i >= on) {
            const double t = static_cast<double>(i - on) / kRate;
            gain = std::sqrt(std::pow(10.0, -6.0 * t) + 1e-6);
        }
        x.push_back(static_cast<float>(gauss(rng) * gain));
    }
    return x;
}

struct Biquad {
    double b0, b1, b2, a1, a2, z1 = 0.0, z2 = 0.0;
    double Run(double x)
    {
        const double y = b0 * x + z1;
        z1 = b1 * x - a1 * y + z2;
        z2 = b2 * x - a2 * y;
        return y;
    }
};

// A second-order Butterworth section of quality q at f (bilinear transform, prewarped).
Biquad Section(double f, double q, bool highPass)
{
    const double w = 2.0 * M_PI * f / kRate, c = std::cos(w), alpha = std::sin(w) / (2.0 * q), a0 = 1.0 + alpha;
    Biquad s{};
    s.b0 = s.b2 = (highPass ? (1.0 + c) : (1.0 - c)) / 2.0 / a0;
    s.b1 = (highPass ? -(1.0 + c) : (1.0 - c)) / a0;
    s.a1 = -2.0 * c / a0;
    s.a2 = (1.0 - alpha) / a0;
    return s;
}

std::size_t Reference(const std::vector<float>& x, std::vector<std::vector<float>>& envelopes)
{
    constexpr std::size_t kBlock = 4096, kPer = 48;   // 1 ms at 48 kHz
    std::vector<std::vector<Biquad>> bands;
    for (int k = -3; k <= 2; ++k) {
        const double fm = 1000.0 * std::pow(2.0, k), lo = fm / std::sqrt(2.0), hi = fm * std::sqrt(2.0);
        // Fourth-order Butterworth: sections of Q 0.5412 and 1.3066.
        bands.push_back({Section(lo, 0.5412, true), Section(lo, 1.3066, true), Section(hi, 0.5412, false),
                         Section(hi, 1.3066, false)});
    }
    envelopes.assign(bands.size(), {});
    std::vector<double> sums(bands.size(), 0.0);
    std::size_t count = 0;
    for (std::size_t from = 0; from < x.size(); from += kBlock) {
        const std::size_t to = std::min(x.size(), from + kBlock);
        for (std::size_t b = 0; b < bands.size(); ++b) {
            std::vector<Biquad>& s = bands[b];
            double sum = sums[b];
            std::size_t n = count;
            for (std::size_t i = from; i < to; ++i) {
                double y = x[i];
                for (Biquad& q : s) y = q.Run(y);
                sum += y * y;
                if (++n == kPer) {
                    envelopes[b].push_back(static_cast<float>(sum / kPer));
                    sum = 0.0;
                    n = 0;
                }
            }
            sums[b] = sum;
            if (b + 1 == bands.size()) count = n;
        }
    }
    return envelopes.front().size();
}

template <class F>
void Time(const char* what, F&& f)
{
    const double before = NowMiB();
    const auto w0 = std::chrono::steady_clock::now();
    const std::clock_t c0 = std::clock();
    f();
    const double cpu = static_cast<double>(std::clock() - c0) / CLOCKS_PER_SEC;
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - w0).count();
    std::printf("%-9s wall %7.2f s  cpu %7.2f s  peak %7.1f MiB above the recording\n", what, wall, cpu,
                PeakMiB() - before);
}

} // namespace

int main(int argc, char** argv)
{
    const double minutes = argc > 1 ? std::atof(argv[1]) : 60.0;
    const std::string which = argc > 2 ? argv[2] : "both";
    std::vector<reverb::Recording> positions(1);
    reverb::Recording& r = positions[0];
    r.sampleRate = kRate;
    r.samples = Session(minutes);
    std::printf("%.0f min at 48 kHz, six octaves; recording %.1f MiB, process %.1f MiB\n", minutes,
                static_cast<double>(r.samples.size()) * 4.0 / (1024.0 * 1024.0), NowMiB());
    // Each in a run of its own (the peak cannot be reset): the second of "both" reads the
    // first's peak when that one was higher.
    if (which == "reference" || which == "both") {
        std::vector<std::vector<float>> envelopes;
        Time("reference", [&] { Reference(r.samples, envelopes); });
    }
    if (which == "analysis" || which == "both") {
        reverb::Options options;
        std::optional<reverb::Result> result;
        Time("analysis", [&] { result = reverb::Analyze(positions, options); });
        if (!result) {
            std::fprintf(stderr, "reverb_long_bench: the analysis failed\n");
            return 1;
        }
        for (const reverb::BandResult& b : result->bands)
            std::printf("  %5s  decays %3d  EDT %.3f  T20 %.3f  T30 %.3f\n", reverb::BandLabel(1, b.exponent).c_str(), b.decays,
                        b.edtSeconds.value_or(0), b.t20Seconds.value_or(0), b.t30Seconds.value_or(0));
    }
    return 0;
}
