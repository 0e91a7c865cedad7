#include "tools/cli/RtOutput.h"

#include "tools/cli/Cli.h"
#include "tools/common/DecayPlot.h"
#include "tools/common/Plot.h"

#include "program/measure/Analysis.h"

#include "platform/i18n/Translate.h"
#include "platform/sys/FileIdentity.h"
#include "platform/sys/Sys.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <utility>
#include <vector>

namespace cli {

namespace {

std::string PlotPath(const std::string& png, std::size_t i)
{
    if (i == 0) return png;
    const std::filesystem::path p(png);
    return (p.parent_path() / (p.stem().string() + "-" + std::to_string(i + 1) + p.extension().string())).string();
}

} // namespace

void PrintRtTable(const reverb::Result& result)
{
    std::fputs(reverb::FormatTable(result).c_str(), stdout);
    const std::wstring grade = result.grade ? measure::GradeText(*result.grade) : i18n::Tr(L"なし (測定点が一つ)");
    std::printf(sys::WideToUtf8(i18n::Tr(L"等級: %s、レベルの単位: %s")).c_str(), sys::WideToUtf8(grade).c_str(),
                result.splLevels ? "dB SPL" : "dBFS");
    std::printf("\n");
}

bool SaveRtPlots(const reverb::Result& result, const std::string& png, bool announce)
{
    char programName[] = "tess-cli";
    tools::ImageApplication app(programName);
    for (std::size_t i = 0; i < result.positions.size(); ++i) {
        const std::string path = PlotPath(png, i);
        if (!tools::SaveDecayPlot(result.positions[i], result.splLevels, path,
                                  result.setUp ? result.setUp->dateTime : std::string())) {
            Say(L"tess-cli: %s に書き込めません", path.c_str());
            return false;
        }
        if (announce) std::printf(sys::WideToUtf8(i18n::Tr(L"プロット: %s")).c_str(), path.c_str()), std::printf("\n");
    }
    return true;
}

bool WriteRtResult(const reverb::Result& result, const TextTargets& targets, const std::string& png)
{
    if (!targets.ToStdout()) PrintRtTable(result);
    for (const auto& [target, text] : {std::pair{&targets.json, &reverb::FormatJson}, std::pair{&targets.csv, &reverb::FormatCsv}}) {
        if (target->empty() || WriteTarget(*target, text(result))) continue;
        if (*target == "-") Say(L"tess-cli: 標準出力に書き込めません");
        else Say(L"tess-cli: %s に書き込めません", target->c_str());
        return false;
    }
    if (!png.empty() && !result.positions.empty() && !SaveRtPlots(result, png, !targets.ToStdout())) return false;
    // Standard output is buffered: a full device is seen at the flush, if not before.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        Say(L"tess-cli: 標準出力に書き込めません");
        return false;
    }
    return true;
}

void RefuseOutputsOverFiles(const TextTargets& targets, const std::string& png, std::size_t pictures,
                            const std::vector<std::filesystem::path>& keep)
{
    // (option, file) of every file the command writes.
    std::vector<std::pair<std::string, std::string>> outputs;
    for (const auto& [option, target] : {std::pair{"--json", &targets.json}, std::pair{"--csv", &targets.csv}})
        if (!target->empty() && *target != "-") outputs.emplace_back(option, *target);
    if (!png.empty())
        for (std::size_t i = 0; i < std::max<std::size_t>(pictures, 1); ++i) outputs.emplace_back("--png", PlotPath(png, i));
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        const auto& [option, file] = outputs[i];
        for (std::size_t j = 0; j < i; ++j)
            if (sys::SameFile(file, outputs[j].second))
                Refuse(L"tess-cli: %s の出力先 %s は %s の出力先と同じファイルです", option.c_str(), file.c_str(),
                       outputs[j].first.c_str());
        for (const std::filesystem::path& kept : keep)
            if (sys::SameFile(file, kept))
                Refuse(L"tess-cli: %s の出力先 %s は録音または結果のファイル %s です", option.c_str(), file.c_str(),
                       kept.string().c_str());
    }
}

} // namespace cli
