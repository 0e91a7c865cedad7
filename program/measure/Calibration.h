// The inputs' calibrations, kept in a small text file of their own beside the settings file (the
// settings record's fixed layout never holds them): one line per input device,
//
//   <dBFS at reference> TAB <reference dB SPL> TAB <device name, empty for the default input>
//   [TAB <when it was measured: local "YYYY-MM-DD HH:MM">]
//
// written whole or not at all (sys::AtomicFile). A file larger than kCalibrationFileCap, or a
// line that does not parse or holds an implausible calibration (IsPlausible), counts as no
// calibration for the lines it spoils; saving keeps every other device's line as it was.
//
// A calibrator is accepted only as a steady tone that holds the band it should be in: a 1 kHz
// sound calibrator or a 250 Hz pistonphone, its level at the input between
// kCalibratorFloorDbfs and full scale. Silence, noise, a tone of another frequency or one that
// comes and goes are refused, and the calibration kept before stays (CheckCalibrator).
//
// Threading: plain functions on their arguments.
#pragma once

#include "program/measure/Analysis.h"
#include "program/measure/Measurement.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace measure {

inline constexpr const char* kCalibrationFileName = "InputCalibration.txt";
// Far above any real number of devices (a line is well under 300 bytes).
inline constexpr std::uintmax_t kCalibrationFileCap = 64 * 1024;

// Calibrator levels a calibration can have: 60 .. 140 dB SPL (the calibrators and pistonphones
// made), read at kCalibratorFloorDbfs .. 0 dBFS.
inline constexpr double kMinReferenceDbSpl = 60.0, kMaxReferenceDbSpl = 140.0;
bool IsPlausible(const reverb::Calibration& calibration);

struct StoredCalibration {
    reverb::Calibration calibration;
    std::string measured;   // local "YYYY-MM-DD HH:MM"; empty for a line saved without it
                            // (also in calibration.date)
};

std::optional<reverb::Calibration> LoadCalibration(const std::filesystem::path& file, const std::string& device);
std::optional<StoredCalibration> LoadStoredCalibration(const std::filesystem::path& file, const std::string& device);
// False when the file cannot be written, is over the cap (it is then left alone), the device
// name holds a tab or a line break, or the calibration is not plausible. measured: when (local
// "YYYY-MM-DD HH:MM", kept beside it); empty: the calibration's own date, else now.
bool SaveCalibration(const std::filesystem::path& file, const std::string& device, const reverb::Calibration& calibration,
                     const std::string& measured = {});
// Now as SaveCalibration keeps it.
std::string CalibrationTimeNow();

// The calibrator's frequencies: a sound calibrator's 1 kHz, a pistonphone's 250 Hz.
inline constexpr double kCalibratorHz = 1000.0, kPistonphoneHz = 250.0;

// Whether `samples` (full scale 1.0, at rate Hz) are a calibrator at frequencyHz: level.end Ok
// with its level, or why not (TooQuiet, Clipped is the recorder's, NotATone, WrongFrequency,
// NotSteady), with the level and the strongest frequency heard.
InputLevel CheckCalibrator(const std::vector<float>& samples, double rate, double frequencyHz);

// A calibration step's end for the front ends: what was heard, the previous calibration of the
// input (if any), and whether the new one was kept.
struct CalibrationStep {
    InputLevel level;
    double referenceDbSpl = 94.0;
    std::optional<StoredCalibration> previous;
    bool saved = false;
};
// Saves the calibrator's level when it is accepted (the previous calibration stays otherwise);
// the step's previous calibration is read first.
CalibrationStep KeepCalibration(const std::filesystem::path& file, const std::string& device, const InputLevel& level,
                                double referenceDbSpl);
// The step's lines in the user's language: the new value beside the previous one and its date,
// or why the calibrator was refused and that the previous one stays.
std::wstring CalibrationStepText(const CalibrationStep& step);

// Why the calibrator step gave no level, in the user's language, one line (with the level heard
// or the device's reason where it tells more); empty for Ok.
std::wstring InputLevelText(const InputLevel& level);

} // namespace measure
