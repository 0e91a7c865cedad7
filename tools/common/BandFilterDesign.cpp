#include "tools/common/BandFilterDesign.h"

#include "program/engine/Generation.h"
#include "dsp/FirFilter.h"

#include <cmath>
#include <cstdio>

namespace tools {
namespace {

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

} // namespace

BandPassDesign::BandPassDesign() : m_pFilter(std::make_unique<FirFilter>()) {}
BandPassDesign::~BandPassDesign() = default;

bool BandPassDesign::Design(double sampleRateHz, double lowHz, double highHz)
{
    return m_pFilter->DesignWindowed(BandPass, sampleRateHz, lowHz, highHz, generation::kStopBandAttenuationDb,
                                     generation::FilterOrderFor(sampleRateHz)) == 1;
}

// The zero-phase form of the library's response query: the same value for these symmetric taps
// from half the taps and no sines, which is what makes solving on a six-second design cheap.
double BandPassDesign::GainDb(double hz) const { return m_pFilter->ResponseDbZeroPhase(hz); }
double BandPassDesign::SampleRateHz() const { return m_pFilter->m_dFs; }
double BandPassDesign::LowCutHz() const { return m_pFilter->m_dF1; }
double BandPassDesign::HighCutHz() const { return m_pFilter->m_dF2; }
int BandPassDesign::Order() const { return m_pFilter->m_nOrder; }

// Kaiser (1974): a window design of order N and stop band A dB needs a transition of about
// (A - 7.95) / (14.36 N) of the sampling rate; the road's 80 dB and six seconds of taps make that
// 0.84 Hz at any rate.
double BandTransitionHz(double sampleRateHz)
{
    const int order = generation::FilterOrderFor(sampleRateHz);
    if (order <= 0) return sampleRateHz;
    return (generation::kStopBandAttenuationDb - 7.95) / (14.36 * order) * sampleRateHz;
}

bool RateCarriesThirds(const Selection& thirds, double sampleRateHz, std::string& error)
{
    const double nyquist = sampleRateHz / 2.0;
    auto carried = [&](int index) { return ThirdBand(index).highHz + BandTransitionHz(sampleRateHz) < nyquist; };
    if (!(sampleRateHz > 0.0) || !std::isfinite(sampleRateHz) || generation::FilterOrderFor(sampleRateHz) <= 0) {
        error = "no band filter can be designed at " + Hz(sampleRateHz);
        return false;
    }
    if (carried(thirds.last)) return true;
    int highest = -1;
    for (int i = 0; i < kThirdBandCount && carried(i); ++i) highest = i;
    error = "the third-octave band " + ThirdIndexLabel(thirds.last) + " reaches " + Hz(ThirdBand(thirds.last).highHz) +
            " with its filter's transition, beyond what a rate of " + Hz(sampleRateHz) + " carries (Nyquist " +
            Hz(nyquist) + ")";
    error += highest >= 0 ? "; the highest band it carries is " + ThirdIndexLabel(highest) : "";
    return false;
}

std::optional<ThirdFilter> DesignThirdFilter(const Selection& thirds, double sampleRateHz, BandPassDesign& design,
                                             std::string& error)
{
    if (!RateCarriesThirds(thirds, sampleRateHz, error)) return std::nullopt;
    const double lowEdge = ThirdBand(thirds.first).lowHz, highEdge = ThirdBand(thirds.last).highHz;
    const double mid = thirds.first == thirds.last ? ThirdBand(thirds.first).centreHz : std::sqrt(lowEdge * highEdge);

    ThirdFilter result;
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
    const double step = 0.08 * BandTransitionHz(sampleRateHz);
    low.offset[1] = high.offset[1] = step;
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
        if (!(std::fabs(low.offset[1]) < 4.0 * BandTransitionHz(sampleRateHz)) ||
            !(std::fabs(high.offset[1]) < 4.0 * BandTransitionHz(sampleRateHz))) {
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

std::vector<MaskRow> EvaluateMask(const BandPassDesign& design, double midHz, int bandsPerOctave)
{
    const double midDb = design.GainDb(midHz);
    std::vector<MaskRow> rows;
    for (const MaskBreakpoint& b : ClassOneMask(bandsPerOctave)) {
        MaskRow row;
        row.limit = b;
        row.hz = midHz * b.ratio;
        row.aboveNyquist = row.hz >= design.SampleRateHz() / 2.0;
        if (!row.aboveNyquist) {
            row.gainDb = design.GainDb(row.hz) - midDb;
            row.pass = row.gainDb <= b.upperDb && (!b.lowerDb || row.gainDb >= *b.lowerDb);
        }
        rows.push_back(row);
    }
    return rows;
}

} // namespace tools
