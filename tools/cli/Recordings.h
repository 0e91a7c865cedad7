// What the commands that analyse recordings share: the analysis bands chosen by --octaves A-B or
// --thirds A-B, a --calibration DB[@REF], and recordings loaded or opened with the reason said
// when one cannot be.
#pragma once

#include "reverb/Reverb.h"
#include "tools/cli/Cli.h"

#include <memory>
#include <optional>
#include <string>

namespace cli {

// The analysis bands: fraction and exponents.
struct AnalysisBands {
    int fraction = 1;
    std::optional<int> first, last;
    bool given = false;
};

// Reads the current option when it is --octaves or --thirds; false for any other. Refuses a range
// outside the analysis's bands and the two options together.
bool ReadAnalysisBands(OptionReader& reader, AnalysisBands& bands);

// The value of --calibration: "DB" or "DB@REF" (REF 94 when not given), the dBFS a calibrator of
// REF dB SPL read at.
reverb::Calibration ReadCalibration(OptionReader& reader);

// Channel `channel` (from 1) of a WAV file; nullopt after saying why it cannot be read.
std::optional<reverb::Recording> LoadRecordingOrSay(const std::string& file, int channel);
// The same file held open and read a stretch at a time (an analysis of any length in bounded
// memory); nullptr after saying why it cannot be read.
std::unique_ptr<reverb::WaveFileSource> OpenRecordingOrSay(const std::string& file, int channel);

} // namespace cli
