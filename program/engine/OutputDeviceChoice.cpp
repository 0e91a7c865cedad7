#include "program/engine/OutputDeviceChoice.h"

#include "platform/sys/Sys.h"

#include <fstream>
#include <system_error>
#include <unistd.h>

namespace engine {

// A device name is a line of at most a few hundred bytes; anything larger is not our file.
constexpr std::size_t kMaxChoiceFileBytes = 4096;

std::string LoadOutputDeviceChoice(const std::filesystem::path& file)
{
    std::string line;
    if (!sys::ReadSmallFile(file.string(), kMaxChoiceFileBytes, line))
        return {};
    line = line.substr(0, line.find('\n'));
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return line;
}

bool SaveOutputDeviceChoice(const std::filesystem::path& file, const std::string& name)
{
    std::error_code ec;
    if (name.empty()) {
        std::filesystem::remove(file, ec);
        return !ec;
    }
    // A name with a line break could not be read back as one line; the sound system's names
    // have none.
    if (name.find_first_of("\r\n") != std::string::npos)
        return false;
    std::filesystem::path work = file;
    work += ".part" + std::to_string(::getpid());
    {
        std::ofstream out(work, std::ios::binary | std::ios::trunc);
        out << name << '\n';
        out.flush();
        if (!out) {
            out.close();
            std::filesystem::remove(work, ec);
            return false;
        }
    }
    std::filesystem::rename(work, file, ec);
    if (ec) {
        std::filesystem::remove(work, ec);
        return false;
    }
    return true;
}

} // namespace engine
