// The picture of a single-number rating as an insulation report shows it: the band values, the
// moved reference curve, the unfavourable deviations shaded between them, and the rating written
// on it. Needs a QGuiApplication (an ImageApplication of Plot.h) while drawing.
#pragma once

#include "rating/Rating.h"

#include <string>

namespace tools {

// quantity: the rated quantity without ",w" ("DnT", "R'", "L'nT"), as in rating::RatingText;
// title: the picture's first line. Returns false when the PNG cannot be saved.
bool SaveRatingPlot(const rating::Result& result, const std::string& quantity, const std::string& title,
                    const std::string& pngPath);

} // namespace tools
