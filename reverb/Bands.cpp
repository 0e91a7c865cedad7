#include "bands/Bands.h"
#include "reverb/Filter.h"
#include "reverb/Reverb.h"

#include <cmath>
#include <limits>

namespace reverb {

// The bands are the table's (bands/Bands.h); the analysis adds only its statistical bandwidths.

double CentreHz(int fraction, int exponent)
{
    return bands::Band{fraction, exponent}.ExactHz();
}

double LowerEdgeHz(int fraction, int exponent)
{
    return bands::Band{fraction, exponent}.LowerEdgeHz();
}

double UpperEdgeHz(int fraction, int exponent)
{
    return bands::Band{fraction, exponent}.UpperEdgeHz();
}

double StatisticalBandwidthHz(int fraction, int exponent)
{
    return (fraction == 1 ? 0.71 : 0.23) * CentreHz(fraction, exponent);
}

std::string BandLabel(int fraction, int exponent)
{
    return bands::Band{fraction, exponent}.Label();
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
