#include "tools/cli/Recordings.h"

#include "program/engine/Selection.h"
#include "program/measure/Analysis.h"
#include "program/measure/Calibration.h"
#include "platform/sys/Sys.h"

#include <cerrno>
#include <cstring>

namespace cli {

bool ReadAnalysisBands(OptionReader& reader, AnalysisBands& bands)
{
    if (!reader.Is("--octaves") && !reader.Is("--thirds")) return false;
    if (bands.given) Refuse(L"tess-cli: --octaves と --thirds は同時に指定できません");
    bands.given = true;
    const bool thirds = reader.Is("--thirds");
    const std::string_view value = reader.Value();
    const std::optional<engine::BandSelection> s = thirds ? engine::ParseThirdRange(value) : engine::ParseOctaveRange(value);
    // Band indices of the engine's grids: octaves from 31.5 Hz (exponent -5), thirds from
    // 25 Hz (exponent -16).
    bands.fraction = thirds ? 3 : 1;
    const int shift = thirds ? -16 : -5;
    bool ok = s.has_value();
    if (ok) {
        bands.first = s->first + shift;
        bands.last = s->last + shift;
        ok = *bands.first >= (thirds ? reverb::kThirdFirst : reverb::kOctaveFirst);
    }
    if (!ok)
        Refuse(thirds ? L"tess-cli: --thirds は 50 から 10k までの範囲で指定してください (例: 100-5k)"
                      : L"tess-cli: --octaves は 63 から 8k までの範囲で指定してください (例: 125-4k)");
    return true;
}

reverb::Calibration ReadCalibration(OptionReader& reader)
{
    reverb::Calibration c;
    const std::string_view value = reader.Value();
    const auto at = value.find('@');
    if (!ParseDouble(value.substr(0, at), c.dbfsAtReference) ||
        (at != std::string_view::npos && !ParseDouble(value.substr(at + 1), c.referenceDbSpl)))
        reader.BadValue();
    // A calibration no input can have would turn every level into nonsense and null every value.
    if (!measure::IsPlausible(c))
        Refuse(L"tess-cli: --calibration は %.0f から 0 dBFS、校正器は %.0f から %.0f dB SPL です", measure::kCalibratorFloorDbfs,
               measure::kMinReferenceDbSpl, measure::kMaxReferenceDbSpl);
    return c;
}

std::optional<reverb::Recording> LoadRecordingOrSay(const std::string& file, int channel)
{
    reverb::LoadError error{};
    std::optional<reverb::Recording> r = reverb::LoadRecording(file, channel - 1, &error);
    if (!r) Error("%s", sys::WideToUtf8(measure::LoadErrorText(error, file, channel, errno)).c_str());
    return r;
}

std::unique_ptr<reverb::WaveFileSource> OpenRecordingOrSay(const std::string& file, int channel)
{
    reverb::LoadError error{};
    std::unique_ptr<reverb::WaveFileSource> source = reverb::WaveFileSource::Open(file, channel - 1, &error);
    if (!source) Error("%s", sys::WideToUtf8(measure::LoadErrorText(error, file, channel, errno)).c_str());
    return source;
}

} // namespace cli
