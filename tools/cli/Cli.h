// What the commands of tess-cli share: the table that names them, the exit statuses, the stop
// signals, the status line, and the options that choose a selection and a play plan.
//
// A command is one file (Generate.cpp, Play.cpp, ...) with one function `int Run(args)`; main.cpp
// holds the table of commands and dispatches to them. A new command is a new file and a new line
// in that table, with its usage.
//
// Every command reads its words with one OptionReader: `--help` and `-h` print the command's own
// usage (Dispatch), and every mistake is one UsageError, a text in the user's language, reported
// by the same runner with exit status 2. So no command spells "needs a value" for itself, and one
// program never answers the same mistake in two languages.
//
// Threading: the main thread only; the signal handler only stores into an atomic.
#pragma once

#include "program/engine/PlayPlan.h"
#include "program/engine/Selection.h"
#include "platform/afx/CString.h"
#include "platform/i18n/Translate.h"
#include "platform/sys/Sys.h"
#include "sound/OutputDevice.h"

#include <atomic>
#include <optional>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>

namespace cli {

inline constexpr const char* kTool = "tess-cli";

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;

// The words after the command.
using Args = std::span<char* const>;

struct Command {
    const char* name;
    int (*run)(Args args);
    const char* synopsis; // the words after the name, as typed (option names are not translated)
    const wchar_t* help;  // what it does and its options: a Japanese original, translated when shown;
                          // null for a command with a table of its own (rt)
    const wchar_t* more = nullptr; // a text several commands share (kSelectionHelp), or none
};

// The selection options of generate and play, explained.
extern const wchar_t kSelectionHelp[];

// The table's command named by args[0], run on the other words (RunCommand). No word: a line
// asking for one and the table's usage on stderr, kExitUsage; --help, -h or help: the same on stdout, 0; a name the table does
// not hold: a UsageError's report and the usage, kExitUsage. prefix: the words before the name
// ("tess-cli", "tess-cli rt"); notes: said after the list of commands, or null.
int Dispatch(std::span<const Command> table, const char* prefix, const wchar_t* notes, Args args);
// Runs c on args: a HelpRequested prints its usage on stdout (0); a UsageError is reported on
// stderr with a pointer to --help (kExitUsage).
int RunCommand(const Command& c, const char* prefix, Args args);
// "usage: PREFIX NAME SYNOPSIS" and the help, translated.
void PrintUsage(const Command& c, const char* prefix, std::FILE* to);

int RunGenerate(Args args);
int RunPlay(Args args);
int RunList(Args args);
int RunDevices(Args args);
int RunResponse(Args args);
// "rt analyze ...", "rt measure ...": the reverberation commands, dispatched by their second
// word (Rt.cpp).
int RunRt(Args args);
int RunRtAnalyze(Args args);
int RunRtMeasure(Args args);
// "rt report RESULTS.json --pdf FILE": a result's report as a PDF (RtReportCommand.cpp).
int RunRtReport(Args args);
// The input's level while a calibrator sounds, kept for that input (CalibrateCommand.cpp).
int RunCalibrate(Args args);
// "level analyze ...": band levels of recordings (LevelCommand.cpp).
int RunLevel(Args args);
// The single-number rating of band values (RateCommand.cpp).
int RunRate(Args args);
// "insulation analyze ...": sound insulation between rooms from recordings (InsulationCommand.cpp).
int RunInsulation(Args args);
// "insulation measure ...": the insulation measured through the devices (InsulationMeasureCommand.cpp).
int RunInsulationMeasure(Args args);

// What the command line shows while another process in the program folder has the turn (the
// road's waiting text): "tess-cli: " and the text on stderr.
void SayWaiting(const std::wstring& text);

// Prints "tess-cli: " and the formatted message on stderr, with a newline.
[[gnu::format(printf, 1, 2)]] void Error(const char* format, ...);

// The Japanese original translated, then filled as printf fills it (strings as UTF-8 %s).
template <class... Values>
std::string Text(const wchar_t* original, Values... values)
{
    const std::string format = sys::WideToUtf8(i18n::Tr(original));
    if constexpr (sizeof...(values) == 0) {
        return format;
    } else {
        const int n = std::snprintf(nullptr, 0, format.c_str(), values...);
        if (n <= 0) return format;
        std::string text(static_cast<std::size_t>(n) + 1, '\0');
        std::snprintf(text.data(), text.size(), format.c_str(), values...);
        text.resize(static_cast<std::size_t>(n));
        return text;
    }
}

// A text for the user (Text) on stderr, one line.
template <class... Values>
void Say(const wchar_t* original, Values... values)
{
    std::fputs(Text(original, values...).c_str(), stderr);
    std::fputc('\n', stderr);
}

// A mistake in a command's words: its text for the user (UTF-8, in the user's language, with
// "tess-cli: " in front). Thrown while the words are read, before the command does anything;
// RunCommand reports it and exits kExitUsage.
struct UsageError {
    std::string text;
};
// --help or -h where an option may stand: RunCommand prints the command's usage.
struct HelpRequested {};

// Throws the UsageError of a Japanese original, filled as Text fills it.
template <class... Values>
[[noreturn]] void Refuse(const wchar_t* original, Values... values)
{
    throw UsageError{Text(original, values...)};
}

// The words of one command, read one by one: options with their values, and the other words
// (files, a subcommand). Throws HelpRequested and UsageError as above.
class OptionReader {
public:
    explicit OptionReader(Args args) : m_args(args) {}

    // Moves to the next word; false after the last. Throws HelpRequested at --help or -h.
    bool Next();
    // The current word, and whether it names an option ("-x", "--xyz"; "-" alone is a word).
    std::string_view Word() const { return m_args[m_current]; }
    bool IsOption() const;
    bool Is(std::string_view name) const { return Word() == name; }

    // The current option's value: the next word. Refused when there is none, or when the next
    // word is another option ("--..."; a negative number such as -20 is a value).
    std::string_view Value();
    // The value of an option that takes FILE or "-" (standard output), as --json and --csv. With
    // bareMeansStdout, the option with no value (the last word, or another option next) means
    // "-", for scripts written when it took none.
    std::string Target(bool bareMeansStdout = false);

    // Refuse the current option's value, naming both.
    [[noreturn]] void BadValue() const;
    // Refuse the current word: an option the command does not take, or a word it does not want.
    [[noreturn]] void Unknown() const;

private:
    Args m_args;
    std::size_t m_next = 0;
    std::size_t m_current = 0;
    std::size_t m_valueAt = 0; // the index of the last value taken; 0: none
};

// The value of the option that picks a device's input channel (--input-channel, and the old
// spelling --channel of rt measure and calibrate): 0, the input as mono, or a channel 1 to 64.
int ParseInputChannel(OptionReader& reader);

// Where --json and --csv send a result: a file (written complete or not at all) or "-",
// standard output. Empty: not asked for. Both to standard output is refused.
struct TextTargets {
    std::string json, csv;
    // Reads the current option when it is --json or --csv; false for any other option.
    bool Read(OptionReader& reader, bool bareMeansStdout = false);
    bool ToStdout() const { return json == "-" || csv == "-"; }
};
// Writes text to target: "-" standard output, otherwise the file through sys::AtomicFile. False
// when it cannot be written.
bool WriteTarget(const std::string& target, const std::string& text);

// Stop signals. SIGINT ends a wait, a job or a play and the tool exits 130; SIGTERM and SIGHUP
// (the terminal went away) do the same with 143, as a SIGTERM would.
void InstallStopHandlers();
const std::atomic<bool>& StopRequested();
// 130 after SIGINT, 143 after SIGTERM or SIGHUP; 0 when no stop signal came.
int StopExitStatus();

// One status line on a terminal, redrawn in place; nothing when stderr is not a terminal.
class StatusLine {
public:
    StatusLine();
    void Show(const std::string& text);
    void Clear();
    bool IsTerminal() const { return m_bTty; }

private:
    bool m_bTty;
    bool m_bShown = false;
};
StatusLine& Status();

bool ParseInt(std::string_view s, int& value);
// A finite number, the whole of s.
bool ParseDouble(std::string_view s, double& value);
// A band as people type it: "125", "1000", "1k", "1.25k", "3.15k", with or without "Hz"; its
// nominal frequency in tenths of a hertz (3.15k is 3150 exactly). nullopt for anything else.
std::optional<double> ParseBandHz(std::string_view word);

// The options of generate and play. Defaults: the engine's (a fresh window's) selections.
struct Request {
    engine::Selection selection;
    engine::PlayPlan plan;
    std::string device; // empty: the default output device
    snd::ChannelChoice channels = snd::ChannelChoice::Both;
};

// Parses the selection options, and with playOptions the play options too. Throws UsageError and
// HelpRequested (OptionReader).
void ParseRequest(Args args, bool playOptions, Request& request);

// Parses the options (as ParseRequest), then makes (or finds) the request's file through the
// engine's road, reporting progress on the status line; path receives the file. 0, or the exit
// status of the failure.
int GenerateFile(Args args, bool playOptions, Request& request, CString& path);

} // namespace cli
