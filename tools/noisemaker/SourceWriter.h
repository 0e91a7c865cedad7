// Where a made source noise is written: through the program engine's own writer when the tools
// are built with the engine, so the bytes are by construction what the program writes; otherwise
// through the tools' writer of the same 44-byte layout. Either way the file appears complete or
// not at all under its final name.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

bool WriteSourceWave(const std::filesystem::path& path, std::uint32_t sampleRate,
                     const std::vector<float>& samples, std::string& error);
