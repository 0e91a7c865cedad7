#include "tools/cli/MeasureNoise.h"

#include "program/engine/Generation.h"
#include "program/engine/Road.h"
#include "platform/sys/Sys.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>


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

std::vector<std::pair<engine::BandSelection, measure::BandId>> MeasureBands(const engine::BandSelection& s)
{
    std::vector<std::pair<engine::BandSelection, measure::BandId>> bands;
    for (int i = s.first; i <= s.last; ++i)
        bands.push_back({s.third ? engine::BandSelection::Thirds(i, i) : engine::BandSelection::Octaves(i, i),
                         measure::BandId(s.BandAt(i))});
    return bands;
}

measure::Report RunMeasurement(measure::Measurement& run, CMain& main,
                               const std::vector<std::pair<engine::BandSelection, measure::BandId>>& bands, int levelDb)
{
    MeasureProgressLine line;
    std::atomic<bool> runEnded{false};
    std::thread stopWatch([&] {
        while (!runEnded.load()) {
            if (StopRequested().load()) {
                run.Stop();
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    });
    const measure::Report report = run.Run(
        [&](const measure::BandId& id) -> std::optional<std::string> {
            for (const auto& [selection, b] : bands)
                if (b.band == id.band) return MakeMeasureNoise(main, selection, levelDb, id.label);
            return std::nullopt;
        },
        [&](const measure::Progress& p) { line.Show(p); });
    runEnded = true;
    stopWatch.join();
    Status().Clear();
    return report;
}

} // namespace cli
