// The measurement's one door to the reverberation analysis (reverb/): everything the run asks of
// it goes through these few functions. The analysis's grades and failures in the user's words are
// here too, for every front end: the analysis itself keeps no texts of the user's language.
//
// Threading: plain functions on their arguments.
#pragma once

#include "bands/Bands.h"
#include "reverb/Reverb.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace measure {

// One band of one recording: its decays at offsSeconds in the table's band, with its decay
// curve. A band the analysis cannot evaluate at all (no usable decay, a band above what the rate
// carries) comes back without values, no decays and flagged short.
reverb::BandResult AnalyzeBand(const std::vector<float>& samples, double sampleRate,
                               const std::vector<double>& offsSeconds, bands::Band band,
                               const std::optional<reverb::Calibration>& calibration);

// The longest valid decay time of a band (T30, T20, then EDT), for fitting ON and OFF to it.
std::optional<double> DecayTimeOf(const reverb::BandResult& band);
bool HasAnyValue(const reverb::BandResult& band);

// The bands of one position (each from AnalyzeBand) as one result: the bands without their
// curves, and one position holding them with their curves.
reverb::Result Combine(const std::vector<reverb::BandResult>& bands,
                       const std::optional<reverb::Calibration>& calibration);

// The level of a signal as the analysis states levels: 10 log10 of the mean square (dBFS).
double LevelDbfs(const float* samples, std::size_t count);

// ---- the analysis's words, in the user's language -----------------------------------------------

// "precision", "engineering", "survey" as the user reads them.
std::wstring GradeText(reverb::Grade grade);
// Why reverb::LoadRecording refused `file` (UTF-8); channel from 1, as the user gave it; the
// errno of the failed open for CannotOpen.
std::wstring LoadErrorText(reverb::LoadError error, const std::string& file, int channel, int openErrno);
// Why reverb::Analyze gave no result; recording: the file of the position concerned (may be
// empty). Empty for the failures a front end refuses before analysing (no recording, a rate below
// the analysis's, bands outside the fraction's).
std::wstring AnalysisErrorText(reverb::AnalysisError error, const std::string& recording);
// What a band's flag (a name of reverb::FlagNames) means, one sentence that starts with the
// name; the name alone for a flag it does not know.
std::wstring FlagMeaning(const std::string& flag);

} // namespace measure
