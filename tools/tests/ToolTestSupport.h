// Helpers for the tests that run the tools as programs (the temporary folder is the shared one),
// and a command runner that captures stdout, stderr and the exit status.
#pragma once

#include "testsupport/Files.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace tools::test {

using testsupport::TempFolder;

inline std::string ReadFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct CommandResult {
    int exitCode = -1;
    std::string out, err;
};

// Runs a shell command line; the caller quotes its arguments.
inline CommandResult RunCommand(const std::string& command, const std::filesystem::path& scratch)
{
    const auto outFile = scratch / "stdout.txt", errFile = scratch / "stderr.txt";
    const std::string full = command + " >'" + outFile.string() + "' 2>'" + errFile.string() + "' </dev/null";
    const int status = std::system(full.c_str());
    CommandResult r;
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = ReadFile(outFile);
    r.err = ReadFile(errFile);
    return r;
}

inline std::string Quote(const std::filesystem::path& p) { return "'" + p.string() + "'"; }

// A copy of a program of the build (the command line) with its libraries in a folder of its
// own: the program folder, with its sources and Data/, is then the executable's folder.
inline std::filesystem::path InstallProgram(const std::filesystem::path& exe, const std::filesystem::path& folder)
{
    const std::filesystem::path bin = exe.parent_path();
    for (const std::string& f : {exe.filename().string(), std::string("libCobrine.so"), std::string("libSiltharrow.so"),
                                std::string("libplatform.so")})
        std::filesystem::copy_file(bin / f, folder / f, std::filesystem::copy_options::overwrite_existing);
    return folder / exe.filename();
}

} // namespace tools::test
