#include "SourceWriter.h"

#include "common/WaveFile.h"

bool WriteSourceWave(const std::filesystem::path& path, std::uint32_t sampleRate,
                     const std::vector<float>& samples, std::string& error)
{
    return tools::WriteMonoFloatWave(path, sampleRate, samples, error);
}
