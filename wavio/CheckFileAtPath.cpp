// Kept apart from the chunk walk so that only code which opens code page 932 paths needs the
// platform library; the walk itself works on any FILE*.
#include "wavio/WaveHeader.h"

#include "platform/sys/Sys.h"

#include <memory>

namespace wavio {

int CheckFileAtPath(const char* szPath, int* pnChannels, int* pnSampleRate) noexcept
{
    try {
        if (!szPath) return 0;
        std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(sys::OpenFileCp932(szPath, "rb"), &std::fclose);
        if (!file) return 0;
        return CheckFileWalk(file.get(), pnChannels, pnSampleRate) ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

} // namespace wavio
