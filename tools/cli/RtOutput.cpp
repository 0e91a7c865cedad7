#include "tools/cli/RtOutput.h"

#include "tools/cli/Cli.h"
#include "tools/common/DecayPlot.h"
#include "tools/common/Plot.h"

#include "program/measure/Analysis.h"

#include "platform/i18n/Translate.h"
#include "platform/sys/Sys.h"

#include <cstdio>
#include <filesystem>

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
        if (!tools::SaveDecayPlot(result.positions[i], result.splLevels, path)) {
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
        Say(L"tess-cli: %s に書き込めません", target->c_str());
        return false;
    }
    return png.empty() || result.positions.empty() || SaveRtPlots(result, png, !targets.ToStdout());
}

} // namespace cli
