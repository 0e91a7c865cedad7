// The inputs' calibrations, kept in a small text file of their own beside the settings file (the
// settings record's fixed layout never holds them): one line per input device,
//
//   <dBFS at reference> TAB <reference dB SPL> TAB <device name, empty for the default input>
//
// written whole or not at all (sys::AtomicFile). A file larger than kCalibrationFileCap, or a
// line that does not parse, counts as no calibration for the lines it spoils; saving keeps every
// other device's line.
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

std::optional<reverb::Calibration> LoadCalibration(const std::filesystem::path& file, const std::string& device);
// False when the file cannot be written, is over the cap (it is then left alone), or the device
// name holds a tab or a line break.
bool SaveCalibration(const std::filesystem::path& file, const std::string& device, const reverb::Calibration& calibration);

// Why the calibrator step gave no level, in the user's language, one line (with the level heard
// or the device's reason where it tells more); empty for Ok.
std::wstring InputLevelText(const InputLevel& level);

} // namespace measure
