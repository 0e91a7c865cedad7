// A sound level meter on a stream of samples: the frequency-weighted (A, C or Z), time-weighted
// (F 125 ms or S 1 s) level as it stands now, the maximum of that level, and the equivalent
// continuous level since the start (IEC 61672-1:2013, 3.8 to 3.13, 5.5 and 5.8).
//
// The A and C weightings are the standard's analytic pole sets (Annex E) made digital by the
// bilinear transform, each pole pre-warped to its own frequency, then set to 0 dB at 1 kHz; at
// 48 kHz they keep within the class 1 tolerances of Table 3 up to 10 kHz. Z is no weighting.
// Time weighting: the squared weighted signal through a first-order low-pass of time constant
// tau, sample by sample, as the standard's exponential time weighting defines it.
//
// Threading: one thread feeds and reads a Meter; a front end that shows it on another thread
// copies the readings.
#pragma once

#include <cstddef>

namespace level {

enum class FrequencyWeighting { A, C, Z };
enum class TimeWeighting { Fast, Slow };

class Meter {
public:
    Meter(double sampleRate, FrequencyWeighting frequency, TimeWeighting time);

    void Add(const float* samples, std::size_t count);
    void Reset();
    // Starts the maximum and the Leq again; the filters and the time-weighted level go on.
    void Restart();

    // dBFS (a full-scale sine is 0 dBFS); -infinity before any sound.
    double LevelDb() const;   // the time-weighted level now: LAF, LCS, ...
    double MaxDb() const;     // its maximum since the start: LAFmax, ...
    double LeqDb() const;     // since the start: LAeq, ...
    double Seconds() const;   // fed so far

private:
    struct Section {
        double b0 = 1, b1 = 0, a1 = 0; // y = b0 x + b1 x1 - a1 y1
        double x1 = 0, y1 = 0;
    };
    Section m_sections[6];
    int m_sectionCount = 0;
    double m_gain = 1;        // 0 dB at 1 kHz
    double m_decay = 0;       // e^(-1 / (tau fs))
    double m_meanSquare = 0, m_max = 0, m_sum = 0;
    std::size_t m_count = 0;
    double m_rate;
};

} // namespace level
