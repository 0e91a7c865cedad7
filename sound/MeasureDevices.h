// The devices a measurement uses, as the user last chose them in the measurement window: kept in
// a small text file of its own beside OutputDevice.txt (the main window's output choice, which
// it leaves alone), read by the window when it opens and by `tess-cli rt measure` for the
// options it is not given:
//   line 1  the output device's name as the sound system lists it; empty for the default
//   line 2  the output side: "left", "right" or "both" (ChannelWord)
//   line 3  the input device's name; empty for the default
//   line 4  the input channel: 0 the mono mix of all channels, 1 .. kMaxInputChannel one channel
// Written whole or not at all (sys::AtomicFile). No file, a file that cannot be read, or lines
// that do not parse read as the defaults (the file is left alone until the user chooses again).
//
// Threading: plain functions on their arguments.
#pragma once

#include "sound/OutputDevice.h"

#include <filesystem>
#include <string>

namespace snd {

inline constexpr const char* kMeasureDevicesFileName = "MeasureDevices.txt";
inline constexpr int kMaxInputChannel = 64;

struct MeasureDevices {
    std::string outputDevice;
    ChannelChoice outputChannels = ChannelChoice::Both;
    std::string inputDevice;
    int inputChannel = 0;
    bool operator==(const MeasureDevices&) const = default;
};

MeasureDevices ReadMeasureDevices(const std::filesystem::path& file);
// False with a reason in `error` when the choices cannot be kept (folder not writable; a device
// name with a line break, or a channel outside 0 .. kMaxInputChannel, which the file cannot hold).
bool WriteMeasureDevices(const std::filesystem::path& file, const MeasureDevices& devices, std::string& error);

} // namespace snd
