// `tess-cli calibrate`: the input's level while a calibrator sounds, kept for that input so that
// measurements report levels in dB SPL.
#include "tools/cli/Cli.h"

#include "program/engine/Main.h"
#include "program/measure/Calibration.h"
#include "program/measure/Measurement.h"

#include <charconv>
#include <cmath>
#include <csignal>
#include <filesystem>
#include <string>
#include <string_view>

namespace cli {

int RunCalibrate(Args args)
{
    std::string device;
    double reference = 94.0, seconds = 5.0, channel = 0;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        if (i + 1 >= args.size()) {
            Say(L"tess-cli: %s に値がありません", args[i]);
            return kExitUsage;
        }
        const std::string_view value = args[++i];
        if (arg == "--input") {
            device = std::string(value);
        } else if (arg == "--reference") {
            if (!ParseDouble(value, reference) || reference < 60 || reference > 140) {
                Say(L"tess-cli: --reference は 60 から 140 dB SPL です");
                return kExitUsage;
            }
        } else if (arg == "--seconds") {
            if (!ParseDouble(value, seconds) || seconds < 1 || seconds > 60) {
                Say(L"tess-cli: --seconds は 1 から 60 秒です");
                return kExitUsage;
            }
        } else if (arg == "--channel") {
            if (!ParseDouble(value, channel) || channel < 0 || channel > 64 || channel != std::floor(channel)) {
                Say(L"tess-cli: --channel は 0 (モノラル) から 64 です");
                return kExitUsage;
            }
        } else {
            Say(L"tess-cli: 不明なオプションです: %s", args[i - 1]);
            return kExitUsage;
        }
    }

    Say(L"tess-cli: 校正器 (1 kHz) の音を %.0f 秒間録音しています", seconds);
    const measure::InputLevel level =
        measure::MeasureInputLevel(device, static_cast<int>(channel), seconds, StopRequested());
    if (level.end != measure::InputLevel::End::Ok) {
        Error("%s", sys::WideToUtf8(measure::InputLevelText(level)).c_str());
        if (level.end == measure::InputLevel::End::Stopped)
            return StopExitStatus() ? StopExitStatus() : 128 + SIGINT;
        return kExitFailure;
    }

    CMain main;
    main.PrepareFolders();
    const std::filesystem::path file =
        std::filesystem::path(sys::WideToUtf8(main.m_strAppFolder.Str())) / measure::kCalibrationFileName;
    if (!measure::SaveCalibration(file, device, {level.dbfs, reference})) {
        Say(L"tess-cli: 校正を保存できません: %s", file.string().c_str());
        return kExitFailure;
    }
    Say(L"tess-cli: %.1f dB SPL は入力で %.2f dBFS です。保存しました: %s", reference, level.dbfs,
        file.string().c_str());
    return kExitOk;
}

} // namespace cli
