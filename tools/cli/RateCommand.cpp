// tess-cli rate: the single-number rating of band values typed from another instrument's printout
// or a spreadsheet ("100=33.2 125=35.0 ... 3150=56.1").
#include "tools/cli/Cli.h"

#include "rating/Rating.h"
#include "tools/common/Plot.h"
#include "tools/common/RatingPlot.h"

#include <cmath>
#include <optional>
#include <string>
#include <vector>

namespace cli {

namespace {

// The name a rating is written with when the user names none.
std::string DefaultQuantity(rating::Kind kind) { return kind == rating::Kind::Airborne ? "R" : "Ln"; }

} // namespace

int RunRate(Args args)
{
    OptionReader reader(args);
    std::optional<rating::Kind> kind;
    int fraction = 3;
    std::string quantity, png;
    TextTargets targets;
    std::vector<rating::BandValue> values;
    while (reader.Next()) {
        if (reader.IsOption()) {
            if (reader.Is("--octaves")) fraction = 1;
            else if (reader.Is("--thirds")) fraction = 3;
            else if (reader.Is("--quantity")) {
                quantity = std::string(reader.Value());
                if (quantity.empty() || quantity.size() > 16) reader.BadValue();
            } else if (reader.Is("--png")) {
                png = std::string(reader.Value());
                if (png.empty()) reader.BadValue();
            } else if (!reader.Is("--json") || !targets.Read(reader)) {
                reader.Unknown();
            }
            continue;
        }
        const std::string_view word = reader.Word();
        if (!kind) {
            if (word == "airborne") kind = rating::Kind::Airborne;
            else if (word == "impact") kind = rating::Kind::Impact;
            else Refuse(L"tess-cli: 評価の種類は airborne か impact です (「%s」)", std::string(word).c_str());
            continue;
        }
        const std::size_t equals = word.find('=');
        if (equals == std::string_view::npos)
            Refuse(L"tess-cli: 「%s」は 帯域=値 (例: 500=52.3) の形ではありません", std::string(word).c_str());
        const std::optional<double> hz = ParseBandHz(word.substr(0, equals));
        if (!hz) Refuse(L"tess-cli: 「%s」の帯域は周波数ではありません", std::string(word).c_str());
        double db = 0;
        if (!ParseDouble(word.substr(equals + 1), db))
            Refuse(L"tess-cli: 「%s」の値はデシベルの数値ではありません", std::string(word).c_str());
        values.push_back({*hz, db});
    }
    if (!kind) Refuse(L"tess-cli: airborne か impact を指定してください");
    const rating::Outcome outcome = rating::Rate(*kind, fraction, values);
    if (!outcome.result) throw UsageError{std::string(kTool) + ": " + sys::WideToUtf8(rating::RefusalText(*outcome.refusal))};
    const rating::Result& result = *outcome.result;
    if (quantity.empty()) quantity = DefaultQuantity(*kind);

    if (!targets.ToStdout()) std::fputs(rating::FormatTable(result, quantity).c_str(), stdout);
    if (!targets.json.empty() && !WriteTarget(targets.json, rating::FormatJson(result))) {
        Say(L"tess-cli: %s に書き込めません", targets.json.c_str());
        return kExitFailure;
    }
    if (!png.empty()) {
        char name[] = "tess-cli";
        tools::ImageApplication app(name);
        if (!tools::SaveRatingPlot(result, quantity, tools::RatingTitle(*kind), png)) {
            Say(L"tess-cli: %s に書き込めません", png.c_str());
            return kExitFailure;
        }
    }
    return kExitOk;
}

} // namespace cli
