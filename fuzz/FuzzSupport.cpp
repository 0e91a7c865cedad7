/*
 * Gives a fuzz process one scratch path, built on first use, and writes inputs there under the
 * caller's file name, aborting on failure.
 */
#include "fuzz/FuzzSupport.h"

#include "testsupport/Files.h"

#include <filesystem>
#include <system_error>

namespace fuzz {

const std::string& ScratchFolder()
{
    // The tests' folder per process: under $TMPDIR (or /tmp), removed at exit.
    static const std::string path = testsupport::ProcessTempFolder().string() + "/";
    return path;
}

std::string WriteScratchFile(const char* name, const std::uint8_t* data, std::size_t size)
{
    std::string path = ScratchFolder() + name;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        Fail("cannot create a scratch file", __FILE__, __LINE__);
    const bool ok = size == 0 || std::fwrite(data, 1, size, f) == size;
    // Closing comes first in the test so that it happens even after a short write; buffered bytes
    // may fail only here.
    if (std::fclose(f) != 0 || !ok)
        Fail("cannot write a scratch file", __FILE__, __LINE__);
    return path;
}

} // namespace fuzz
