// What the commands of tess-cli share: the table that names them, the exit statuses, the stop
// signals, the status line, and the options that choose a selection and a play plan.
//
// A command is one file (Generate.cpp, Play.cpp, ...) with one function `int Run(args)`; main.cpp
// holds the table of commands and dispatches to them. A new command is a new file and a new line
// in that table.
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
};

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
// The input's level while a calibrator sounds, kept for that input (CalibrateCommand.cpp).
int RunCalibrate(Args args);

// What the command line shows while another process in the program folder has the turn (the
// road's waiting text): "tess-cli: " and the text on stderr.
void SayWaiting(const std::wstring& text);

// Prints "tess-cli: " and the formatted message on stderr, with a newline.
[[gnu::format(printf, 1, 2)]] void Error(const char* format, ...);

// A text for the user: the Japanese original translated, then filled as printf fills it (strings
// as UTF-8 %s), on stderr, one line.
template <class... Values>
void Say(const wchar_t* original, Values... values)
{
    const std::string format = sys::WideToUtf8(i18n::Tr(original));
    if constexpr (sizeof...(values) == 0) std::fputs(format.c_str(), stderr);
    else std::fprintf(stderr, format.c_str(), values...);
    std::fputc('\n', stderr);
}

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

// The options of generate and play. Defaults: the engine's (a fresh window's) selections.
struct Request {
    engine::Selection selection;
    engine::PlayPlan plan;
    std::string device; // empty: the default output device
    snd::ChannelChoice channels = snd::ChannelChoice::Both;
};

// Parses the selection options, and with playOptions the play options too; an error text for the
// user, empty on success.
std::string ParseRequest(Args args, bool playOptions, Request& request);

// Parses the options (as ParseRequest), then makes (or finds) the request's file through the
// engine's road, reporting progress on the status line; path receives the file. 0, or the exit
// status of the failure (kExitUsage for bad options).
int GenerateFile(Args args, bool playOptions, Request& request, CString& path);

} // namespace cli
