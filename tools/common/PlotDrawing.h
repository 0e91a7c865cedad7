// What the tools' two pictures (Plot.cpp: the analysis; ResponsePlot.cpp: a band filter's response)
// share: the picture's size and plot area, its frame and titles, and the painter's set-up. Kept
// apart from both pictures so that a tool drawing one does not link the other's code.
#pragma once

#include <QPainter>
#include <QRectF>
#include <QImage>
#include <QString>

#include <string>

namespace tools::drawing {

inline constexpr int kWidth = 1000, kHeight = 560;
inline constexpr int kLeft = 70, kRight = 20, kTop = 60, kBottom = 60;
inline const QRectF kPlotArea(kLeft, kTop, kWidth - kLeft - kRight, kHeight - kTop - kBottom);

// Frame of kPlotArea, axis names and the two title lines.
void DrawFrame(QPainter& p, const QString& xName, const QString& yName, const QString& title, const QString& subtitle);
// Antialiasing and the 12-pixel font every picture uses.
void SetUpPainter(QPainter& p);
// Encodes the picture as PNG in memory and writes it through the atomic file, so a failed save
// leaves no truncated picture under the name and a FIFO or device under the name is refused,
// never written to.
bool SavePng(const QImage& image, const std::string& pngPath);

} // namespace tools::drawing
