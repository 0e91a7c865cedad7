#include "program/engine/StaleWork.h"

#include "platform/i18n/Translate.h"
#include "platform/sys/AtomicFile.h"
#include "platform/sys/Sys.h"

#include <atomic>
#include <cerrno>
#include <cstdio>

namespace engine {

namespace {

// "Temp.<pid>.<rest>" with a process id and a non-empty rest: the pid, else 0.
unsigned long WorkFileOwner(std::string_view name)
{
    const std::string prefix = sys::WideToUtf8(kWorkFilePrefix);
    if (!name.starts_with(prefix))
        return 0;
    name.remove_prefix(prefix.size());
    unsigned long pid = 0;
    std::size_t digits = 0;
    if (!sys::ParseLeadingNumber(name, pid, digits) || digits + 1 >= name.size() || name[digits] != '.')
        return 0;
    return pid;
}

} // namespace

bool IsStaleWorkName(std::string_view name)
{
    if (const unsigned long pid = WorkFileOwner(name); pid != 0)
        return !sys::IsProcessRunning(pid);
    // The job's output is written beside the work file under the writer's temporary name.
    return name.starts_with('.') && WorkFileOwner(name.substr(1)) != 0 && sys::IsOrphanedTemporary(name);
}

std::size_t RemoveStaleWork(const std::wstring& tempFolder, const std::wstring& dataFolder)
{
    return sys::RemoveOwnFiles(tempFolder, &IsStaleWorkName) + sys::RemoveOrphanedTemporaries(dataFolder);
}

void ReportUnusableLock(const std::wstring& lockPath)
{
    static std::atomic<bool> said{false};
    if (said.exchange(true))
        return;
    const std::string text = sys::WideToUtf8(
        i18n::Tr(L"ロックファイル %s を使えません. このフォルダーでの生成は順番待ちをしません."));
    const std::string path = sys::WideToUtf8(lockPath);
    std::fprintf(stderr, "%s: ", program_invocation_short_name);
    std::fprintf(stderr, text.c_str(), path.c_str());
    std::fputc('\n', stderr);
}

} // namespace engine
