// The picture of band levels: one bar a band (its Leq, the energy mean of the positions), the
// broadband LAeq, LCeq and LZeq written on it, on the band pictures' frame (PlotDrawing.h), as the
// rating's picture is drawn. Needs a QGuiApplication (an ImageApplication of Plot.h) while drawing.
#pragma once

#include "level/Level.h"

#include <string>

namespace tools {

// title: the picture's first line. Bands with no level (silence) have no bar. Returns false when
// the PNG cannot be saved.
bool SaveLevelPlot(const level::Result& result, const std::string& title, const std::string& pngPath);

} // namespace tools
