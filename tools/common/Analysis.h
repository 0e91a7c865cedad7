// Level analysis of a signal: per-band levels, peak, RMS and crest factor.
//
// A band's level is the sum of the powers of the spectrum bins whose frequency lies in
// [low, high), scaled so that all bins together give the mean square of the signal (Parseval).
// That is what an ideal (brick-wall) band filter would pass, so the measurement adds no filter
// skirts of its own to the skirts of the signal being measured.
//
// Two spectra: Periodic is one transform of the whole signal, exact for a signal that is one
// period of itself (the source noises are made that way). Welch averages Hann-windowed segments
// of about a second, half overlapping: a filtered file starts and ends mid-waveform, and in one
// whole-file transform that jump spreads over every band (some -60 dB in the octaves around a
// 1 kHz band), hiding the filter's own stop band. The windows taper the file's ends away; the
// price is a resolution of a few bins (about 3 Hz) at band edges.
//
// Levels are in dB relative to a signal of RMS 1.0 (a full-scale DC or square wave; a full-scale
// sine is -3.01 dB). The peak is in dB relative to 1.0.
//
// Cost: one complex transform of the signal's length (48 bytes per sample, see dsp/AnyLengthDft.h), or one of
// a second's length per half second of signal; then a sum over its bins per band. (Prefix sums
// would make bands constant-time but lose every band more than about 150 dB below the loudest
// one to rounding, and a stop band is what this is for.)
#pragma once

#include "tools/common/Bands.h"

#include <cstddef>
#include <optional>
#include <vector>

namespace tools {

inline constexpr double kSilenceDb = -300.0;   // stands for -inf dB

class PowerSpectrum {
public:
    enum class Method { Periodic, Welch };
    // samples at sampleRate Hz (> 0); an empty signal has no power anywhere.
    PowerSpectrum(const std::vector<double>& samples, double sampleRate, Method method = Method::Periodic);
    // Mean square contributed by the bins with frequency in [lowHz, highHz).
    double BandPower(double lowHz, double highHz) const;
    double LevelDb(double lowHz, double highHz) const;
    double NyquistHz() const { return m_dSampleRate / 2.0; }
private:
    double m_dSampleRate;
    void FoldToOneSided(bool evenLength);
    double m_dBinHz = 0.0;
    std::vector<double> m_vPower;   // one-sided power of bins 0 .. n/2
};

struct BandLevel {
    Band band;
    double levelDb = kSilenceDb;
};

// What the signal does around a band selection (not All Pass).
struct SelectionReport {
    BandSelection selection;
    double bandDb = kSilenceDb;      // level over the selection's own edges
    double centreDb = kSilenceDb;    // third octave at the selection's geometric centre
    double lowestDb = kSilenceDb;    // lowest and highest third octave whose centre lies
    double highestDb = kSilenceDb;   //   inside the selection
    // Levels of the band two below the first band and two above the last, relative to bandDb
    // (negative when below it): octaves for octave selections, third octaves for third-octave
    // ones; absent when that band is off the grid or above Nyquist.
    std::optional<double> twoBelowDb, twoAboveDb;
};

struct Analysis {
    double sampleRate = 0.0;       // Hz
    std::size_t frames = 0;
    double peak = 0.0;             // largest magnitude
    double rms = 0.0;
    double PeakDb() const;
    double RmsDb() const;
    double CrestDb() const;        // peak over RMS, in dB
    bool thirdOctave = false;
    std::vector<BandLevel> bands;  // octave or third-octave grid, up to Nyquist
    std::vector<BandLevel> fine;   // twelfth-octave levels, for a plot's curve
    std::optional<SelectionReport> report;
};

// Band levels from the Welch spectrum; peak and RMS over every sample.
Analysis Analyze(const std::vector<double>& samples, double sampleRate, bool thirdOctave,
                 const std::optional<BandSelection>& selection = std::nullopt);

double PowerToDb(double power);

} // namespace tools
