// tess-cli list: the Data folder and what each cached file is.
#include "tools/cli/Cli.h"

#include "tools/common/WaveFile.h"

#include "program/engine/Main.h"
#include "platform/sys/Sys.h"

#include <algorithm>
#include <filesystem>
#include <vector>

namespace fs = std::filesystem;

namespace cli {

int RunList(Args args)
{
    OptionReader reader(args);
    while (reader.Next()) reader.Unknown();
    CMain main;
    main.PrepareFolders();
    const fs::path data(sys::WideToUtf8(main.m_strDataFolder.Str()));
    std::vector<fs::path> files;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(data, ec))
        if (entry.is_regular_file(ec) && entry.path().extension() == ".wav") files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    std::printf("%s\n", data.c_str());
    for (const fs::path& f : files) {
        std::string what = "(not a cache name)";
        if (const auto name = engine::ParseCacheName(f.filename().string()))
            what = std::string(engine::SourceWord(name->source)) + ", " + name->bands.Describe() + ", " +
                   std::to_string(name->levelDb) + " dB";
        tools::WaveData info;
        std::size_t frames = 0;
        std::string error;
        char length[48] = "unreadable";
        if (tools::ReadWaveInfo(f, info, frames, error))
            std::snprintf(length, sizeof length, "%.1f s at %u Hz", static_cast<double>(frames) / info.sampleRate,
                          info.sampleRate);
        std::printf("  %-26s %-32s %s\n", f.filename().c_str(), what.c_str(), length);
    }
    if (files.empty()) std::printf("  (empty)\n");
    return kExitOk;
}

} // namespace cli
