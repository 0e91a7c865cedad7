// What the tools' two pictures (Plot.cpp: the analysis; ResponsePlot.cpp: a band filter's response)
// share: the picture's size and plot area, its frame and titles, and the painter's set-up. Kept
// apart from both pictures so that a tool drawing one does not link the other's code.
#pragma once

#include <QPainter>
#include <QRectF>
#include <QImage>
#include <QString>

#include <cstddef>
#include <string>
#include <vector>

namespace tools::drawing {

inline constexpr int kWidth = 1000, kHeight = 560;
inline constexpr int kLeft = 70, kRight = 20, kTop = 60, kBottom = 60;
inline const QRectF kPlotArea(kLeft, kTop, kWidth - kLeft - kRight, kHeight - kTop - kBottom);

// Frame of kPlotArea, axis names and the two title lines.
void DrawFrame(QPainter& p, const QString& xName, const QString& yName, const QString& title, const QString& subtitle);
// Bands equally spaced across kPlotArea, as the standards' figures and every report draw them,
// under a decibel scale of whole tens: the band pictures' (a rating, band levels) common frame.
struct BandAxes {
    // Whole tens of decibels from below lowestDb to above highestDb, with headroomDb more on top
    // (for the text written in the plot).
    BandAxes(std::size_t bands, double lowestDb, double highestDb, double headroomDb = 10.0);
    double X(std::size_t band) const;   // the band's middle, pixels
    double Y(double db) const;          // pixels
    double HalfWidth() const;           // half a band's width, pixels
    std::size_t bands;
    double bottomDb, topDb;
};
// The scale's lines every 10 dB with their numbers, and each band's name (its nominal frequency,
// "63", "1.25k") under the plot.
void DrawBandGrid(QPainter& p, const BandAxes& axes, const std::vector<double>& nominalHz);
// Antialiasing and the 12-pixel font every picture uses.
void SetUpPainter(QPainter& p);
// Encodes the picture as PNG in memory and writes it through the atomic file, so a failed save
// leaves no truncated picture under the name and a FIFO or device under the name is refused,
// never written to.
bool SavePng(const QImage& image, const std::string& pngPath);

} // namespace tools::drawing
