#include "program/measure/Calibration.h"

#include "platform/i18n/Translate.h"
#include "platform/sys/AtomicFile.h"
#include "platform/sys/Sys.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cwchar>
#include <cstdlib>
#include <sstream>
#include <vector>

namespace measure {

namespace {

struct Line {
    std::string device;
    reverb::Calibration calibration;
};

bool ParseNumber(const std::string& text, double& value)
{
    if (text.empty()) return false;
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    return end == text.c_str() + text.size() && std::isfinite(value);
}

// The file's lines that parse; nullopt when the file exists but is over the cap or unreadable.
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
        const std::size_t a = text.find('\t');
        const std::size_t b = a == std::string::npos ? a : text.find('\t', a + 1);
        if (b == std::string::npos) continue;
        Line line;
        line.device = text.substr(b + 1);
        if (ParseNumber(text.substr(0, a), line.calibration.dbfsAtReference) &&
            ParseNumber(text.substr(a + 1, b - a - 1), line.calibration.referenceDbSpl))
            lines.push_back(line);
    }
    return lines;
}

} // namespace

std::optional<reverb::Calibration> LoadCalibration(const std::filesystem::path& file, const std::string& device)
{
    const auto lines = ReadLines(file);
    if (!lines) return std::nullopt;
    for (const Line& line : *lines)
        if (line.device == device) return line.calibration;
    return std::nullopt;
}

bool SaveCalibration(const std::filesystem::path& file, const std::string& device, const reverb::Calibration& calibration)
{
    if (device.find_first_of("\t\r\n") != std::string::npos || !std::isfinite(calibration.dbfsAtReference) ||
        !std::isfinite(calibration.referenceDbSpl))
        return false;
    auto lines = ReadLines(file);
    if (!lines) return false;
    std::string text;
    bool replaced = false;
    char numbers[64];
    for (Line& line : *lines) {
        if (line.device == device) {
            line.calibration = calibration;
            replaced = true;
        }
        std::snprintf(numbers, sizeof numbers, "%.2f\t%.1f\t", line.calibration.dbfsAtReference,
                      line.calibration.referenceDbSpl);
        text += numbers + line.device + "\n";
    }
    if (!replaced) {
        std::snprintf(numbers, sizeof numbers, "%.2f\t%.1f\t", calibration.dbfsAtReference, calibration.referenceDbSpl);
        text += numbers + device + "\n";
    }
    return sys::WriteWholeFile(file.string(), text);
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
    }
    return {};
}

} // namespace measure
