/*
 * Chooses the writer at compile time: the engine's static function with TESS_TOOLS_WITH_ENGINE
 * defined, otherwise the tools' own.
 */
#include "SourceWriter.h"

#include "common/WaveFile.h"

#ifdef TESS_TOOLS_WITH_ENGINE
#include "Main.h"
#include "sys/Sys.h"
#endif

bool WriteSourceWave(const std::filesystem::path& path, std::uint32_t sampleRate,
                     const std::vector<float>& samples, std::string& error)
{
#ifdef TESS_TOOLS_WITH_ENGINE
    // The engine takes a wide-character name and reports only success or failure, so the message
    // carries no system reason.
    const CString wide(sys::Utf8ToWide(path.string()));
    if (!CMain::WriteFloatWave(wide, static_cast<int>(sampleRate), samples.size(), samples.data())) {
        error = "cannot write " + path.string();
        return false;
    }
    return true;
#else
    return tools::WriteMonoFloatWave(path, sampleRate, samples, error);
#endif
}
