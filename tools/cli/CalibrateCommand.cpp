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
    double reference = 94.0, seconds = 5.0, frequency = measure::kCalibratorHz;
    int channel = 0;
    OptionReader reader(args);
    while (reader.Next()) {
        if (reader.Is("--input")) {
            device = std::string(reader.Value());
        } else if (reader.Is("--reference")) {
            if (!ParseDouble(reader.Value(), reference) || reference < 60 || reference > 140)
                Refuse(L"tess-cli: --reference は 60 から 140 dB SPL です");
        } else if (reader.Is("--frequency")) {
            // A sound calibrator's 1 kHz, or a pistonphone's 250 Hz.
            if (!ParseDouble(reader.Value(), frequency) || (frequency != measure::kCalibratorHz && frequency != measure::kPistonphoneHz))
                Refuse(L"tess-cli: --frequency は 1000 (校正器) か 250 (ピストンホン) です");
        } else if (reader.Is("--seconds")) {
            if (!ParseDouble(reader.Value(), seconds) || seconds < 1 || seconds > 60)
                Refuse(L"tess-cli: --seconds は 1 から 60 秒です");
        } else if (reader.Is("--input-channel") || reader.Is("--channel")) {
            // --channel: the old spelling, kept for scripts.
            channel = ParseInputChannel(reader);
        } else {
            reader.Unknown();
        }
    }

    Say(L"tess-cli: 校正器 (%.0f Hz) の音を %.0f 秒間録音しています", frequency, seconds);
    const measure::InputLevel level = measure::MeasureInputLevel(device, channel, seconds, StopRequested(), frequency);
    if (level.end == measure::InputLevel::End::Stopped || level.end == measure::InputLevel::End::NoDevice ||
        level.end == measure::InputLevel::End::Lost) {
        Error("%s", sys::WideToUtf8(measure::InputLevelText(level)).c_str());
        if (level.end == measure::InputLevel::End::Stopped)
            return StopExitStatus() ? StopExitStatus() : 128 + SIGINT;
        return kExitFailure;
    }

    CMain main;
    main.PrepareFolders();
    const std::filesystem::path file =
        std::filesystem::path(sys::WideToUtf8(main.m_strAppFolder.Str())) / measure::kCalibrationFileName;
    // Checked, compared with the previous calibration and kept (or refused) below the front
    // ends: the window's calibration dialog says the same.
    const measure::CalibrationStep step = measure::KeepCalibration(file, device, level, reference);
    Error("%s", sys::WideToUtf8(measure::CalibrationStepText(step)).c_str());
    if (level.end != measure::InputLevel::End::Ok) return kExitFailure;
    if (!step.saved) {
        Say(L"tess-cli: 校正を保存できません: %s", file.string().c_str());
        return kExitFailure;
    }
    Say(L"tess-cli: 保存しました: %s", file.string().c_str());
    return kExitOk;
}

} // namespace cli
