// tess-analyze: what a generated file really holds. Prints the level per octave band (or third
// octave), the peak, RMS and crest factor, and around a band selection how flat the band is and how
// far down the signal is two octaves away; optionally draws it all as a PNG.
//
// The selection comes from --band / --range / --allpass, or else from the file's cache name
// (Pink_Band5_-10dB.wav is the 1 kHz band).
#include "platform/sys/AtomicFile.h"
#include "tools/common/Plot.h"

#include "tools/common/Analysis.h"
#include "tools/common/WaveFile.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

using namespace tools;

namespace {

void Usage(std::FILE* to)
{
    std::fprintf(to,
                 "usage: tess-analyze FILE [--third [F | A-B]] [--png OUT.png] [--band B | --range A-B | --allpass]\n"
                 "Levels are in dB relative to RMS 1.0 (a full-scale sine is -3.01 dB); the peak in dB\n"
                 "relative to 1.0. --third analyses in third octaves; with a band (1k) or a run (100-3.15k)\n"
                 "it also selects those third-octave bands. Without a selection the selection is read from\n"
                 "a cache name (Pink_Band5_-10dB.wav, Pink_T1000_-6dB.wav).\n"
                 "Exit status: 0 done, 1 unreadable file or unwritable plot, 2 bad arguments.\n"
                 "tess-analyze --help | --version\n");
}

std::string Db(double db)
{
    if (db <= kSilenceDb) return "-inf";
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.2f", db);
    return buf;
}

// Whether `output` names the file `input` (whatever the spelling: "./F.wav", a symbolic or a hard
// link): the same device and inode when both exist, else the same canonical path.
bool NamesSameFile(const std::string& input, const std::string& output)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    if (fs::exists(input, ec) && fs::exists(output, ec))
        return fs::equivalent(input, output, ec) && !ec;
    const fs::path a = fs::weakly_canonical(fs::absolute(input, ec), ec);
    const fs::path b = fs::weakly_canonical(fs::absolute(output, ec), ec);
    return a == b;
}

struct Args {
    std::optional<std::string> file, png;
    bool third = false;
    std::optional<BandSelection> selection;
    bool selectionGiven = false;
};

constexpr int kGoOn = -1;
constexpr const char* kOneSelection = "tess-analyze: give one of --band, --range, --allpass, --third F\n";

// Reads the arguments into a: kGoOn, or the exit status when the run ends here.
int ParseArgs(int argc, char** argv, Args& a)
{
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        if (arg == "--help" || arg == "-h") {
            Usage(stdout);
            return 0;
        } else if (arg == "--version") {
            std::printf("tess-analyze %s\n", TESS_VERSION);
            return 0;
        } else if (arg == "--third") {
            a.third = true;
            // An optional band or run right after it; a file name never parses as one.
            if (i + 1 < argc) {
                std::optional<BandSelection> thirds;
                if (const auto band = engine::ParseThirdIndex(argv[i + 1])) thirds = BandSelection::Thirds(*band, *band);
                else thirds = engine::ParseThirdRange(argv[i + 1]);
                if (thirds) {
                    if (a.selectionGiven) {
                        std::fprintf(stderr, "%s", kOneSelection);
                        return 2;
                    }
                    a.selectionGiven = true;
                    a.selection = thirds;
                    ++i;
                }
            }
        } else if (arg == "--png") {
            const char* v = value();
            if (!v) { Usage(stderr); return 2; }
            if (!*v) {
                std::fprintf(stderr, "tess-analyze: --png needs a file name\n");
                return 2;
            }
            a.png = v;
        } else if (arg == "--band" || arg == "--range" || arg == "--allpass") {
            if (a.selectionGiven) {
                std::fprintf(stderr, "%s", kOneSelection);
                return 2;
            }
            a.selectionGiven = true;
            if (arg == "--allpass") {
                a.selection = BandSelection::AllPass();
                continue;
            }
            const char* v = value();
            if (!v) { Usage(stderr); return 2; }
            if (arg == "--band") {
                const auto b = engine::ParseOctaveIndex(v);
                if (b) a.selection = BandSelection::Octaves(*b, *b);
            } else {
                a.selection = engine::ParseOctaveRange(v);
            }
            if (!a.selection) {
                std::fprintf(stderr, "tess-analyze: unknown band \"%s\" (%s, ranges as 125-1k)\n", v,
                             engine::OctaveLabelList().c_str());
                return 2;
            }
        } else if (!arg.empty() && arg[0] != '-' && !a.file) {
            a.file = std::string(arg);
        } else {
            std::fprintf(stderr, "tess-analyze: unknown argument \"%s\"\n", argv[i]);
            Usage(stderr);
            return 2;
        }
    }
    if (!a.file) {
        Usage(stderr);
        return 2;
    }
    // The plot would replace the very file it describes.
    if (a.png && NamesSameFile(*a.file, *a.png)) {
        std::fprintf(stderr, "tess-analyze: the plot %s would overwrite the analysed file %s\n", a.png->c_str(),
                     a.file->c_str());
        return 2;
    }
    if (!a.selectionGiven)
        if (const auto name = engine::ParseCacheName(std::filesystem::path(*a.file).filename().string()))
            a.selection = name->bands;
    // Third-octave bands are measured on the grid they belong to.
    if (a.selection && a.selection->third) a.third = true;
    return kGoOn;
}

void PrintAnalysis(const Args& args, const WaveData& wave, const Analysis& a)
{
    std::printf("%s: %u Hz, %.3f s, %u-bit %s, %u channel%s%s\n", args.file->c_str(), wave.sampleRate,
                static_cast<double>(a.frames) / wave.sampleRate, wave.bitsPerSample,
                wave.formatTag == 3 ? "float" : "PCM", wave.channels, wave.channels == 1 ? "" : "s",
                wave.channels == 1 ? "" : " (channel 1 analysed)");
    std::printf("peak   %8s dB\nRMS    %8s dB\ncrest  %8s dB\n", Db(a.PeakDb()).c_str(), Db(a.RmsDb()).c_str(),
                Db(a.CrestDb()).c_str());
    const double reference = a.report ? a.report->bandDb : a.RmsDb();
    std::printf("\n%-8s %9s %9s %10s %10s\n", args.third ? "1/3 oct" : "octave", "low Hz", "high Hz", "level dB",
                a.report ? "re band" : "re RMS");
    for (const BandLevel& b : a.bands) {
        const bool silent = b.levelDb <= kSilenceDb;
        std::printf("%-8s %9.1f %9.1f %10s %10s\n", b.band.label.c_str(), b.band.lowHz, b.band.highHz,
                    Db(b.levelDb).c_str(), silent ? "-inf" : Db(b.levelDb - reference).c_str());
    }
    if (args.selection) {
        std::printf("\nselection %s: %.1f Hz .. %.1f Hz\n", args.selection->Describe().c_str(), args.selection->LowHz(),
                    args.selection->HighHz());
    }
    if (a.report) {
        const SelectionReport& r = *a.report;
        std::printf("  level in the band            %8s dB\n", Db(r.bandDb).c_str());
        std::printf("  third octaves inside, re centre  %+.2f .. %+.2f dB\n", r.lowestDb - r.centreDb,
                    r.highestDb - r.centreDb);
        const char* kind = r.selection.third ? "third octave" : "octave";
        if (r.twoBelowDb) std::printf("  %s two below, re band %*s%8s dB\n", kind, r.selection.third ? 0 : 3, "", Db(*r.twoBelowDb).c_str());
        if (r.twoAboveDb) std::printf("  %s two above, re band %*s%8s dB\n", kind, r.selection.third ? 0 : 3, "", Db(*r.twoAboveDb).c_str());
    }
}

} // namespace

int main(int argc, char** argv)
{
    // Ended by its terminal (SIGHUP), kill or Ctrl+C, the tool leaves no partial file behind.
    sys::RemoveTemporariesOnTerminationSignals();
    Args args;
    if (const int status = ParseArgs(argc, argv, args); status != kGoOn) return status;

    WaveData wave;
    std::string error;
    if (!ReadWave(*args.file, wave, error)) {
        std::fprintf(stderr, "tess-analyze: %s\n", error.c_str());
        return 1;
    }
    if (wave.samples.empty()) {
        std::fprintf(stderr, "tess-analyze: %s holds no samples\n", args.file->c_str());
        return 1;
    }
    const Analysis a = Analyze(wave.samples, wave.sampleRate, args.third, args.selection);
    PrintAnalysis(args, wave, a);

    if (args.png) {
        const ImageApplication qt(argv[0]);
        if (!SavePlot(a, args.selection, std::filesystem::path(*args.file).filename().string(), *args.png)) {
            std::fprintf(stderr, "tess-analyze: cannot write %s\n", args.png->c_str());
            return 1;
        }
        std::printf("\nplot: %s\n", args.png->c_str());
    }
    return 0;
}
