#include "testsupport/ImageSourceRoom.h"

#include "dsp/Fft.h"

#include <algorithm>
#include <cstdint>
#include <cmath>
#include <random>

namespace testsupport {
namespace {

constexpr double kSoundSpeed = 343.0;   // m/s

// The octaves the walls' factor is chosen for, 31.5 Hz .. 16 kHz, split at their nominal edges.
constexpr int kFirstOctave = -5, kLastOctave = 4;
double OctaveCentre(int x) { return 1000.0 * std::pow(10.0, 0.3 * x); }
double OctaveLowEdge(int x) { return OctaveCentre(x) * std::pow(10.0, -0.15); }

// The pressure reflection factor of the walls that gives T by Eyring's formula,
// T = 0.161 V / (-S ln(1 - alpha)), alpha = 1 - beta^2.
double ReflectionFactor(const ImageSourceRoom& room, double t)
{
    const double v = room.size[0] * room.size[1] * room.size[2];
    const double s = 2.0 * (room.size[0] * room.size[1] + room.size[0] * room.size[2] + room.size[1] * room.size[2]);
    return std::sqrt(std::exp(-0.161 * v / (s * t)));
}

} // namespace

std::vector<float> ImageSourceResponse(const ImageSourceRoom& room)
{
    double longest = 0.0;
    for (int x = kFirstOctave; x <= kLastOctave; ++x) longest = std::max(longest, room.reverbTime(OctaveCentre(x)));
    const double seconds = room.lengthSeconds > 0.0 ? room.lengthSeconds : 1.3 * longest;
    const auto length = static_cast<std::size_t>(std::ceil(seconds * room.sampleRate));
    const double direct = std::hypot(room.source[0] - room.microphone[0], room.source[1] - room.microphone[1],
                                     room.source[2] - room.microphone[2]);
    const double reach = direct + seconds * kSoundSpeed;

    // One response per octave, each with its walls' factor; then each kept in its octave only.
    const int octaves = kLastOctave - kFirstOctave + 1;
    std::vector<double> beta(static_cast<std::size_t>(octaves));
    for (int b = 0; b < octaves; ++b) beta[static_cast<std::size_t>(b)] = ReflectionFactor(room, room.reverbTime(OctaveCentre(kFirstOctave + b)));
    // beta^k for every reflection count an image within reach can have, in eighths of one (the
    // count mixes the walls met with the path's length over the mean free path).
    int maxOrder = 0;
    for (const double l : room.size) maxOrder += 2 * static_cast<int>(std::ceil(reach / (2.0 * l))) + 2;
    const double volume = room.size[0] * room.size[1] * room.size[2];
    const double surface = 2.0 * (room.size[0] * room.size[1] + room.size[0] * room.size[2] + room.size[1] * room.size[2]);
    const double freePath = 4.0 * volume / surface;
    maxOrder = std::max(maxOrder, static_cast<int>(std::ceil(reach / freePath)) + 1);
    constexpr int kSteps = 8;
    std::vector<std::vector<double>> power(static_cast<std::size_t>(octaves), std::vector<double>(static_cast<std::size_t>(kSteps * maxOrder) + 1));
    for (int b = 0; b < octaves; ++b)
        for (int k = 0; k <= kSteps * maxOrder; ++k)
            power[static_cast<std::size_t>(b)][static_cast<std::size_t>(k)] = std::pow(beta[static_cast<std::size_t>(b)], static_cast<double>(k) / kSteps);
    std::vector<std::vector<double>> ir(static_cast<std::size_t>(octaves), std::vector<double>(length, 0.0));

    // Image (l, u) on an axis: coordinate (1 - 2u) s + 2 l L, reflections |l - u| + |l|.
    const auto axis = [&](int a, int l, int u, double& offset, int& reflections) {
        offset = (1 - 2 * u) * room.source[a] + 2.0 * l * room.size[a] - room.microphone[a];
        reflections = std::abs(l - u) + std::abs(l);
    };
    std::uint32_t state = room.seed * 2654435761u + 1u;
    const auto mix = [&state] {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    };
    int reachIndex[3];
    for (int a = 0; a < 3; ++a) reachIndex[a] = static_cast<int>(std::ceil(reach / (2.0 * room.size[a]))) + 1;
    for (int lx = -reachIndex[0]; lx <= reachIndex[0]; ++lx)
        for (int ux = 0; ux <= 1; ++ux) {
            double dx;
            int kx;
            axis(0, lx, ux, dx, kx);
            if (std::abs(dx) > reach) continue;
            for (int ly = -reachIndex[1]; ly <= reachIndex[1]; ++ly)
                for (int uy = 0; uy <= 1; ++uy) {
                    double dy;
                    int ky;
                    axis(1, ly, uy, dy, ky);
                    if (dx * dx + dy * dy > reach * reach) continue;
                    for (int lz = -reachIndex[2]; lz <= reachIndex[2]; ++lz)
                        for (int uz = 0; uz <= 1; ++uz) {
                            double dz;
                            int kz;
                            axis(2, lz, uz, dz, kz);
                            const double r = std::sqrt(dx * dx + dy * dy + dz * dz);
                            const auto i = static_cast<std::size_t>(std::lround((r - direct) / kSoundSpeed * room.sampleRate));
                            if (i >= length) continue;
                            const double walls = kx + ky + kz;
                            const auto k = static_cast<std::size_t>(std::lround(
                                kSteps * ((1.0 - room.scattering) * walls + room.scattering * r / freePath)));
                            // Every reflected image with a sign of its own: the rough walls' phase,
                            // without which the train of like impulses would pile its energy up at
                            // the lowest frequencies.
                            const double sign = r == direct || (mix() & 1u) ? 1.0 : -1.0;
                            for (std::size_t b = 0; b < ir.size(); ++b) ir[b][i] += sign * power[b][k] / r;
                        }
                }
        }

    // Each octave's response kept within its octave's edges (the highest up to half the rate):
    // together they cover the spectrum once from the lowest octave's lower edge.
    const std::size_t n = PowerOfTwoAtLeast(2 * length);
    std::vector<double> out(length, 0.0), re(n), im(n);
    const double binHz = room.sampleRate / static_cast<double>(n);
    for (int b = 0; b < octaves; ++b) {
        const double lo = OctaveLowEdge(kFirstOctave + b);
        const double hi = b + 1 == octaves ? room.sampleRate : OctaveLowEdge(kFirstOctave + b + 1);
        if (lo >= room.sampleRate / 2) break;
        std::fill(re.begin(), re.end(), 0.0);
        std::fill(im.begin(), im.end(), 0.0);
        std::copy(ir[static_cast<std::size_t>(b)].begin(), ir[static_cast<std::size_t>(b)].end(), re.begin());
        Fft(re.data(), im.data(), static_cast<int>(n), 0, 0);
        for (std::size_t k = 0; k < n; ++k) {
            const double hz = static_cast<double>(std::min(k, n - k)) * binHz;
            if (hz < lo || hz >= hi) re[k] = im[k] = 0.0;
        }
        Fft(re.data(), im.data(), static_cast<int>(n), 0, 1);
        for (std::size_t i = 0; i < length; ++i) out[i] += re[i];
    }

    double energy = 0.0;
    for (const double v : out) energy += v * v;
    if (room.coupledLevelDb > -200.0 && room.coupledT > 0.0) {
        // The coupled volume's tail: white noise decaying with coupledT, of the given total energy.
        std::mt19937 rng(room.seed);
        std::normal_distribution<double> gauss;
        const double rate = 6.907755278982137 / room.coupledT / room.sampleRate;
        std::vector<double> tail(length);
        double tailEnergy = 0.0;
        for (std::size_t i = 0; i < length; ++i) {
            tail[i] = gauss(rng) * std::exp(-rate * static_cast<double>(i));
            tailEnergy += tail[i] * tail[i];
        }
        const double gain = std::sqrt(energy * std::pow(10.0, room.coupledLevelDb / 10.0) / tailEnergy);
        for (std::size_t i = 0; i < length; ++i) out[i] += gain * tail[i];
        energy = 0.0;
        for (const double v : out) energy += v * v;
    }
    std::vector<float> h(length);
    for (std::size_t i = 0; i < length; ++i) h[i] = static_cast<float>(out[i] / std::sqrt(energy));
    return h;
}

double SchroederDecayTime(const std::vector<float>& h, double sampleRate, double centreHz, int fraction,
                          double fromDb, double toDb)
{
    // The band-pass: a fourth-order Butterworth's magnitude, -3 dB at the nominal edges,
    // |H|^2 = 1 / (1 + x^8), x = (f / fm - fm / f) / (edge - 1 / edge), applied in zero phase
    // with the response set 0.25 s into a buffer so that the filter's spread before it does not
    // wrap round.
    const double edge = std::pow(10.0, fraction == 1 ? 0.15 : 0.05);
    const double span = edge - 1.0 / edge;
    const auto lead = static_cast<std::size_t>(0.25 * sampleRate);
    const std::size_t n = PowerOfTwoAtLeast(h.size() + 2 * lead);
    std::vector<double> re(n, 0.0), im(n, 0.0);
    std::copy(h.begin(), h.end(), re.begin() + static_cast<std::ptrdiff_t>(lead));
    Fft(re.data(), im.data(), static_cast<int>(n), 0, 0);
    for (std::size_t k = 0; k < n; ++k) {
        const double hz = static_cast<double>(std::min(k, n - k)) * sampleRate / static_cast<double>(n);
        double gain = 0.0;
        if (hz > 0.0) {
            const double x = (hz / centreHz - centreHz / hz) / span;
            gain = 1.0 / std::sqrt(1.0 + std::pow(x, 8));
        }
        re[k] *= gain;
        im[k] *= gain;
    }
    Fft(re.data(), im.data(), static_cast<int>(n), 0, 1);
    // Backwards integration; level re the whole energy (the part before t = 0 is the filter's).
    std::vector<double> curve(n);
    double sum = 0.0;
    for (std::size_t i = n; i-- > 0;) curve[i] = (sum += re[i] * re[i]);
    const double total = curve[0];
    std::vector<double> levelDb(n);
    for (std::size_t i = 0; i < n; ++i) levelDb[i] = 10.0 * std::log10(std::max(curve[i] / total, 1e-300));
    std::size_t a = lead;
    while (a < n && levelDb[a] > fromDb) ++a;
    std::size_t b = a;
    while (b < n && levelDb[b] > toDb) ++b;
    double st = 0, sl = 0, stt = 0, stl = 0;
    const double count = static_cast<double>(b - a + 1);
    for (std::size_t i = a; i <= b && i < n; ++i) {
        const double t = static_cast<double>(i) / sampleRate;
        st += t;
        sl += levelDb[i];
        stt += t * t;
        stl += t * levelDb[i];
    }
    const double slope = (count * stl - st * sl) / (count * stt - st * st);
    return -60.0 / slope;
}

} // namespace testsupport
