// The output device the user chose for playback, kept in a small text file of its own beside
// the settings file: one line, the device's name as the sound system lists it. No file, or an
// empty one, means the system's default device. The settings record itself never holds it, so
// its fixed layout stays as it is.
//
// Threading: plain functions on their arguments.
#pragma once

#include <filesystem>
#include <string>

namespace engine {

// The choice file's name in the folder of the settings file.
inline constexpr const char* kOutputDeviceFileName = "OutputDevice.txt";

// The first line of the file (without its line end); empty when there is no readable file.
std::string LoadOutputDeviceChoice(const std::filesystem::path& file);

// Writes the choice whole or not at all (a work file renamed over the old one); the default
// device (empty name) removes the file. False when the folder cannot be written.
bool SaveOutputDeviceChoice(const std::filesystem::path& file, const std::string& name);

} // namespace engine
