// The measurement's one door to the reverberation analysis: everything the run asks of it goes
// through these few functions, so the analysis can change behind them.
//
// Threading: plain functions on their arguments.
#pragma once

#include "reverb/Reverb.h"

#include <optional>
#include <string>
#include <vector>

namespace measure {

// The input's calibration: its level (dBFS, as the analysis measures levels) while a
// calibrator of referenceDbSpl sounds.
struct Calibration {
    double dbfsAtReference = 0;
    double referenceDbSpl = 94;
};

// One band of one recording: its decays at offsSeconds, band centreHz (nominal) of 1/fraction
// octave.
reverb::Band AnalyzeBand(const std::vector<float>& samples, double sampleRate, const std::vector<double>& offsSeconds,
                         double centreHz, int fraction, const std::optional<Calibration>& calibration);

// The longest valid decay time of a band (T30, T20, then EDT), for fitting ON and OFF to it.
std::optional<double> DecayTimeOf(const reverb::Band& band);
bool HasAnyValue(const reverb::Band& band);

reverb::Result Combine(const std::vector<reverb::Band>& bands, const std::optional<Calibration>& calibration);

// The level of a signal as the analysis states levels: 10 log10 of the mean square (dBFS).
double LevelDbfs(const float* samples, std::size_t count);

} // namespace measure
