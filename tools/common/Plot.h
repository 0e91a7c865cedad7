// The tools' pictures, drawn with Qt into an image and saved as PNG: the analysis (band levels as
// bars, a twelfth-octave curve over them, the selected band's edges marked) and a band filter's
// response with the class 1 mask. Both need a QGuiApplication (fonts): hold an ImageApplication
// while drawing; its offscreen platform needs no display.
#pragma once

#include "tools/common/Analysis.h"
#include "tools/common/FilterMask.h"

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class QGuiApplication;

namespace tools {

class ImageApplication {
public:
    explicit ImageApplication(char* programName);
    ~ImageApplication();
    ImageApplication(const ImageApplication&) = delete;
    ImageApplication& operator=(const ImageApplication&) = delete;
private:
    int m_nArgc = 1;
    char* m_argv[2];
    std::unique_ptr<QGuiApplication> m_pApp;
};

// title: first line of the picture (the file name). Returns false when the PNG cannot be saved.
bool SavePlot(const Analysis& analysis, const std::optional<BandSelection>& selection, const std::string& title,
              const std::string& pngPath);

struct ResponsePlot {
    std::string title, subtitle;
    double midHz = 1000.0;
    double sampleRateHz = 48000.0;
    std::vector<std::pair<double, double>> curve;   // (Hz, gain dB re mid-band), ascending in Hz
    std::vector<MaskRow> rows;                      // the mask's breakpoints with the verdicts
};

// The response as a line over the mask, whole and with its pass band zoomed below: the regions
// the limits forbid shaded, each breakpoint marked green (pass) or red (fail), the frequencies
// labelled at round values, and values beyond a panel's range drawn as clipped. Returns false
// when the PNG cannot be saved.
bool SaveResponsePlot(const ResponsePlot& plot, const std::string& pngPath);

} // namespace tools
