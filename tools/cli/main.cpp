// tess-cli: the program's noise generation and playback for scripts and terminals.
//
// It runs the same engine on the same folders as the window: the source noises and Data/ in the
// program folder the engine decides (beside the program, or the user's data folder), the cache
// names of the engine, the band-filter library for new files, and the window's defaults (pink,
// All Pass, 0 dB, continuous; burst 3 s on, 5 s off; 10 minutes). It never writes the window's
// settings file. Failures are reported with the engine's and the Play command's own texts on
// stderr, with a non-zero exit. Each command is a file of its own (Cli.h).
#include "tools/cli/Cli.h"

#include "platform/console/ConsoleRenderer.h"

#include <algorithm>
#include <iterator>

namespace {

// The commands; a new one is a file and a line here.
constexpr cli::Command kCommands[] = {
    {"generate", cli::RunGenerate}, {"play", cli::RunPlay},         {"list", cli::RunList},
    {"devices", cli::RunDevices},   {"response", cli::RunResponse}, {"rt", cli::RunRt},
    {"calibrate", cli::RunCalibrate},
};

void Usage(std::FILE* to)
{
    std::fprintf(to,
                 "usage: tess-cli generate [SELECTION]\n"
                 "       tess-cli play [SELECTION] [--mode continuous|burst|timed] [--on S] [--off S] [--minutes M]\n"
                 "                     [--device NAME] [--channel left|right|both]\n"
                 "       tess-cli list\n"
                 "       tess-cli response --third F | --band B [--rate HZ] [--png FILE]\n"
                 "       tess-cli devices [--input]\n"
                 "       tess-cli rt analyze REC.wav [REC2.wav ...] [--octaves A-B | --thirds A-B] [--offs S,S,...]\n"
                 "                [--channel N] [--json | --csv] [--png FILE] [--calibration DB[@REF]]\n"
                 "       tess-cli rt measure [--band F | --third F | --octaves A-B | --thirds A-B] [--level DB]\n"
                 "                [--decays N] [--on S --off S] [--device OUT] [--output-channel left|right|both]\n"
                 "                [--input IN] [--channel N]\n"
                 "                [--out DIR] [--json FILE|-] [--csv FILE|-] [--png FILE]\n"
                 "       tess-cli calibrate [--input IN] [--reference DB] [--seconds S] [--channel N]\n"
                 "SELECTION (defaults: pink, All Pass, 0 dB):\n"
                 "  --source pink|white|other\n"
                 "  --band B        one octave band: 31.5 63 125 250 500 1k 2k 4k 8k\n"
                 "  --range A-B     the bands A to B, e.g. 125-1k\n"
                 "  --allpass       the whole range\n"
                 "  --third F       one third-octave band: 25 31.5 40 50 63 80 100 125 160 200 250 315\n"
                 "                  400 500 630 800 1k 1.25k 1.6k 2k 2.5k 3.15k 4k 5k 6.3k 8k 10k\n"
                 "  --third-range A-B  the third-octave bands A to B, e.g. 100-3.15k\n"
                 "  --level DB      0, -2, ... -60\n"
                 "  --device NAME   (play) an output device as `tess-cli devices` lists it; an unknown\n"
                 "                  one falls back to the default device. A play that reaches no device,\n"
                 "                  or loses the one named, fails; a lost default device is opened again\n"
                 "  --channel C     (play) left or right: the signal on that loudspeaker only, the other\n"
                 "                  silent; both (the default): as the file is\n"
                 "Playback: continuous until Ctrl+C; burst: --on and --off seconds (1..9, defaults 3 and 5)\n"
                 "until Ctrl+C; timed: --minutes (1..360, default 10). generate prints the file's path.\n"
                 "Files live in Data/ of the program folder, the source noises Pink.wav, White.wav and\n"
                 "Other.wav in the program folder itself (tess-noise makes defaults): the program's own\n"
                 "folder when you may write there, else ~/.local/share/tessivandrel/\n"
                 "($XDG_DATA_HOME/tessivandrel/). list prints the Data folder.\n"
                 "Third-octave filters are 3 dB down at the nominal band edges; response prints a band\n"
                 "filter's gain at the class 1 mask's breakpoints (at the source noises' rate, else\n"
                 "48000 Hz) and draws it with the mask into a PNG.\n"
                 "Exit status: 0 done, 1 failed (response: the filter fails the mask), 2 bad arguments,\n"
                 "130 stopped by Ctrl+C (SIGINT), 143 stopped by SIGTERM or SIGHUP.\n"
                 "tess-cli --help | --version\n");
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        Usage(stderr);
        return cli::kExitUsage;
    }
    const std::string_view name = argv[1];
    if (name == "--help" || name == "-h" || name == "help") {
        Usage(stdout);
        return cli::kExitOk;
    }
    if (name == "--version") {
        std::printf("tess-cli %s\n", TESS_VERSION);
        return cli::kExitOk;
    }
    const auto command = std::find_if(std::begin(kCommands), std::end(kCommands),
                                      [&](const cli::Command& c) { return name == c.name; });
    if (command == std::end(kCommands)) {
        cli::Error("unknown command \"%s\"", argv[1]);
        Usage(stderr);
        return cli::kExitUsage;
    }

    cli::InstallStopHandlers();
    plat::ConsoleRenderer renderer([] { cli::Status().Clear(); });
    plat::SetRenderer(&renderer);
    struct RendererGuard {
        ~RendererGuard() { plat::SetRenderer(nullptr); }
    } rendererGuard;
    return command->run(cli::Args(argv + 2, static_cast<std::size_t>(argc - 2)));
}
