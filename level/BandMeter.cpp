#include "level/BandMeter.h"

#include "reverb/Reverb.h"

#include <cmath>
#include <complex>
#include <limits>

namespace level {

namespace {

double Db(double meanSquare)
{
    return meanSquare > 0 ? reverb::DbfsOfMeanSquare(meanSquare) : -std::numeric_limits<double>::infinity();
}

// IEC 61672-1:2013, 5.8.1: the time constants of F and S, seconds.
constexpr double kFastSeconds = 0.125, kSlowSeconds = 1.0;

} // namespace

BandMeter::Band BandMeter::Design(double sampleRate, int fraction, int exponent)
{
    // The analog band-pass of the analysis: the Butterworth prototype of order 4 under
    // s -> (s^2 + w0^2) / (s B), with w0^2 = w1 w2 and B = w2 - w1 at the pre-warped edges
    // w = 2 fs tan(pi f / fs), so that the digital filter is -3 dB at the band's own edges.
    const double k = 2.0 * sampleRate;
    const double w1 = k * std::tan(M_PI * reverb::LowerEdgeHz(fraction, exponent) / sampleRate);
    const double w2 = k * std::tan(M_PI * reverb::UpperEdgeHz(fraction, exponent) / sampleRate);
    const double w0 = std::sqrt(w1 * w2), bw = w2 - w1;
    Band band;
    int n = 0;
    // The prototype's poles in the upper half-plane, e^(j pi (2i + 5) / 8) for i = 0, 1; each
    // gives two band-pass poles, and their conjugates come from its conjugate.
    for (int i = 0; i < 2; ++i) {
        const std::complex<double> p = std::polar(1.0, M_PI * (2.0 * i + 5.0) / 8.0);
        const std::complex<double> root = std::sqrt(p * p * bw * bw - 4.0 * w0 * w0);
        for (const std::complex<double> s : {(p * bw + root) / 2.0, (p * bw - root) / 2.0}) {
            const std::complex<double> z = (k + s) / (k - s);
            Section& q = band.sections[n++];
            // Zeros at z = 1 and z = -1 (the band-pass's at s = 0 and s = infinity).
            q.b0 = 1.0;
            q.b1 = 0.0;
            q.b2 = -1.0;
            q.a1 = -2.0 * z.real();
            q.a2 = std::norm(z);
        }
    }
    // Unit gain at the band's exact centre, as the analysis's filter has: a tone there reads its
    // level (the warping moves the digital response's peak a little above it, within the limits).
    const std::complex<double> e = std::polar(1.0, -2.0 * M_PI * reverb::CentreHz(fraction, exponent) / sampleRate);
    std::complex<double> h = 1.0;
    for (const Section& q : band.sections) h *= (q.b0 + q.b1 * e + q.b2 * e * e) / (1.0 + q.a1 * e + q.a2 * e * e);
    const double g = std::pow(1.0 / std::abs(h), 0.25);
    for (Section& q : band.sections) {
        q.b0 *= g;
        q.b2 *= g;
    }
    return band;
}

double BandMeter::GainDb(double sampleRate, int fraction, int exponent, double hz)
{
    const Band band = Design(sampleRate, fraction, exponent);
    const std::complex<double> e = std::polar(1.0, -2.0 * M_PI * hz / sampleRate);
    std::complex<double> h = 1.0;
    for (const Section& q : band.sections) h *= (q.b0 + q.b1 * e + q.b2 * e * e) / (1.0 + q.a1 * e + q.a2 * e * e);
    return 20.0 * std::log10(std::abs(h));
}

BandMeter::BandMeter(double sampleRate, int fraction, int first, int last, TimeWeighting time)
    : m_first(first),
      m_decay(std::exp(-1.0 / ((time == TimeWeighting::Fast ? kFastSeconds : kSlowSeconds) * sampleRate))),
      m_rate(sampleRate)
{
    for (int x = first; x <= last; ++x) m_bands.push_back(Design(sampleRate, fraction, x));
}

void BandMeter::Add(const float* samples, std::size_t count)
{
    for (Band& band : m_bands) {
        for (std::size_t i = 0; i < count; ++i) {
            double v = samples[i];
            for (Section& q : band.sections) {
                const double y = q.b0 * v + q.s1;
                q.s1 = q.b1 * v - q.a1 * y + q.s2;
                q.s2 = q.b2 * v - q.a2 * y;
                v = y;
            }
            const double square = v * v;
            band.meanSquare = m_decay * band.meanSquare + (1.0 - m_decay) * square;
            if (band.meanSquare > band.max) band.max = band.meanSquare;
            band.sum += square;
        }
    }
    m_count += count;
}

void BandMeter::Restart()
{
    for (Band& band : m_bands) band.max = band.sum = 0;
    m_count = 0;
}

double BandMeter::LevelDb(std::size_t band) const { return Db(m_bands[band].meanSquare); }
double BandMeter::MaxDb(std::size_t band) const { return Db(m_bands[band].max); }
double BandMeter::LeqDb(std::size_t band) const
{
    return m_count > 0 ? Db(m_bands[band].sum / static_cast<double>(m_count)) : Db(0);
}
double BandMeter::Seconds() const { return static_cast<double>(m_count) / m_rate; }

} // namespace level
