// A band level meter on a stream of samples: each octave or third-octave band's time-weighted
// level (F 125 ms or S 1 s) as it stands now, its maximum, and its equivalent continuous level
// since the start, for a view that redraws several times a second.
//
// The band filters are the analysis's (reverb::AnalysisFilterGainDb: a fourth-order Butterworth
// prototype made a band-pass, -3 dB at the band edges) made digital by the bilinear transform,
// both edges pre-warped, so that the edges stay where the band table puts them; eight poles, four
// second-order sections a band, run in double precision. Their magnitude keeps within the class 1
// limits of IEC 61260-1:2014 (dsp::ClassOneMask) for every band whose upper edge lies below a
// fifth of the sample rate (10 kHz at 48 kHz). Cost: four sections a band a sample (some 30 x 4
// multiply-adds x 5 for the third-octaves at 48 kHz: well under a millisecond a block of 0.1 s).
//
// Threading: one thread feeds and reads a BandMeter; a front end that shows it on another thread
// copies the readings.
#pragma once

#include "level/Meter.h"

#include <cstddef>
#include <vector>

namespace level {

class BandMeter {
public:
    // fraction 1 or 3; first..last band exponents of that fraction (reverb's), their upper edges
    // below half sampleRate.
    BandMeter(double sampleRate, int fraction, int first, int last, TimeWeighting time);

    void Add(const float* samples, std::size_t count);
    // Starts the maxima and the Leq again (the filters keep their state: no transient).
    void Restart();

    std::size_t Bands() const { return m_bands.size(); }
    int Exponent(std::size_t band) const { return m_first + static_cast<int>(band); }
    // dBFS (a full-scale sine at the band's centre reads 0 dBFS); -infinity before any sound.
    double LevelDb(std::size_t band) const;   // time-weighted, now
    double MaxDb(std::size_t band) const;     // of the time-weighted level since the (re)start
    double LeqDb(std::size_t band) const;     // since the (re)start
    double Seconds() const;                   // fed since the (re)start

    // The digital band filter's magnitude at hz, dB (0 at the band's exact centre).
    static double GainDb(double sampleRate, int fraction, int exponent, double hz);

private:
    struct Section {
        double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0; // y = b0 x + b1 x1 + b2 x2 - a1 y1 - a2 y2
        double s1 = 0, s2 = 0;                          // transposed direct form II
    };
    struct Band {
        Section sections[4];
        double meanSquare = 0, max = 0, sum = 0;
    };
    static Band Design(double sampleRate, int fraction, int exponent);

    std::vector<Band> m_bands;
    int m_first;
    double m_decay;   // e^(-1 / (tau fs))
    double m_rate;
    std::size_t m_count = 0;
};

} // namespace level
