// tess-cli insulation analyze: sound insulation between two rooms (or of a floor under a tapping
// machine) from recordings, one per microphone position, with T2 from the receiving room's
// reverberation result or typed in.
#include "tools/cli/Cli.h"
#include "tools/cli/InsulationOutput.h"

#include "insulation/Insulation.h"
#include "program/measure/Recordings.h"
#include "tools/cli/Recordings.h"
#include "tools/common/InsulationReport.h"
#include "tools/common/Plot.h"
#include "tools/common/RatingPlot.h"

#include "platform/sys/Sys.h"

#include <cerrno>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace cli {

namespace {

// --t2 F=T,F=T,...: the bands of the analysis's fraction, T in seconds (checked by the analysis).
insulation::T2Table ParseT2List(std::string_view list, int fraction)
{
    insulation::T2Table table;
    while (!list.empty()) {
        const std::size_t comma = list.find(',');
        const std::string_view item = list.substr(0, comma);
        list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
        const std::size_t equals = item.find('=');
        double seconds = 0;
        const std::optional<double> hz = equals == std::string_view::npos ? std::nullopt : ParseBandHz(item.substr(0, equals));
        if (!hz || !ParseDouble(item.substr(equals + 1), seconds))
            Refuse(L"tess-cli: --t2 の「%s」は 帯域=秒 (例: 500=0.62) の形ではありません", std::string(item).c_str());
        table.bands.push_back({fraction, *hz, seconds, "given"});
    }
    return table;
}

int RunInsulationAnalyze(Args args)
{
    insulation::Options options;
    AnalysisBands bands;
    bands.fraction = 3;
    std::vector<std::string> source, receive, background, sourceCorners, receiveCorners;
    std::vector<std::string>* list = nullptr;   // the files option the bare words belong to
    std::string t2, png, pdf;
    TextTargets targets;
    OptionReader reader(args);
    while (reader.Next()) {
        if (!reader.IsOption()) {
            if (!list) reader.Unknown();
            list->emplace_back(reader.Word());
            continue;
        }
        list = nullptr;
        const struct {
            const char* name;
            std::vector<std::string>* files;
        } lists[] = {{"--source", &source}, {"--receive", &receive}, {"--background", &background},
                     {"--source-corner", &sourceCorners}, {"--receive-corner", &receiveCorners}};
        for (const auto& l : lists)
            if (reader.Is(l.name)) list = l.files;
        if (list) {
            list->emplace_back(reader.Value());
            continue;
        }
        if (targets.Read(reader) || ReadAnalysisBands(reader, bands)) continue;
        if (reader.Is("--impact")) {
            options.kind = insulation::Kind::Impact;
        } else if (reader.Is("--t2")) {
            if (!t2.empty()) Refuse(L"tess-cli: --t2 は一度だけ指定します");
            t2 = std::string(reader.Value());
        } else if (reader.Is("--volume") || reader.Is("--area")) {
            double v = 0;
            if (!ParseDouble(reader.Value(), v)) reader.BadValue();
            (reader.Is("--volume") ? options.volumeM3 : options.areaM2) = v;
        } else if (reader.Is("--calibration")) {
            options.calibration = ReadCalibration(reader);
        } else if (reader.Is("--png") || reader.Is("--pdf")) {
            std::string& target = reader.Is("--png") ? png : pdf;
            target = std::string(reader.Value());
            if (target.empty()) reader.BadValue();
        } else {
            reader.Unknown();
        }
    }
    if (t2.empty()) Refuse(L"tess-cli: 受音室の残響時間を --t2 RESULTS.json か --t2 帯域=秒,... で指定してください");
    options.fraction = bands.fraction;
    options.first = bands.first;
    options.last = bands.last;

    insulation::Input input;
    if (t2.find('=') != std::string::npos) {
        input.t2 = ParseT2List(t2, bands.fraction);
    } else {
        std::optional<insulation::T2Table> table = ReadT2File(t2);
        if (!table) return kExitFailure;
        input.t2 = std::move(*table);
    }
    // Every recording is read before anything is computed or written: a missing one stops the
    // command with nothing written.
    const struct {
        const std::vector<std::string>& files;
        std::vector<reverb::Recording>& into;
    } rooms[] = {{source, input.source}, {receive, input.receive}, {background, input.background},
                 {sourceCorners, input.sourceCorners}, {receiveCorners, input.receiveCorners}};
    for (const auto& room : rooms) {
        for (const std::string& file : room.files) {
            std::optional<reverb::Recording> r = LoadRecordingOrSay(file, 1);
            if (!r) return kExitFailure;
            r->name = file;
            room.into.push_back(std::move(*r));
        }
    }
    const insulation::Outcome outcome = insulation::Analyze(input, options);
    if (!outcome.result) {
        std::fputs((std::string(kTool) + ": " + sys::WideToUtf8(insulation::ErrorText(*outcome.error, outcome.detail)) + "\n").c_str(),
                   stderr);
        return outcome.error == insulation::Error::Level ? kExitFailure : kExitUsage;
    }
    return WriteInsulationResult(*outcome.result, targets, png, pdf,
                                 t2.find('=') != std::string::npos ? Text(L"入力した値") : t2);
}

} // namespace

// --t2 RESULTS.json: the receiving room's reverberation result, as rt measure and rt analyze --json
// write it. nullopt after saying why it cannot be read.
std::optional<insulation::T2Table> ReadT2File(const std::string& path)
{
    // A regular file only, never waited on (a FIFO) nor read without end.
    std::string text;
    if (!sys::ReadSmallFile(path, measure::kResultsFileCap, text) && errno != EFBIG) {
        Say(L"tess-cli: %s を開けません", path.c_str());
        return std::nullopt;
    }
    std::optional<reverb::Result> result;
    if (!text.empty()) result = reverb::ParseJson(text);
    if (!result) {
        Say(L"tess-cli: %s は残響時間の結果 (results.json) ではありません", path.c_str());
        return std::nullopt;
    }
    return insulation::T2FromReverb(*result);
}

int WriteInsulationResult(const insulation::Result& result, const TextTargets& targets, const std::string& png,
                          const std::string& pdf, const std::string& t2Origin)
{
    if (!png.empty() && !result.dnt) {
        Say(L"tess-cli: 評価に要る帯域 (100-3150 Hz) がそろわないので図は描けません");
        return kExitFailure;
    }
    if (!targets.ToStdout()) std::fputs(insulation::FormatTable(result).c_str(), stdout);
    const struct {
        const std::string& target;
        std::string text;
    } outputs[] = {{targets.json, insulation::FormatJson(result)}, {targets.csv, insulation::FormatCsv(result)}};
    for (const auto& o : outputs) {
        if (o.target.empty() || WriteTarget(o.target, o.text)) continue;
        Say(L"tess-cli: %s に書き込めません", o.target.c_str());
        return kExitFailure;
    }
    if (png.empty() && pdf.empty()) return kExitOk;
    char name[] = "tess-cli";
    tools::ImageApplication app(name);
    if (!png.empty()) {
        const std::string quantity = insulation::MainQuantity(result.kind);
        const tools::RatingPlotMarks marks{insulation::LimitBandsRated(result, *result.dnt),
                                           insulation::RatingLine(*result.dnt, quantity)};
        const std::string title = tools::RatingTitle(result.dnt->result.kind) +
                                  (result.kind == insulation::Kind::Airborne ? " (ISO 16283-1)" : " (ISO 16283-2)");
        if (!tools::SaveRatingPlot(result.dnt->result, quantity, title, png, marks)) {
            Say(L"tess-cli: %s に書き込めません", png.c_str());
            return kExitFailure;
        }
    }
    if (!pdf.empty() && !tools::SaveInsulationReport(result, t2Origin, pdf)) {
        Say(L"tess-cli: %s に書き込めません", pdf.c_str());
        return kExitFailure;
    }
    return kExitOk;
}

namespace {

constexpr Command kInsulationCommands[] = {
    {"analyze", RunInsulationAnalyze,
     "--source S1.wav [S2.wav ...] --receive R1.wav [...] --background B1.wav [...]\n"
     "      (--t2 RESULTS.json | --t2 F=T,F=T,...) [--volume V] [--area S] [--thirds A-B | --octaves A-B]\n"
     "      [--source-corner C.wav ...] [--receive-corner C.wav ...] [--impact] [--calibration DB[@REF]]\n"
     "      [--json FILE|-] [--csv FILE|-] [--png FILE] [--pdf FILE]",
     L"二室間の遮音 (ISO 16283-1 空気音、--impact なら ISO 16283-2 床衝撃音) を録音から求め、\n"
     L"ISO 717 で評価します。録音は一つが一測定点 (定常音、全体の Leq)、測定点はエネルギー平均します。\n"
     L"  --source, --receive 音源室と受音室の録音 (--impact: 受音室でタッピングマシンを鳴らした録音、\n"
     L"                     --source は指定しません)\n"
     L"  --background       受音室の暗騒音。10 dB 未満は補正し、6 dB 以下は 1.3 dB 引いて測定限界とします\n"
     L"  --t2 RESULTS.json  受音室の残響時間の結果 (T20、ない帯域は T30); --t2 500=0.62,...: 帯域ごとの秒\n"
     L"  --volume V         受音室の容積 (m3): Dn (--impact: L'n)。25 m3 以上なら既定の帯域は 50-5000 Hz\n"
     L"  --area S           界壁の面積 (m2): R'\n"
     L"  --thirds A-B, --octaves A-B  帯域 (既定 1/3 オクターブ 100-3150 Hz)\n"
     L"  --source-corner, --receive-corner  25 m3 未満の室の隅の録音: 50, 63, 80 Hz は低音域の手順で\n"
     L"  --calibration DB[@REF]  REF dB SPL (既定 94) の校正器が DB dBFS だった: レベルは dB SPL に\n"
     L"  --json FILE|-, --csv FILE|-  結果をファイルに、- なら標準出力に\n"
     L"  --png FILE         DnT (--impact: L'nT) の評価の図、測定限界の帯域に印\n"
     L"  --pdf FILE         報告書 (A4 一枚): 測定の条件、帯域ごとの値と補正、評価の図、単一数値評価量\n"},
    {"measure", RunInsulationMeasure,
     "[--device OUT] [--output-channel left|right|both] --input IN\n"
     "      [--source-channel N --receive-channel M | --input-channel N] [--positions N] [--seconds S]\n"
     "      [--decays N] [--volume V] [--area S] [--thirds A-B | --octaves A-B] [--level DB] [--out DIR]\n"
     "      [--json FILE|-] [--csv FILE|-] [--png FILE] [--pdf FILE] [--yes] [--impact | --shaped [--first-pass DIR]]\n"
     "      --continue --out DIR [--positions N] [--device OUT] [--input IN] [--yes] [outputs]",
     L"二室間の遮音を測定します。音源室のスピーカーがピンクノイズ (--thirds/--octaves ならその帯域) を\n"
     L"鳴らし続け、測定点ごとに --seconds 秒の Leq を録音します: 音源室 (L1)、受音室 (L2)、音源を止めた\n"
     L"受音室の暗騒音、最後に受音室の残響時間 T2 (rt measure と同じ測定)。測定点の間は Enter を待ちます\n"
     L"(--yes か、入力が端末でなければ待ちません)。録音はすべてセッションのフォルダーに残り\n"
     L"(source-1.wav, receive-1.wav, background-1.wav, t2/)、insulation analyze でもう一度解析できます。\n"
     L"  --source-channel N --receive-channel M  二つの入力チャンネルで両室を同時に録音\n"
     L"  --input-channel N  一本のマイクを室から室へ動かす (0: 入力のモノラル)\n"
     L"  --positions N      各室の測定点の数 (既定 1)   --seconds S  測定点ごとの秒数 (既定 10)\n"
     L"  --decays N         T2 の帯域ごとの減衰の数 (既定 3)   --level DB  ノイズのレベル\n"
     L"  --volume V, --area S, --thirds, --octaves  insulation analyze と同じ\n"
     L"                     (受音室が 25 m3 未満で 100 Hz より下の帯域を測るときは、各室の隅 4 か所も録音)\n"
     L"  --out DIR          セッションのフォルダー (既定: insulation-日付-時刻)\n"
     L"  --impact           床衝撃音: スピーカーは鳴らさず、タッピングマシンを動かした受音室を録音\n"
     L"  --shaped           音源を整形: まずピンクノイズで下測定 (各室の最初の測定点と暗騒音、first-pass/)、\n"
     L"                     その帯域ごとのレベルから、受音室が暗騒音を 10 dB 上回るように弱い帯域を持ち上げる\n"
     L"                     利得を求めて (隣り合う 1/3 オクターブの差は 6 dB まで、最大 20 dB、最大の利得が 0 dB)\n"
     L"                     表示し shaping.json に残し、その利得で整形したノイズで全測定点と暗騒音を測ります\n"
     L"  --first-pass DIR   前のセッションの下測定 (DIR の source-1.wav, receive-1.wav, background-1.wav) から\n"
     L"                     整形し、下測定を録音しません: 同じ利得、同じノイズでセッションを続けます\n"
     L"  --json, --csv, --png, --pdf  insulation analyze と同じ結果\n"
     L"  --continue         --out のフォルダーの測定を、残した設定のまま続ける: 録音済みの測定点はそのまま使い、\n"
     L"                     残りを録音 (--positions で測定点を増やせます)。T2 も測り終えていればそのまま\n"},
};

} // namespace

int RunInsulation(Args args)
{
    return Dispatch(kInsulationCommands, "tess-cli insulation", nullptr, args);
}

} // namespace cli
