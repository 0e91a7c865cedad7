// tess-cli response --third F | --band B [--rate HZ] [--png FILE]: a band filter's gain at the
// class 1 mask's breakpoints beside the limits, and its picture. Exits 1 when the filter fails
// the mask.
#include "tools/cli/Cli.h"

#include "tools/common/FilterMask.h"
#include "tools/common/Plot.h"
#include "tools/common/WaveFile.h"

#include "program/engine/BandRecipe.h"
#include "program/engine/Limits.h"
#include "program/engine/Main.h"
#include "platform/sys/Sys.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace cli {
namespace {

struct ResponseArgs {
    engine::BandSelection band;
    double rate = 0.0; // Hz; 0: the source noises' rate
    std::string png;   // empty: no picture
};

// Gains as printed: two decimals, and no "-0.00" for a gain that rounds to zero.
double Shown(double db)
{
    const double rounded = std::round(db * 100.0) / 100.0;
    return rounded == 0.0 ? 0.0 : rounded;
}

std::string Signed(double db, int decimals)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%+.*f", decimals, db);
    return buf;
}

std::string Label(const engine::BandSelection& band)
{
    return band.third ? engine::ThirdLabel(band.first) : engine::OctaveLabel(band.first);
}

// Throws UsageError and HelpRequested (OptionReader).
void Parse(Args args, ResponseArgs& r)
{
    bool bandGiven = false;
    OptionReader reader(args);
    while (reader.Next()) {
        const std::string_view arg = reader.Word();
        if (arg == "--third" || arg == "--band") {
            if (bandGiven) Refuse(L"tess-cli: --third, --band のどちらか一つを指定してください");
            bandGiven = true;
            const bool third = arg == "--third";
            const std::string_view value = reader.Value();
            const auto index = third ? engine::ParseThirdIndex(value) : engine::ParseOctaveIndex(value);
            if (!index && third) Refuse(L"tess-cli: --third は %s のどれかです", engine::ThirdLabelList().c_str());
            if (!index) Refuse(L"tess-cli: --band は %s のどれかです", engine::OctaveLabelList().c_str());
            r.band = third ? engine::BandSelection::Thirds(*index, *index) : engine::BandSelection::Octaves(*index, *index);
        } else if (arg == "--rate") {
            int hz = 0;
            if (!ParseInt(reader.Value(), hz) || hz < engine::kMinRateHz || hz > engine::kMaxRateHz)
                Refuse(L"tess-cli: --rate は %d から %d Hz です", engine::kMinRateHz, engine::kMaxRateHz);
            r.rate = hz;
        } else if (arg == "--png") {
            r.png = std::string(reader.Value());
            if (r.png.empty()) Refuse(L"tess-cli: --png にはファイル名を指定してください");
        } else {
            reader.Unknown();
        }
    }
    if (!bandGiven) Refuse(L"tess-cli: response には --third F か --band B を指定してください");
}

// The source noises' rate, which a generated band would be designed for; 48 kHz without them.
double SourceRate(std::string& origin)
{
    CMain main;
    main.PrepareFolders();
    tools::WaveData info;
    std::size_t frames = 0;
    std::string error;
    if (tools::ReadWaveInfo(sys::WideToUtf8(main.m_strAppFolder.Str()) + "Pink.wav", info, frames, error) &&
        info.sampleRate > 0) {
        origin = "the source noises' rate";
        return info.sampleRate;
    }
    origin = "no source noises: the default rate";
    return 48000.0;
}

// Designs the band as the road makes it; false (reported) when it cannot be made at the rate.
bool Design(const ResponseArgs& r, engine::BandDesign& design)
{
    std::string error;
    const auto filter = engine::DesignBandFilter(r.band, r.rate, design, error);
    if (!filter) {
        Error("%s", error.c_str());
        return false;
    }
    if (r.band.third)
        std::printf("  cut-offs %.3f .. %.3f Hz, solved so that the nominal edges are 3 dB down\n", filter->lowCutHz,
                    filter->highCutHz);
    else // the window's band exactly as it makes it: cut-offs on its sqrt(2) edges
        std::printf("  cut-offs %.3f .. %.3f Hz, the window's band edges: gain there %.2f and %.2f dB\n",
                    filter->lowCutHz, filter->highCutHz, Shown(filter->lowEdgeDb), Shown(filter->highEdgeDb));
    return true;
}

// Prints the table; true when every row within the rate passes.
bool PrintMask(const std::vector<tools::MaskRow>& rows)
{
    std::printf("  %8s %10s %10s   %-16s %s\n", "f/fm", "f Hz", "gain dB", "class 1 limits", "result");
    bool pass = true;
    for (const tools::MaskRow& row : rows) {
        const std::string lower = row.limit.lowerDb ? Signed(*row.limit.lowerDb, 1) : "";
        const std::string limits = lower + " .. " + Signed(row.limit.upperDb, 1);
        if (row.aboveNyquist) {
            std::printf("  %8.5f %10.2f %10s   %-16s %s\n", row.limit.ratio, row.hz, "-", limits.c_str(),
                        "above Nyquist");
            continue;
        }
        pass = pass && row.pass;
        std::printf("  %8.5f %10.2f %10.2f   %-16s %s\n", row.limit.ratio, row.hz, Shown(row.gainDb), limits.c_str(),
                    row.pass ? "pass" : "FAIL");
    }
    std::printf("\nclass 1 mask at the breakpoints: %s\n", pass ? "pass" : "fail");
    return pass;
}

tools::ResponsePlot MakePlot(const ResponseArgs& r, const engine::BandDesign& design,
                             const std::vector<tools::MaskRow>& rows, bool pass)
{
    tools::ResponsePlot plot;
    plot.title = std::string(r.band.third ? "third-octave band " : "octave band ") + Label(r.band) + ": class 1 mask " +
                 (pass ? "pass" : "fail");
    char sub[160];
    std::snprintf(sub, sizeof sub, "Kaiser band-pass, %.0f dB, order %d at %.0f Hz; cut-offs %.3f .. %.3f Hz",
                  engine::kStopBandAttenuationDb, design.Order(), r.rate, design.LowCutHz(), design.HighCutHz());
    plot.subtitle = sub;
    plot.midHz = r.band.MidHz();
    plot.sampleRateHz = r.rate;
    plot.rows = rows;
    plot.curve = tools::SampleResponse(design, plot.midHz, rows.front().hz / 1.2,
                                       std::min(rows.back().hz * 1.2, r.rate / 2.0));
    return plot;
}

} // namespace

int RunResponse(Args args)
{
    ResponseArgs r;
    Parse(args, r);
    std::string origin = "--rate";
    if (r.rate == 0.0) r.rate = SourceRate(origin);

    std::printf("%s band %s at %.0f Hz (%s)\n", r.band.third ? "third-octave" : "octave", Label(r.band).c_str(), r.rate,
                origin.c_str());
    engine::BandDesign design;
    if (!Design(r, design)) return kExitFailure;
    const double mid = r.band.MidHz();
    std::printf("  Kaiser band-pass, %.0f dB, order %d; gain relative to mid-band %.3f Hz\n\n",
                engine::kStopBandAttenuationDb, design.Order(), mid);
    const std::vector<tools::MaskRow> rows = tools::EvaluateMask(design, mid, r.band.third ? 3 : 1);
    const bool pass = PrintMask(rows);

    if (!r.png.empty()) {
        static char name[] = "tess-cli";
        const tools::ImageApplication qt(name);
        if (!tools::SaveResponsePlot(MakePlot(r, design, rows, pass), r.png)) {
            Error("cannot write %s", r.png.c_str());
            return kExitFailure;
        }
        std::printf("plot: %s\n", r.png.c_str());
    }
    return pass ? kExitOk : kExitFailure;
}

} // namespace cli
