#include "reverb/Filter.h"
#include "reverb/Reverb.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <limits>

namespace reverb {

double CentreHz(int fraction, int exponent)
{
    return 1000.0 * std::pow(10.0, (fraction == 1 ? 0.3 : 0.1) * exponent);
}

double LowerEdgeHz(int fraction, int exponent)
{
    return CentreHz(fraction, exponent) * std::pow(10.0, fraction == 1 ? -0.15 : -0.05);
}

double UpperEdgeHz(int fraction, int exponent)
{
    return CentreHz(fraction, exponent) * std::pow(10.0, fraction == 1 ? 0.15 : 0.05);
}

double StatisticalBandwidthHz(int fraction, int exponent)
{
    return (fraction == 1 ? 0.71 : 0.23) * CentreHz(fraction, exponent);
}

std::string BandLabel(int fraction, int exponent)
{
    // The nominal mid-band frequencies are the R10 preferred numbers: ten to a decade.
    static constexpr std::array<double, 10> kMantissa = {1.0, 1.25, 1.6, 2.0, 2.5, 3.15, 4.0, 5.0, 6.3, 8.0};
    const int tenth = fraction == 1 ? 3 * exponent : exponent;   // in tenths of a decade from 1 kHz
    const int decade = tenth >= 0 ? tenth / 10 : -((-tenth + 9) / 10);
    const double value = kMantissa[static_cast<std::size_t>(tenth - 10 * decade)] * std::pow(10.0, 3 + decade);
    char text[32];
    if (value >= 1000.0) std::snprintf(text, sizeof text, "%gk", value / 1000.0);
    else std::snprintf(text, sizeof text, "%g", value);
    return text;
}

double AnalysisFilterGainDb(int fraction, int exponent, double hz)
{
    const double magnitude = std::abs(AnalysisFilterResponse(fraction, exponent, hz));
    return magnitude > 0.0 ? 20.0 * std::log10(magnitude) : -std::numeric_limits<double>::infinity();
}

std::complex<double> AnalysisFilterResponse(int fraction, int exponent, double hz)
{
    if (!(hz > 0.0)) return 0.0;
    const double omega = hz / CentreHz(fraction, exponent);
    return ButterworthBackwards((omega - 1.0 / omega) / EdgeSpan(fraction));
}

double FilterEnergyDecayRate(int fraction, int exponent)
{
    // The slowest pole of the band-pass lies Bw / 2 x sin(pi / 2n) from the imaginary axis
    // (Bw = 2 pi (f2 - f1)); the energy of the ringing falls at twice that rate.
    const double bandwidthHz = UpperEdgeHz(fraction, exponent) - LowerEdgeHz(fraction, exponent);
    return 2.0 * M_PI * bandwidthHz * std::sin(M_PI / (2.0 * kFilterOrder));
}

} // namespace reverb
