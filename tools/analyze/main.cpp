// tess-analyze: what a generated file really holds. Prints the level per octave band (or third
// octave), the peak, RMS and crest factor, and around a band selection how flat the band is and how
// far down the signal is two octaves away; optionally draws it all as a PNG.
//
// The selection comes from --band / --range / --allpass, or else from the file's cache name
// (Pink_Band5_-10dB.wav is the 1 kHz band).
#include "platform/sys/AtomicFile.h"
#include "tools/analyze/Plot.h"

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

} // namespace

int main(int argc, char** argv)
{
    // Ended by its terminal (SIGHUP), kill or Ctrl+C, the tool leaves no partial file behind.
    sys::RemoveTemporariesOnTerminationSignals();
    std::optional<std::string> file, png;
    bool third = false;
    std::optional<Selection> selection;
    bool selectionGiven = false;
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
            third = true;
            // An optional band or run right after it; a file name never parses as one.
            if (i + 1 < argc) {
                std::optional<Selection> thirds;
                if (const auto band = ParseThirdIndex(argv[i + 1])) thirds = Selection{false, *band, *band, true};
                else thirds = ParseThirdRange(argv[i + 1]);
                if (thirds) {
                    if (selectionGiven) {
                        std::fprintf(stderr, "tess-analyze: give one of --band, --range, --allpass, --third F\n");
                        return 2;
                    }
                    selectionGiven = true;
                    selection = thirds;
                    ++i;
                }
            }
        } else if (arg == "--png") {
            const char* v = value();
            if (!v) { Usage(stderr); return 2; }
            png = v;
        } else if (arg == "--band" || arg == "--range" || arg == "--allpass") {
            if (selectionGiven) {
                std::fprintf(stderr, "tess-analyze: give one of --band, --range, --allpass, --third F\n");
                return 2;
            }
            selectionGiven = true;
            if (arg == "--allpass") {
                selection = Selection{};
                continue;
            }
            const char* v = value();
            if (!v) { Usage(stderr); return 2; }
            if (arg == "--band") {
                const auto b = ParseBandIndex(v);
                if (b) selection = Selection{false, *b, *b};
            } else {
                selection = ParseRange(v);
            }
            if (!selection) {
                std::fprintf(stderr, "tess-analyze: unknown band \"%s\" (31.5 63 125 250 500 1k 2k 4k 8k, ranges as 125-1k)\n", v);
                return 2;
            }
        } else if (!arg.empty() && arg[0] != '-' && !file) {
            file = std::string(arg);
        } else {
            std::fprintf(stderr, "tess-analyze: unknown argument \"%s\"\n", argv[i]);
            Usage(stderr);
            return 2;
        }
    }
    if (!file) {
        Usage(stderr);
        return 2;
    }
    // The plot would replace the very file it describes.
    if (png && NamesSameFile(*file, *png)) {
        std::fprintf(stderr, "tess-analyze: the plot %s would overwrite the analysed file %s\n", png->c_str(),
                     file->c_str());
        return 2;
    }
    if (!selectionGiven)
        if (const auto name = ParseCacheName(std::filesystem::path(*file).filename().string())) selection = name->selection;
    // Third-octave bands are measured on the grid they belong to.
    if (selection && selection->third) third = true;

    WaveData wave;
    std::string error;
    if (!ReadWave(*file, wave, error)) {
        std::fprintf(stderr, "tess-analyze: %s\n", error.c_str());
        return 1;
    }
    if (wave.samples.empty()) {
        std::fprintf(stderr, "tess-analyze: %s holds no samples\n", file->c_str());
        return 1;
    }
    const Analysis a = Analyze(wave.samples, wave.sampleRate, third, selection);

    std::printf("%s: %u Hz, %.3f s, %u-bit %s, %u channel%s%s\n", file->c_str(), wave.sampleRate,
                static_cast<double>(a.frames) / wave.sampleRate, wave.bitsPerSample,
                wave.formatTag == 3 ? "float" : "PCM", wave.channels, wave.channels == 1 ? "" : "s",
                wave.channels == 1 ? "" : " (channel 1 analysed)");
    std::printf("peak   %8s dB\nRMS    %8s dB\ncrest  %8s dB\n", Db(a.PeakDb()).c_str(), Db(a.RmsDb()).c_str(),
                Db(a.CrestDb()).c_str());
    const double reference = a.report ? a.report->bandDb : a.RmsDb();
    std::printf("\n%-8s %9s %9s %10s %10s\n", third ? "1/3 oct" : "octave", "low Hz", "high Hz", "level dB",
                a.report ? "re band" : "re RMS");
    for (const BandLevel& b : a.bands) {
        const bool silent = b.levelDb <= kSilenceDb;
        std::printf("%-8s %9.1f %9.1f %10s %10s\n", b.band.label.c_str(), b.band.lowHz, b.band.highHz,
                    Db(b.levelDb).c_str(), silent ? "-inf" : Db(b.levelDb - reference).c_str());
    }
    if (selection) {
        std::printf("\nselection %s: %.1f Hz .. %.1f Hz\n", selection->Describe().c_str(), selection->LowHz(),
                    selection->HighHz());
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

    if (png) {
        const ImageApplication qt(argv[0]);
        if (!SavePlot(a, selection, std::filesystem::path(*file).filename().string(), *png)) {
            std::fprintf(stderr, "tess-analyze: cannot write %s\n", png->c_str());
            return 1;
        }
        std::printf("\nplot: %s\n", png->c_str());
    }
    return 0;
}
