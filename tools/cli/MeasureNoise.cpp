#include "tools/cli/MeasureNoise.h"

#include "program/engine/Generation.h"
#include "program/engine/Road.h"
#include "platform/sys/Sys.h"

#include <filesystem>


namespace cli {

snd::MeasureDevices KeptMeasureDevices()
{
    return snd::ReadMeasureDevices(std::filesystem::path(sys::WideToUtf8(CMain::ProgramFolderFor(sys::ProgramPath()))) /
                                   snd::kMeasureDevicesFileName);
}

std::optional<std::string> MakeMeasureNoise(CMain& main, const engine::BandSelection& bands, int levelDb,
                                            const std::string& label, const std::optional<engine::BandGains>& gains)
{
    engine::Selection wanted;
    wanted.source = engine::SourceFromSetting(main.m_nSource);
    wanted.bands = gains ? gains->Bands() : bands;
    wanted.levelDb = levelDb;
    wanted.gains = gains;
    generation::LoopRunner runner(
        [&](int segment, int segments) {
            Status().Clear();
            std::fprintf(stderr, "filtering %s: segment %d/%d\n", label.c_str(), segment, segments);
        },
        StopRequested(), SayWaiting);
    const generation::NoiseEnd made = generation::MakeNoise(main, wanted, runner);
    if (!made.requestError.empty()) {
        Status().Clear();
        Error("%s", made.requestError.c_str());
    }
    if (!made.end.Finished()) return std::nullopt;
    return sys::WideToUtf8(made.end.path.Str());
}

} // namespace cli
