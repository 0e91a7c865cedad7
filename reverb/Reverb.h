// Reverberation time from recordings of interrupted noise (a minimal version: one Schroeder
// integration per band over the energy-averaged decays, with the background subtracted).
//
// A recording holds repeated ON/OFF cycles of band noise; offsSeconds gives the switch-off
// instants (seconds from the recording's start). Per band the recording is band-filtered
// (zero-phase, in the frequency domain, so the filter's own decay does not shorten what it
// measures), squared, and the decays are aligned on their switch-offs and averaged as energy.
// The steady level is the last part of each ON phase, the background the last part of each OFF
// phase; the background energy is subtracted before the backward integration, which ends where
// the averaged decay meets the background.
//
// Threading: plain functions on their arguments.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace reverb {

struct Recording {
    std::vector<float> samples; // mono, -1..1
    double sampleRate = 0;      // Hz
    std::vector<double> offsSeconds;
};

struct Options {
    int fraction = 1;          // 1 octaves, 3 third-octaves
    double lowHz = 125.0;      // the lowest and highest band centres analysed (nominal)
    double highHz = 4000.0;
    std::optional<double> calibrationDbfsAtReference; // the input's level of the calibrator
    std::optional<double> referenceDbSpl;             // the calibrator's level
};

struct Band {
    double centreHz = 0;
    int fraction = 1;
    std::optional<double> edtS, t20S, t30S, sigmaT20S, sigmaT30S;
    double steadyDb = 0, backgroundDb = 0, rangeDb = 0;
    std::optional<double> curvaturePct;
    int decays = 0;
    int positions = 0;
    std::vector<std::string> flags;
};

struct Result {
    std::vector<Band> bands;
    std::string grade;      // "survey", "engineering", "precision" or "" when none is met
    std::string levelUnit;  // "dBFS" or "dB SPL"
};

// The nominal mid-band frequencies from lowHz to highHz (octaves base two from 1 kHz; third
// octaves base ten as the band filters name them).
std::vector<double> BandCentres(int fraction, double lowHz, double highHz);

Result Analyze(const std::vector<Recording>& positions, const Options& options);

std::string ToJson(const Result& result);
std::string ToCsv(const Result& result);
std::string ToTable(const Result& result);

} // namespace reverb
