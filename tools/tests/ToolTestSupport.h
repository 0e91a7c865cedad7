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

} // namespace tools::test
