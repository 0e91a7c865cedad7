// tess-cli rt report RESULTS.json --pdf FILE|-
//
// The report of a result that is on disk (results.json of a measurement, rt analyze's --json,
// the window's saved set) as a PDF: the same pages the measurement window's File > Report writes
// (program/report/Report.h). A file that is not a result, or an output that would replace the
// input, is refused before anything is written.
#include "tools/cli/Cli.h"

#include "program/measure/Recordings.h"
#include "program/report/Report.h"
#include "reverb/Reverb.h"
#include "tools/common/Plot.h"

#include "platform/i18n/Translate.h"
#include "platform/sys/FileIdentity.h"
#include "platform/sys/Sys.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

int cli::RunRtReport(cli::Args args)
{
    std::string input, pdf;
    cli::OptionReader reader(args);
    while (reader.Next()) {
        if (!reader.IsOption()) {
            if (!input.empty()) reader.Unknown();
            input = std::string(reader.Word());
        } else if (reader.Is("--pdf")) {
            pdf = reader.Target();
            if (pdf.empty()) reader.BadValue();
        } else {
            reader.Unknown();
        }
    }
    if (input.empty()) cli::Refuse(L"tess-cli: rt report には測定結果のファイル (results.json) を一つ指定してください");
    if (pdf.empty()) cli::Refuse(L"tess-cli: rt report には --pdf FILE を指定してください");
    if (pdf != "-" && sys::SameFile(input, pdf)) cli::Refuse(L"tess-cli: --pdf %s は入力のファイルです。別の名前を指定してください", pdf.c_str());

    std::string text;
    if (!sys::ReadSmallFile(input, measure::kResultsFileCap, text)) {
        cli::Say(L"tess-cli: %s を読めません (%s)", input.c_str(), std::strerror(errno));
        return kExitFailure;
    }
    std::string why;
    const std::optional<reverb::Result> result = reverb::ParseJson(text, &why);
    if (!result) {
        cli::Say(L"tess-cli: %s は測定結果のファイルではありません (%s)", input.c_str(), why.c_str());
        return kExitFailure;
    }
    char programName[] = "tess-cli";
    tools::ImageApplication app(programName);
    const std::string bytes = report::Pdf(*result);
    if (bytes.empty() || !cli::WriteTarget(pdf, bytes)) {
        cli::Say(L"tess-cli: %s に書き込めません", pdf.c_str());
        return kExitFailure;
    }
    if (pdf != "-") std::printf("%s\n", cli::Text(L"報告書: %s (%d ページ)", pdf.c_str(), report::PageCount(*result)).c_str());
    return kExitOk;
}
