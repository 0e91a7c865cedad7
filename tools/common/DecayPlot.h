// The picture of a position's averaged decays: one panel per band with the measured curve, the
// background-compensated curve, the background line and the EDT, T20 and T30 fits, saved as PNG.
// Drawn with Qt's image classes only (as the tools' other plots): hold a tools::ImageApplication
// (tools/common/Plot.h) while drawing.
#pragma once

#include "reverb/Reverb.h"

#include <string>

namespace tools {

// splLevels: the position's levels are in dB SPL (else dBFS), for the panel titles; caption: a
// line in every panel (the date). The panels are the report's (program/report/Report.h). Returns
// false when the picture cannot be saved (the file is then absent or unchanged).
bool SaveDecayPlot(const reverb::PositionResult& position, bool splLevels, const std::string& pngPath,
                   const std::string& caption = {});

} // namespace tools
