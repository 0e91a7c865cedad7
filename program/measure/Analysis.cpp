#include "program/measure/Analysis.h"

#include "platform/i18n/Translate.h"
#include "platform/sys/Sys.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <cwchar>
#include <cmath>
#include <limits>

namespace measure {

reverb::BandResult AnalyzeBand(const std::vector<float>& samples, double sampleRate,
                               const std::vector<double>& offsSeconds, bands::Band band,
                               const std::optional<reverb::Calibration>& calibration)
{
    reverb::Options options;
    options.fraction = band.fraction;
    options.first = band.exponent;
    options.last = band.exponent;
    options.calibration = calibration;
    reverb::Recording recording;
    recording.samples = samples;
    recording.sampleRate = sampleRate;
    recording.offs = offsSeconds;
    const std::optional<reverb::Result> result = reverb::Analyze({recording}, options);
    if (result && !result->positions.empty() && !result->positions.front().bands.empty())
        return result->positions.front().bands.front();
    reverb::BandResult none;
    none.fraction = band.fraction;
    none.exponent = band.exponent;
    none.centreHz = band.ExactHz();
    none.steadyDb = none.backgroundDb = none.rangeDb = std::numeric_limits<double>::quiet_NaN();
    none.positions = 1;
    none.flags = reverb::kFlagShort;
    return none;
}

std::optional<double> DecayTimeOf(const reverb::BandResult& band)
{
    if (band.t30Seconds) return band.t30Seconds;
    if (band.t20Seconds) return band.t20Seconds;
    return band.edtSeconds;
}

bool HasAnyValue(const reverb::BandResult& band)
{
    return band.edtSeconds || band.t20Seconds || band.t30Seconds;
}

reverb::Result Combine(const std::vector<reverb::BandResult>& bands,
                       const std::optional<reverb::Calibration>& calibration)
{
    reverb::Result result;
    result.splLevels = calibration.has_value();
    result.calibration = calibration;
    // One position reaches no grade of the standard's table.
    result.grade = reverb::GradeOf(1, 0);
    reverb::PositionResult position;
    position.bands = bands;
    for (reverb::BandResult band : bands) {
        band.curve = {};
        result.bands.push_back(std::move(band));
    }
    result.positions.push_back(std::move(position));
    return result;
}

double LevelDbfs(const float* samples, std::size_t count)
{
    double sum = 0;
    for (std::size_t i = 0; i < count; ++i) sum += static_cast<double>(samples[i]) * samples[i];
    return reverb::DbfsOfMeanSquare(std::max(count ? sum / static_cast<double>(count) : 0.0, 1e-30));
}

namespace {

// The Japanese original translated, then filled as swprintf fills it (strings as %ls).
std::wstring Formatted(const wchar_t* original, ...)
{
    wchar_t text[1024];
    va_list args;
    va_start(args, original);
    const int n = std::vswprintf(text, sizeof text / sizeof text[0], i18n::Tr(original).c_str(), args);
    va_end(args);
    return n < 0 ? i18n::Tr(original) : std::wstring(text);
}

} // namespace

std::wstring GradeText(reverb::Grade grade)
{
    switch (grade) {
    case reverb::Grade::Precision: return i18n::Tr(L"精密級");
    case reverb::Grade::Engineering: return i18n::Tr(L"工学級");
    case reverb::Grade::Survey: break;
    }
    return i18n::Tr(L"簡易級");
}

std::wstring LoadErrorText(reverb::LoadError error, const std::string& file, int channel, int openErrno)
{
    const std::wstring name = sys::Utf8ToWide(file);
    switch (error) {
    case reverb::LoadError::CannotOpen:
        return Formatted(L"%ls を開けません: %ls", name.c_str(), sys::Utf8ToWide(std::strerror(openErrno)).c_str());
    case reverb::LoadError::NotWave: return Formatted(L"%ls は WAV ファイルではないか、壊れています", name.c_str());
    case reverb::LoadError::Unsupported:
        return Formatted(L"%ls の形式には対応していません (PCM 8/16/24/32 ビットか浮動小数点 32/64 ビット)", name.c_str());
    case reverb::LoadError::NoSuchChannel: return Formatted(L"%ls にはチャンネル %d がありません", name.c_str(), channel);
    case reverb::LoadError::CannotRead: return Formatted(L"%ls のサンプルを読めません", name.c_str());
    case reverb::LoadError::RateTooLow:
        return Formatted(L"%ls のサンプリング周波数が低すぎます (%d Hz 以上が必要です)", name.c_str(),
                         static_cast<int>(reverb::kMinSampleRate));
    }
    return {};
}

std::wstring AnalysisErrorText(reverb::AnalysisError error, const std::string& recording)
{
    const std::wstring name = sys::Utf8ToWide(recording);
    switch (error) {
    case reverb::AnalysisError::BandAboveNyquist:
        return Formatted(L"%ls のサンプリング周波数では選んだ帯域の上端まで分析できません", name.c_str());
    case reverb::AnalysisError::BadOffs: return Formatted(L"切り替えの時刻が録音 %ls の長さを超えています", name.c_str());
    case reverb::AnalysisError::NoDecays:
        return Formatted(L"%ls に減衰が見つかりません (ON と OFF のレベル差が 20 dB 以上必要です)", name.c_str());
    case reverb::AnalysisError::CannotRead: return Formatted(L"%ls のサンプルを読めません", name.c_str());
    case reverb::AnalysisError::RateTooLow:
    case reverb::AnalysisError::NoRecording:
    case reverb::AnalysisError::BadBands: break;
    }
    return {};
}

std::wstring FlagMeaning(const std::string& flag)
{
    if (flag == "range")
        return i18n::Tr(L"range: 暗騒音までの余裕が足りず、その値は出せません (EDT 20 dB, T20 35 dB, T30 45 dB 必要)");
    if (flag == "bt")
        return i18n::Tr(L"bt: 帯域幅と残響時間の積が小さく、フィルタが減衰を短く見せるおそれがあります");
    if (flag == "curved")
        return i18n::Tr(L"curved: 減衰が曲がっています (T30 が T20 より 1 割以上、偶然のばらつきを超えて長いか短い)");
    if (flag == "nonlinear") return i18n::Tr(L"nonlinear: 減衰が直線からはずれています (T20 か T30 の非直線性 ξ が大きい)");
    if (flag == "short") return i18n::Tr(L"short: OFF の時間が短く、減衰が評価範囲の下まで届いていません");
    if (flag == "dropout") return i18n::Tr(L"dropout: 録音に数でないサンプルがあり、無音として扱いました");
    if (flag == "clipped")
        return i18n::Tr(L"clipped: 録音がクリップしたため、この帯域は分析していません。レベルか入力の感度を下げて測り直してください");
    return sys::Utf8ToWide(flag);
}

} // namespace measure
