// The picture of a single-number rating as an insulation report shows it: the band values, the
// moved reference curve, the unfavourable deviations shaded between them, and the rating written
// on it, its words in the user's language. Needs a QGuiApplication (an ImageApplication of Plot.h) while drawing.
#pragma once

#include "rating/Rating.h"

#include <QPainter>

#include <string>
#include <vector>

namespace tools {

// What a measured rating adds to the picture: the bands that are limits of measurement (marked
// by an open triangle pointing the way the true value may lie: up for airborne insulation, down
// for an impact level) and the rating line to write in place of rating::RatingText's (a bound,
// "DnT,w (C; Ctr) >= 52 (-1; -4) dB"); empty: RatingText's.
struct RatingPlotMarks {
    std::vector<double> limitHz;
    std::string ratingLine;
};

// The picture's first line for a kind of rating, in the user's language ("airborne sound
// insulation", "impact sound insulation").
std::string RatingTitle(rating::Kind kind);

// quantity: the rated quantity without ",w" ("DnT", "R'", "L'nT"), as in rating::RatingText;
// title: the picture's first line. Returns false when the PNG cannot be saved.
bool SaveRatingPlot(const rating::Result& result, const std::string& quantity, const std::string& title,
                    const std::string& pngPath, const RatingPlotMarks& marks = {});

// The same picture drawn with p, in a frame of drawing::kWidth x drawing::kHeight units from the
// origin (scale p to place it elsewhere, as a report page does).
void DrawRatingPlot(QPainter& p, const rating::Result& result, const std::string& quantity, const std::string& title,
                    const RatingPlotMarks& marks = {});

} // namespace tools
