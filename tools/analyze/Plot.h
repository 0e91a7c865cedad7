// The analysis as a picture: band levels as bars, a twelfth-octave curve over them, and the
// selected band's edges marked, drawn with Qt into an image and saved as PNG. Needs a
// QGuiApplication (fonts); the offscreen platform is enough, so no display is involved.
#pragma once

#include "common/Analysis.h"

#include <optional>
#include <string>

namespace tools {

// title: first line of the picture (the file name). Returns false when the PNG cannot be saved.
bool SavePlot(const Analysis& analysis, const std::optional<Selection>& selection, const std::string& title,
              const std::string& pngPath);

} // namespace tools
