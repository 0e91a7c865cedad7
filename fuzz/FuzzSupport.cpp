#include "FuzzSupport.h"

#include <filesystem>
#include <system_error>

namespace fuzz {

namespace {

struct Scratch {
    std::string path;
    Scratch()
    {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/tessfuzz.XXXXXX";
        if (!mkdtemp(pattern.data()))
            Fail("cannot create the scratch folder", __FILE__, __LINE__);
        path = pattern + "/";
    }
    ~Scratch()
    {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};

} // namespace

const std::string& ScratchFolder()
{
    static Scratch scratch;
    return scratch.path;
}

std::string WriteScratchFile(const char* name, const std::uint8_t* data, std::size_t size)
{
    std::string path = ScratchFolder() + name;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        Fail("cannot create a scratch file", __FILE__, __LINE__);
    const bool ok = size == 0 || std::fwrite(data, 1, size, f) == size;
    if (std::fclose(f) != 0 || !ok)
        Fail("cannot write a scratch file", __FILE__, __LINE__);
    return path;
}

} // namespace fuzz
