// The report page of a sound insulation measurement, as a PDF (A4, one page): the set-up (the
// recordings of each room, V, S, the bands, the level unit, where T2 came from), the table of
// bands with the background corrections and the limits of measurement marked, the rating picture
// of the main quantity (DnT, or L'nT for impact) and the single numbers, limits written as bounds.
// Its texts are in the user's language (i18n); the quantities' names and numbers are as people
// write them in every language. Needs a QGuiApplication (an ImageApplication of Plot.h) while
// drawing.
#pragma once

#include "insulation/Insulation.h"

#include <string>

namespace tools {

// t2From: where T2 came from as the user gave it (a file's name, or the typed list).
// Returns false when the PDF cannot be made or written; the file is then as it was.
bool SaveInsulationReport(const insulation::Result& result, const std::string& t2From, const std::string& pdfPath);

} // namespace tools
