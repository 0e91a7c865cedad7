#include "program/measure/Calibration.h"

#include "dsp/Fft.h"
#include "program/measure/Record.h"
#include "platform/i18n/Translate.h"
#include "platform/sys/AtomicFile.h"
#include "platform/sys/Sys.h"

#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cwchar>
#include <cstdlib>
#include <ctime>
#include <algorithm>
#include <sstream>
#include <vector>

namespace measure {

namespace {

struct Line {
    std::string device;
    reverb::Calibration calibration;
    std::string measured;
    std::string text;   // as read, written back unchanged for every other device
    bool hasDevice = false;
    bool valid = false;  // a plausible calibration
};

bool ParseNumber(const std::string& text, double& value)
{
    if (text.empty()) return false;
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    return end == text.c_str() + text.size() && std::isfinite(value);
}

// The file's lines, each with its device and whether it holds a calibration to use; nullopt
// when the file exists but is over the cap or unreadable.
std::optional<std::vector<Line>> ReadLines(const std::filesystem::path& file)
{
    std::string whole;
    if (!sys::ReadSmallFile(file.string(), kCalibrationFileCap, whole)) {
        if (errno == ENOENT) return std::vector<Line>{};
        return std::nullopt;
    }
    std::vector<Line> lines;
    std::istringstream in(whole);
    std::string text;
    while (std::getline(in, text)) {
        if (!text.empty() && text.back() == '\r') text.pop_back();
        if (text.empty()) continue;
        Line line;
        line.text = text;
        const std::size_t a = text.find('\t');
        const std::size_t b = a == std::string::npos ? a : text.find('\t', a + 1);
        if (b != std::string::npos) {
            const std::size_t c = text.find('\t', b + 1);
            line.device = text.substr(b + 1, c == std::string::npos ? std::string::npos : c - b - 1);
            line.hasDevice = true;
            if (c != std::string::npos) line.measured = line.calibration.date = text.substr(c + 1);
            line.valid = ParseNumber(text.substr(0, a), line.calibration.dbfsAtReference) &&
                         ParseNumber(text.substr(a + 1, b - a - 1), line.calibration.referenceDbSpl) &&
                         IsPlausible(line.calibration);
        }
        lines.push_back(line);
    }
    return lines;
}

} // namespace

bool IsPlausible(const reverb::Calibration& c)
{
    return c.dbfsAtReference >= kCalibratorFloorDbfs && c.dbfsAtReference <= 0.0 &&
           c.referenceDbSpl >= kMinReferenceDbSpl && c.referenceDbSpl <= kMaxReferenceDbSpl;
}

std::optional<StoredCalibration> LoadStoredCalibration(const std::filesystem::path& file, const std::string& device)
{
    const auto lines = ReadLines(file);
    if (!lines) return std::nullopt;
    for (const Line& line : *lines)
        if (line.valid && line.device == device) return StoredCalibration{line.calibration, line.measured};
    return std::nullopt;
}

std::optional<reverb::Calibration> LoadCalibration(const std::filesystem::path& file, const std::string& device)
{
    const auto stored = LoadStoredCalibration(file, device);
    if (!stored) return std::nullopt;
    return stored->calibration;
}

std::string CalibrationTimeNow()
{
    return LocalMinuteText(std::time(nullptr));
}

bool SaveCalibration(const std::filesystem::path& file, const std::string& device, const reverb::Calibration& calibration,
                     const std::string& measuredGiven)
{
    // Read now, unless the caller or the calibration says when.
    const std::string measured = !measuredGiven.empty()      ? measuredGiven
                                 : !calibration.date.empty() ? calibration.date
                                                             : CalibrationTimeNow();
    if (device.find_first_of("\t\r\n") != std::string::npos || measured.find_first_of("\t\r\n") != std::string::npos ||
        !IsPlausible(calibration))
        return false;
    auto lines = ReadLines(file);
    if (!lines) return false;
    // Plausible numbers are short: "-80.00\t140.0\t" fits with room to spare.
    char numbers[64];
    std::snprintf(numbers, sizeof numbers, "%.2f\t%.1f\t", calibration.dbfsAtReference, calibration.referenceDbSpl);
    const std::string ours = numbers + device + (measured.empty() ? "" : "\t" + measured) + "\n";
    std::string text;
    bool replaced = false;
    for (const Line& line : *lines) {
        if (line.hasDevice && line.device == device) {
            if (!replaced) text += ours;
            replaced = true;
        } else {
            text += line.text + "\n";
        }
    }
    if (!replaced) text += ours;
    return sys::WriteWholeFile(file.string(), text);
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

// The share of a tone's energy its main lobe holds under a Hann window (+-3 bins: all but
// some 1e-4), and the share a calibrator must have of what is heard: a calibrator's harmonics
// and the room's background stay well under a tenth of its energy, noise spreads far wider.
constexpr int kToneBins = 3;
constexpr double kToneShare = 0.9;
// A calibrator is steady to a tenth of a dB; 0.1 s blocks of it that differ by more than this
// are a tone that comes and goes, or a calibrator moved on the microphone.
constexpr double kSteadySwingDb = 1.0;
constexpr double kBlockSeconds = 0.1;
// The band a calibrator's tone lies in: its third-octave, f 10^(+-0.05) (891 .. 1122 Hz for
// 1 kHz), far wider than a calibrator's tolerance of a few per cent.
constexpr double kBandHalfWidth = 0.05;

} // namespace

InputLevel CheckCalibrator(const std::vector<float>& samples, double rate, double frequencyHz)
{
    InputLevel result;
    result.frequencyHz = frequencyHz;
    result.dbfs = LevelDbfs(samples.data(), samples.size());
    if (samples.empty() || !(rate > 0) || result.dbfs < kCalibratorFloorDbfs) {
        result.end = InputLevel::End::TooQuiet;
        return result;
    }
    if (result.dbfs > 0.0) {   // louder than a full-scale sine: the input clips
        result.end = InputLevel::End::Clipped;
        return result;
    }

    // The spectrum of the longest power-of-two stretch (at most 2^16 samples: 0.7 Hz bins at
    // 48 kHz), Hann-windowed.
    int log2 = 1;
    while (log2 < 16 && (std::size_t{1} << (log2 + 1)) <= samples.size()) ++log2;
    const std::size_t n = std::size_t{1} << log2;
    std::vector<double> re(n), im(n, 0.0);
    const double pi = 3.14159265358979323846;
    for (std::size_t i = 0; i < n; ++i)
        re[i] = samples[i] * (0.5 - 0.5 * std::cos(2.0 * pi * static_cast<double>(i) / static_cast<double>(n)));
    Fft(re.data(), im.data(), static_cast<int>(n), log2, 0);
    std::vector<double> power(n / 2 + 1);
    double total = 0;
    std::size_t peak = 1;
    for (std::size_t k = 1; k < power.size(); ++k) {   // DC left out: an input's offset is no tone
        power[k] = re[k] * re[k] + im[k] * im[k];
        total += power[k];
        if (power[k] > power[peak]) peak = k;
    }
    double lobe = 0;
    for (std::size_t k = peak > kToneBins ? peak - kToneBins : 1; k <= std::min(power.size() - 1, peak + kToneBins); ++k)
        lobe += power[k];
    result.toneHz = static_cast<double>(peak) * rate / static_cast<double>(n);
    if (!(total > 0) || lobe < kToneShare * total) {
        result.end = InputLevel::End::NotATone;
        return result;
    }
    const double ratio = result.toneHz / frequencyHz;
    if (std::fabs(std::log10(ratio)) > kBandHalfWidth) {
        result.end = InputLevel::End::WrongFrequency;
        return result;
    }
    const auto block = static_cast<std::size_t>(kBlockSeconds * rate);
    double lowest = 1e300, highest = -1e300;
    for (std::size_t from = 0; block > 0 && from + block <= samples.size(); from += block) {
        const double db = LevelDbfs(samples.data() + from, block);
        lowest = std::min(lowest, db);
        highest = std::max(highest, db);
    }
    if (highest - lowest > kSteadySwingDb) result.end = InputLevel::End::NotSteady;
    return result;
}

CalibrationStep KeepCalibration(const std::filesystem::path& file, const std::string& device, const InputLevel& level,
                                double referenceDbSpl)
{
    CalibrationStep step;
    step.level = level;
    step.referenceDbSpl = referenceDbSpl;
    step.previous = LoadStoredCalibration(file, device);
    if (level.end == InputLevel::End::Ok)
        step.saved = SaveCalibration(file, device, {level.dbfs, referenceDbSpl}, CalibrationTimeNow());
    return step;
}

std::wstring CalibrationStepText(const CalibrationStep& step)
{
    std::wstring text;
    if (step.level.end == InputLevel::End::Ok) {
        text = Formatted(step.saved ? L"新しい校正: %.1f dB SPL = %.2f dBFS (保存しました)"
                                    : L"新しい校正: %.1f dB SPL = %.2f dBFS (保存できません)",
                         step.referenceDbSpl, step.level.dbfs);
    } else {
        text = InputLevelText(step.level) + L"\n" + i18n::Tr(L"校正は変えていません");
    }
    text += L"\n";
    if (step.previous) {
        const std::wstring when =
            step.previous->measured.empty() ? i18n::Tr(L"日時不明") : sys::Utf8ToWide(step.previous->measured);
        text += Formatted(L"前回の校正: %.1f dB SPL = %.2f dBFS (%ls)", step.previous->calibration.referenceDbSpl,
                          step.previous->calibration.dbfsAtReference, when.c_str());
    } else {
        text += i18n::Tr(L"前回の校正: なし");
    }
    return text;
}

std::wstring InputLevelText(const InputLevel& level)
{
    wchar_t text[512];
    switch (level.end) {
    case InputLevel::End::Ok: return {};
    case InputLevel::End::Stopped: return i18n::Tr(L"校正を中止しました");
    case InputLevel::End::NoDevice:
        std::swprintf(text, sizeof text / sizeof text[0], i18n::Tr(L"入力デバイスを開けません (%ls)").c_str(),
                      sys::Utf8ToWide(level.detail).c_str());
        return text;
    case InputLevel::End::Lost: return i18n::Tr(L"録音中に入力デバイスが失われました。接続を確かめてください");
    case InputLevel::End::Clipped: return i18n::Tr(L"録音がクリップしました。入力の感度を下げてください");
    case InputLevel::End::TooQuiet:
        std::swprintf(text, sizeof text / sizeof text[0], i18n::Tr(L"校正器の音が聞こえません (%.1f dBFS)").c_str(),
                      level.dbfs);
        return text;
    case InputLevel::End::NotATone:
        return Formatted(L"校正器の音ではありません: 一定の純音が聞こえません (%.1f dBFS)。校正器がマイクロホンに取り付けられ、"
                         L"鳴っているか確かめてください",
                         level.dbfs);
    case InputLevel::End::WrongFrequency:
        return Formatted(L"聞こえる音は %.0f Hz で、校正器の %.0f Hz ではありません。校正器の周波数を確かめてください",
                         level.toneHz, level.frequencyHz);
    case InputLevel::End::NotSteady:
        return i18n::Tr(L"校正器の音のレベルが一定しません。校正器を動かさずにもう一度測ってください");
    }
    return {};
}

} // namespace measure
