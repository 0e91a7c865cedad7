// Shared by the fuzz targets: a private scratch folder per process (the readers take paths, and
// the wavio walks need a real file for fstat), and a check that aborts with a message, so a
// broken invariant is a finding like a crash.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace fuzz {

// One folder per process under $TMPDIR (or /tmp), removed at exit.
const std::string& ScratchFolder();

// Writes the bytes to ScratchFolder()/name, replacing it; returns the full path. Aborts when the
// file cannot be written: a run that cannot write its input tests nothing.
std::string WriteScratchFile(const char* name, const std::uint8_t* data, std::size_t size);

[[noreturn]] inline void Fail(const char* what, const char* file, int line)
{
    std::fprintf(stderr, "fuzz invariant broken at %s:%d: %s\n", file, line, what);
    std::abort();
}

} // namespace fuzz

#define FUZZ_CHECK(cond) ((cond) ? (void)0 : ::fuzz::Fail(#cond, __FILE__, __LINE__))
