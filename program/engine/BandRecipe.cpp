#include "program/engine/BandRecipe.h"

#include "cobrine/Cobrine.h"

#include <climits>
#include <cmath>
#include <cstdio>

namespace engine {
namespace {

constexpr int kBandPass = 3;           // the library's band-pass design
constexpr double kFilterSeconds = 6.0; // filter length in seconds of taps
constexpr int kThirdOctaveEqualiser = 3; // SetConditionBand's kind: anything but 1 is the 45 thirds
constexpr int kStepsMode = 0;            // the gain flat across each band, stepping at its edges
constexpr int kEqualiserThousandHz = 31; // the equaliser's band of 1 kHz

// A third-octave filter's edge gain is solved to this (dB); the ripple of an 80 dB Kaiser design
// is some 1e-3 dB, so a finer solution would only chase it.
constexpr double kEdgeToleranceDb = 0.005;
constexpr int kMaxDesigns = 16;
constexpr double kEdgeDropDb = 3.0;

std::string Hz(double hz)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.0f Hz", hz);
    return buf;
}

std::optional<BandFilter> DesignOnEdges(const BandSelection& bands, double sampleRateHz, BandDesign& design,
                                        std::string& error)
{
    if (!design.Design(sampleRateHz, bands.LowHz(), bands.HighHz())) {
        error = "the band filter of " + bands.Describe() + " cannot be designed at " + Hz(sampleRateHz);
        return std::nullopt;
    }
    const double midDb = design.GainDb(bands.MidHz());
    return BandFilter{design.LowCutHz(), design.HighCutHz(), design.GainDb(bands.LowHz()) - midDb,
                      design.GainDb(bands.HighHz()) - midDb, 1};
}

std::optional<BandFilter> SolveThirds(const BandSelection& thirds, double sampleRateHz, BandDesign& design,
                                      std::string& error)
{
    if (!RateCarriesThirds(thirds, sampleRateHz, error)) return std::nullopt;
    const double lowEdge = thirds.LowHz(), highEdge = thirds.HighHz();
    const double mid = thirds.MidHz();
    const double transition = BandTransitionHz(sampleRateHz);

    BandFilter result;
    // Offsets of the cut-offs outside the edges (Hz) and the edge errors (dB off -3 dB) they gave.
    struct Edge {
        double offset[2] = {0.0, 0.0};
        double err[2] = {0.0, 0.0};
    } low, high;
    auto measure = [&](int slot) {
        if (!design.Design(sampleRateHz, lowEdge - low.offset[slot], highEdge + high.offset[slot])) return false;
        ++result.designs;
        const double midDb = design.GainDb(mid);
        low.err[slot] = design.GainDb(lowEdge) - midDb + kEdgeDropDb;
        high.err[slot] = design.GainDb(highEdge) - midDb + kEdgeDropDb;
        return std::isfinite(low.err[slot]) && std::isfinite(high.err[slot]);
    };
    // Cut-offs on the edges (6 dB down there), then a small step out: a window design's -3 dB
    // point lies a small fraction of the transition inside its cut-off.
    low.offset[1] = high.offset[1] = 0.08 * transition;
    bool ok = measure(0) && measure(1);
    auto secant = [](Edge& e) {
        double next = e.offset[1];
        if (std::fabs(e.err[1]) >= kEdgeToleranceDb && e.err[1] != e.err[0])
            next = e.offset[1] - e.err[1] * (e.offset[1] - e.offset[0]) / (e.err[1] - e.err[0]);
        e.offset[0] = e.offset[1];
        e.err[0] = e.err[1];
        e.offset[1] = next;
    };
    while (ok && (std::fabs(low.err[1]) >= kEdgeToleranceDb || std::fabs(high.err[1]) >= kEdgeToleranceDb)) {
        if (result.designs >= kMaxDesigns) {
            ok = false;
            break;
        }
        secant(low);
        secant(high);
        // The edge moves within the transition; a step out of it means the response was not the
        // smooth skirt the solution assumes.
        if (!(std::fabs(low.offset[1]) < 4.0 * transition) || !(std::fabs(high.offset[1]) < 4.0 * transition)) {
            ok = false;
            break;
        }
        ok = measure(1);
    }
    if (!ok) {
        error = "no cut-offs put the filter of " + thirds.Describe() + " 3 dB down at its edges at " + Hz(sampleRateHz);
        return std::nullopt;
    }
    result.lowCutHz = design.LowCutHz();
    result.highCutHz = design.HighCutHz();
    result.lowEdgeDb = low.err[1] - kEdgeDropDb;
    result.highEdgeDb = high.err[1] - kEdgeDropDb;
    return result;
}

} // namespace

int FilterOrderFor(double sampleRateHz)
{
    const double taps = sampleRateHz * kFilterSeconds;
    if (!(taps > -static_cast<double>(INT_MAX) && taps < static_cast<double>(INT_MAX)))
        return 0;
    int order = static_cast<int>(taps);
    if (order % 2 != 0)
        ++order;
    return order;
}

bool IsFilterRate(double sampleRateHz)
{
    return sampleRateHz > 0.0 && std::isfinite(sampleRateHz) && FilterOrderFor(sampleRateHz) > 0;
}

// Kaiser (1974): a window design of order N and stop band A dB needs a transition of about
// (A - 7.95) / (14.36 N) of the sampling rate; 80 dB and six seconds of taps make that 0.84 Hz at
// any rate.
double BandTransitionHz(double sampleRateHz)
{
    const int order = FilterOrderFor(sampleRateHz);
    if (order <= 0) return sampleRateHz;
    return (kStopBandAttenuationDb - 7.95) / (14.36 * order) * sampleRateHz;
}

FilterSetUp SetUpBandFilter(double sampleRateHz, double lowHz, double highHz)
{
    if (!Cobrine_DLL_SetChNum(1, sampleRateHz))
        return FilterSetUp::RateRefused;
    if (!Cobrine_DLL_SetCondition(0, kBandPass, lowHz, highHz, kStopBandAttenuationDb, FilterOrderFor(sampleRateHz)))
        return FilterSetUp::DesignRefused;
    return FilterSetUp::Done;
}

std::vector<double> EqualiserGains(const BandGains& gains)
{
    std::vector<double> table(kEqualiserBandCount, -kStopBandAttenuationDb);
    const int perBand = gains.fraction == 1 ? 3 : 1;
    for (std::size_t i = 0; i < gains.gainsDb.size(); ++i) {
        // The third-octave exponents of band i: an octave of exponent e holds the thirds 3e - 1 .. 3e + 1.
        const int band = gains.firstExponent + static_cast<int>(i);
        const int firstThird = gains.fraction == 1 ? 3 * band - 1 : band;
        for (int t = firstThird; t < firstThird + perBand; ++t) {
            const int k = t + kEqualiserThousandHz;
            if (k >= 0 && k < kEqualiserBandCount) table[static_cast<std::size_t>(k)] = gains.gainsDb[i];
        }
    }
    return table;
}

FilterSetUp SetUpEqualiser(double sampleRateHz, const std::vector<double>& gains45)
{
    if (gains45.size() != static_cast<std::size_t>(kEqualiserBandCount)) return FilterSetUp::DesignRefused;
    if (!Cobrine_DLL_SetChNum(1, sampleRateHz))
        return FilterSetUp::RateRefused;
    if (!Cobrine_DLL_SetConditionBand(0, kThirdOctaveEqualiser, kStopBandAttenuationDb, FilterOrderFor(sampleRateHz),
                                      gains45.data(), kStepsMode))
        return FilterSetUp::DesignRefused;
    return FilterSetUp::Done;
}

bool BandDesign::Design(double sampleRateHz, double lowHz, double highHz)
{
    m_bDesigned = false;
    if (SetUpBandFilter(sampleRateHz, lowHz, highHz) != FilterSetUp::Done)
        return false;
    m_dRate = sampleRateHz;
    m_dLow = lowHz;
    m_dHigh = highHz;
    m_bDesigned = true;
    return true;
}

double BandDesign::GainDb(double hz) const
{
    return m_bDesigned ? Cobrine_DLL_GetdBAmp(0, hz) : -100.0;
}

bool RateCarriesThirds(const BandSelection& thirds, double sampleRateHz, std::string& error)
{
    if (!IsFilterRate(sampleRateHz)) {
        error = "no band filter can be designed at " + Hz(sampleRateHz);
        return false;
    }
    const double nyquist = sampleRateHz / 2.0;
    auto carried = [&](int index) { return ThirdBand(index).highHz + BandTransitionHz(sampleRateHz) < nyquist; };
    if (carried(thirds.last)) return true;
    int highest = -1;
    for (int i = 0; i < kThirdBandCount && carried(i); ++i) highest = i;
    error = "the third-octave band " + ThirdLabel(thirds.last) + " reaches " + Hz(ThirdBand(thirds.last).highHz) +
            " with its filter's transition, beyond what a rate of " + Hz(sampleRateHz) + " carries (Nyquist " +
            Hz(nyquist) + ")";
    error += highest >= 0 ? "; the highest band it carries is " + ThirdLabel(highest) : "";
    return false;
}

std::optional<BandFilter> DesignBandFilter(const BandSelection& bands, double sampleRateHz, BandDesign& design,
                                           std::string& error)
{
    if (!IsFilterRate(sampleRateHz)) {
        error = "no band filter can be designed at " + Hz(sampleRateHz);
        return std::nullopt;
    }
    return bands.third ? SolveThirds(bands, sampleRateHz, design, error)
                       : DesignOnEdges(bands, sampleRateHz, design, error);
}

} // namespace engine
