#include "level/Meter.h"

#include "reverb/Reverb.h"

#include <cmath>
#include <complex>
#include <limits>

namespace level {

namespace {

// IEC 61672-1:2013, E.2: the weightings' pole frequencies, Hz.
constexpr double kF1 = 20.598997, kF2 = 107.65265, kF3 = 737.86223, kF4 = 12194.217;

double Db(double meanSquare)
{
    return meanSquare > 0 ? reverb::DbfsOfMeanSquare(meanSquare) : -std::numeric_limits<double>::infinity();
}

} // namespace

Meter::Meter(double sampleRate, FrequencyWeighting frequency, TimeWeighting time) : m_rate(sampleRate)
{
    const double k = 2.0 * sampleRate;
    // s / (s + w) and w / (s + w) by the bilinear transform, w pre-warped to its own frequency.
    auto section = [&](double hz, bool highPass) {
        const double w = k * std::tan(M_PI * hz / sampleRate);
        Section s;
        const double a0 = k + w;
        s.b0 = (highPass ? k : w) / a0;
        s.b1 = (highPass ? -k : w) / a0;
        s.a1 = (w - k) / a0;
        m_sections[m_sectionCount++] = s;
    };
    if (frequency == FrequencyWeighting::A) {
        section(kF1, true);
        section(kF1, true);
        section(kF2, true);
        section(kF3, true);
        section(kF4, false);
        section(kF4, false);
    } else if (frequency == FrequencyWeighting::C) {
        section(kF1, true);
        section(kF1, true);
        section(kF4, false);
        section(kF4, false);
    }
    // The cascade's magnitude at 1 kHz, made 1.
    const std::complex<double> z = std::polar(1.0, -2.0 * M_PI * 1000.0 / sampleRate);
    std::complex<double> h = 1.0;
    for (int i = 0; i < m_sectionCount; ++i) {
        const Section& s = m_sections[i];
        h *= (s.b0 + s.b1 * z) / (1.0 + s.a1 * z);
    }
    m_gain = 1.0 / std::abs(h);
    m_decay = std::exp(-1.0 / ((time == TimeWeighting::Fast ? 0.125 : 1.0) * sampleRate));
}

void Meter::Add(const float* samples, std::size_t count)
{
    for (std::size_t n = 0; n < count; ++n) {
        double v = samples[n];
        for (int i = 0; i < m_sectionCount; ++i) {
            Section& s = m_sections[i];
            const double y = s.b0 * v + s.b1 * s.x1 - s.a1 * s.y1;
            s.x1 = v;
            s.y1 = y;
            v = y;
        }
        v *= m_gain;
        const double square = v * v;
        m_meanSquare = m_decay * m_meanSquare + (1.0 - m_decay) * square;
        if (m_meanSquare > m_max) m_max = m_meanSquare;
        m_sum += square;
    }
    m_count += count;
}

void Meter::Reset()
{
    for (int i = 0; i < m_sectionCount; ++i) m_sections[i].x1 = m_sections[i].y1 = 0;
    m_meanSquare = m_max = m_sum = 0;
    m_count = 0;
}

void Meter::Restart()
{
    m_max = m_sum = 0;
    m_count = 0;
}

double Meter::LevelDb() const { return Db(m_meanSquare); }
double Meter::MaxDb() const { return Db(m_max); }
double Meter::LeqDb() const { return m_count > 0 ? Db(m_sum / static_cast<double>(m_count)) : Db(0); }
double Meter::Seconds() const { return static_cast<double>(m_count) / m_rate; }

} // namespace level
