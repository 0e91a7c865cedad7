// The report of a reverberation result that a consultant hands on: a PDF of A4 pages with the
// set-up (date, program, devices, calibration, level, ON and OFF, positions), the table of the
// bands with the grade, T against frequency, the flags explained, and every position's decays
// with their fits, in the user's language. The command line (`tess-cli rt report`) and the
// measurement window (File > Report) write the same file from the same result; the decay panel
// is also what the tools' decay pictures and the window's saved decay pictures are made of.
//
// Drawn with Qt Gui's painter only (QPdfWriter, QImage): the caller holds a QGuiApplication or
// a QApplication (fonts) while calling these; an offscreen one needs no display.
//
// Pages: the first holds the set-up, the grade and the table (continued on further pages when
// it does not fit), the next T against frequency and the flags explained; then each position's
// decays, kDecaysPerPage to a page, for the positions whose bands carry decay curves.
//
// Threading: the thread that owns the application object.
#pragma once

#include "reverb/Reverb.h"

#include <QImage>
#include <QRectF>
#include <QSize>
#include <QString>

#include <string>

class QPainter;

namespace report {

inline constexpr int kDecaysPerPage = 6;   // two columns of three

// The PDF's bytes; empty when Qt could not make it.
std::string Pdf(const reverb::Result& result);
// How many pages Pdf makes of result.
int PageCount(const reverb::Result& result);
// The PDF written whole through sys::WriteWholeFile (complete under its name or absent); false
// when it cannot be made or written.
bool WritePdf(const reverb::Result& result, const std::string& pdfPath);

// One band's averaged decay: the measured curve, the background-compensated curve, the
// background and the EDT, T20 and T30 fits, with the band, its values and caption (a date, a
// position) above. Drawn in a panel of kPanelSize logical units scaled into cell; a band without
// a curve gets its values and "no decay" only.
inline constexpr QSize kPanelSize{420, 300};
void DrawDecayPanel(QPainter& p, const QRectF& cell, const reverb::BandResult& band, bool splLevels,
                    const QString& caption);
// The panel alone as a picture of size pixels (white ground), for a file of one band.
QImage DecayImage(const reverb::BandResult& band, bool splLevels, const QString& caption, QSize size);

} // namespace report
