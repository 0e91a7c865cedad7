// tess-noise: writes the three source noises the program needs into the program folder.
//
// A first run has no Pink.wav, White.wav or Other.wav, and the program only asks for them. This
// makes usable defaults: Gaussian white noise, pink noise (-3.01 dB per octave) and brown noise
// (-6.02 dB per octave) as "Other", mono 32-bit float, peak at -6 dB full scale.

#include "platform/sys/AtomicFile.h"
#include "tools/common/Noise.h"
#include "tools/common/WaveFile.h"

#include "program/engine/Main.h"
#include "platform/sys/Sys.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fs = std::filesystem;
using namespace tools;

namespace {

// The program refuses sources below 44.1 kHz or shorter than one second; the upper limits keep
// the whole-signal transform (48 bytes per sample) under about 800 MB.
constexpr long kMinRate = 44100, kMaxRate = 384000;
constexpr double kMaxFrames = 16777216.0;

struct SourceFile {
    const char* fileName;
    NoiseKind kind;
    const char* option;   // name in --noise
};
constexpr SourceFile kSources[] = {
    {"Pink.wav", NoiseKind::Pink, "pink"},
    {"White.wav", NoiseKind::White, "white"},
    {"Other.wav", NoiseKind::Brown, "other"},
};

void Usage(std::FILE* to)
{
    std::fprintf(to,
                 "usage: tess-noise [options]\n"
                 "Writes the source noises Pink.wav, White.wav and Other.wav (brown noise), mono\n"
                 "32-bit float, peak -6 dB full scale.\n"
                 "  --out DIR        folder to write to (default: the program folder, see --show-folder)\n"
                 "  --rate HZ        sample rate, %ld .. %ld (default 48000)\n"
                 "  --seconds S      length in seconds, at least 1 (default 60)\n"
                 "  --seed N         random seed; one seed always gives the same files (default 1)\n"
                 "  --noise LIST     which files, comma-separated: pink,white,other (default all)\n"
                 "  --force          replace existing files\n"
                 "  --missing-only   write only the files that do not exist yet, at the rate of\n"
                 "                   the existing ones unless --rate is given\n"
                 "  --show-folder    print the program folder and exit: this program's own folder\n"
                 "                   when you may write there, else ~/.local/share/tessivandrel/\n"
                 "                   ($XDG_DATA_HOME/tessivandrel/)\n"
                 "  --help, --version\n"
                 "Exit status: 0 done, 1 failed (nothing replaced), 2 bad arguments.\n",
                 kMinRate, kMaxRate);
}

template <typename T>
bool ParseNumber(std::string_view s, T& value)
{
    const char* end = s.data() + s.size();
    auto [p, ec] = std::from_chars(s.data(), end, value);
    return !s.empty() && ec == std::errc{} && p == end;
}

// The program's folder as the program itself decides it, so the sources land where it looks.
fs::path ProgramFolder()
{
    const std::wstring folder = CMain::ProgramFolderFor(sys::ProgramPath());
    if (!folder.empty())
        return fs::path(sys::WideToUtf8(folder));
    // No folder the engine would take: this tool's own.
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::current_path() : exe.parent_path();
}

// What the command line asked for.
struct Options {
    std::optional<fs::path> out;
    long rate = 48000;
    bool rateGiven = false;
    double seconds = 60.0;
    std::uint64_t seed = 1;
    bool force = false, missingOnly = false;
    std::vector<const SourceFile*> chosen;
};

constexpr int kGoOn = -1;

// Adds the comma-separated noises of list to chosen; false (reported) for an unknown name.
bool ParseNoiseList(std::string_view list, std::vector<const SourceFile*>& chosen)
{
    while (!list.empty()) {
        const auto comma = list.find(',');
        const std::string_view name = list.substr(0, comma);
        const SourceFile* found = nullptr;
        for (const SourceFile& s : kSources)
            if (name == s.option) found = &s;
        if (!found) {
            std::fprintf(stderr, "tess-noise: unknown noise \"%.*s\" (pink, white or other)\n",
                         static_cast<int>(name.size()), name.data());
            return false;
        }
        if (std::find(chosen.begin(), chosen.end(), found) == chosen.end()) chosen.push_back(found);
        list = comma == std::string_view::npos ? std::string_view{} : list.substr(comma + 1);
    }
    return true;
}

// Reads the arguments into o: kGoOn, or the exit status when the run ends here (help, version,
// the folder, or a bad argument).
int ParseOptions(int argc, char** argv, Options& o)
{
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        auto value = [&]() -> std::optional<std::string_view> {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "tess-noise: %s needs a value\n", argv[i]);
                return std::nullopt;
            }
            return std::string_view(argv[++i]);
        };
        if (arg == "--help" || arg == "-h") {
            Usage(stdout);
            return 0;
        } else if (arg == "--version") {
            std::printf("tess-noise %s\n", TESS_VERSION);
            return 0;
        } else if (arg == "--show-folder") {
            std::printf("%s\n", ProgramFolder().c_str());
            return 0;
        } else if (arg == "--force") {
            o.force = true;
        } else if (arg == "--missing-only") {
            o.missingOnly = true;
        } else if (arg == "--out") {
            auto v = value();
            if (!v) return 2;
            o.out = fs::path(std::string(*v));
        } else if (arg == "--rate") {
            auto v = value();
            if (!v || !ParseNumber(*v, o.rate) || o.rate < kMinRate || o.rate > kMaxRate) {
                std::fprintf(stderr, "tess-noise: --rate takes a whole number of Hz from %ld to %ld\n", kMinRate, kMaxRate);
                return 2;
            }
            o.rateGiven = true;
        } else if (arg == "--seconds") {
            auto v = value();
            if (!v || !ParseNumber(*v, o.seconds) || !(o.seconds >= 1.0)) {
                std::fprintf(stderr, "tess-noise: --seconds takes a length of at least 1 (the program refuses shorter sources)\n");
                return 2;
            }
        } else if (arg == "--seed") {
            auto v = value();
            if (!v || !ParseNumber(*v, o.seed)) {
                std::fprintf(stderr, "tess-noise: --seed takes a whole number from 0 to 2^64 - 1\n");
                return 2;
            }
        } else if (arg == "--noise") {
            auto v = value();
            if (!v || !ParseNoiseList(*v, o.chosen)) return 2;
        } else {
            std::fprintf(stderr, "tess-noise: unknown argument \"%s\"\n", argv[i]);
            Usage(stderr);
            return 2;
        }
    }
    if (o.force && o.missingOnly) {
        std::fprintf(stderr, "tess-noise: --force and --missing-only contradict each other\n");
        return 2;
    }
    if (o.chosen.empty())
        for (const SourceFile& s : kSources) o.chosen.push_back(&s);
    return kGoOn;
}

// Decides what to write before writing anything, so that a refused run changes nothing: the
// files into toWrite, and with --missing-only the existing sources' rate into o.rate. kGoOn, or
// the exit status of a refusal.
int Plan(const fs::path& folder, Options& o, std::vector<const SourceFile*>& toWrite)
{
    std::error_code ec;
    std::vector<std::string> existing;
    std::optional<std::uint32_t> existingRate;
    for (const SourceFile* s : o.chosen) {
        const fs::path path = folder / s->fileName;
        if (fs::exists(fs::symlink_status(path, ec))) {
            existing.push_back(path.string());
            WaveData w;
            std::string ignored;
            if (!existingRate && ReadWave(path, w, ignored)) existingRate = w.sampleRate;
            if (o.force) toWrite.push_back(s);
        } else {
            toWrite.push_back(s);
        }
    }
    if (!existing.empty() && !o.force && !o.missingOnly) {
        for (const std::string& p : existing) std::fprintf(stderr, "tess-noise: %s exists\n", p.c_str());
        std::fprintf(stderr, "tess-noise: not replacing source noises; use --force to replace them\n");
        return 1;
    }
    if (o.missingOnly) {
        // The program needs one common rate: take the existing sources' one.
        for (const SourceFile& s : kSources) {
            WaveData w;
            std::string ignored;
            if (existingRate) break;
            if (ReadWave(folder / s.fileName, w, ignored)) existingRate = w.sampleRate;
        }
        if (existingRate && !o.rateGiven) o.rate = static_cast<long>(*existingRate);
    }
    return kGoOn;
}

int WriteSources(const fs::path& folder, const Options& o, const std::vector<const SourceFile*>& toWrite,
                 std::size_t frames)
{
    for (const SourceFile* s : toWrite) {
        const fs::path path = folder / s->fileName;
        std::printf("tess-noise: %s: %s noise, %ld Hz, %.6g s, seed %llu\n", path.c_str(),
                    std::string(NoiseName(s->kind)).c_str(), o.rate, static_cast<double>(frames) / o.rate,
                    static_cast<unsigned long long>(o.seed));
        std::fflush(stdout);
        std::vector<float> samples;
        try {
            samples = MakeNoise(s->kind, frames, static_cast<double>(o.rate), o.seed);
        } catch (const std::bad_alloc&) {
            std::fprintf(stderr, "tess-noise: not enough memory for %zu samples\n", frames);
            return 1;
        }
        std::string error;
        if (!tools::WriteMonoFloatWave(path, static_cast<std::uint32_t>(o.rate), samples, error)) {
            std::fprintf(stderr, "tess-noise: %s\n", error.c_str());
            return 1;
        }
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    // Ended by its terminal (SIGHUP), kill or Ctrl+C, the tool leaves no partial file behind.
    sys::RemoveTemporariesOnTerminationSignals();
    Options o;
    if (const int status = ParseOptions(argc, argv, o); status != kGoOn) return status;
    // Decided only now: a bad argument leaves even the per-user folder uncreated.
    const fs::path folder = o.out ? *o.out : ProgramFolder();
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) {
        std::fprintf(stderr, "tess-noise: %s is not a folder\n", folder.c_str());
        return 1;
    }
    std::vector<const SourceFile*> toWrite;
    if (const int status = Plan(folder, o, toWrite); status != kGoOn) return status;

    const double frameCount = std::floor(o.seconds * static_cast<double>(o.rate));
    if (frameCount > kMaxFrames) {
        std::fprintf(stderr, "tess-noise: %.0f samples are more than this tool makes (%.0f); shorten --seconds\n",
                     frameCount, kMaxFrames);
        return 2;
    }
    return WriteSources(folder, o, toWrite, static_cast<std::size_t>(frameCount));
}
