// The exports of libSiltharrow.so.
#include "siltharrow/Siltharrow.h"

#include "jobs/LibraryExports.h"
#include "siltharrow/RateJob.h"
#include "siltharrow/WaveReader.h"
#include "platform/sys/Sys.h"
#include "wavio/WaveHeader.h"

#include <sys/stat.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace {

// The library's one job, alive from load to unload (and stopped before it is freed).
jobs::LibraryJob<siltharrow::RateJob> g_job;

using jobs::Guarded;

// Stores a rate after the positive check; a refusal blocks the job.
bool StoreRate(double dFs, double& field)
{
    if (!(dFs > 0.0)) {
        g_job->SetSetupError();
        return false;
    }
    field = dFs;
    return true;
}

// What the last CheckWaveFile2 of a path, by any thread, saw: the file (device, inode, size,
// change time) and its data size. GetWaveFileData after such a check reads only that file and
// only that many bytes, so a file replaced between the two calls (a job renaming its output over
// it, say) cannot make it write past the buffer the caller sized from the check. Process-wide,
// because the exports are reentrant and a caller may check on one thread and read on another.
struct CheckedFile {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    std::int64_t mtimeNs = 0;
    std::uint64_t dataBytes = 0;

    bool operator==(const CheckedFile&) const = default;
};

// Bounded: a long-lived process that checks many files keeps only the recent ones.
constexpr std::size_t kMaxCheckedFiles = 64;

class CheckedFiles {
public:
    void Remember(const std::string& path, const CheckedFile& id)
    {
        const std::lock_guard<std::mutex> hold(m_mutex);
        if (m_files.size() >= kMaxCheckedFiles && m_files.find(path) == m_files.end())
            m_files.clear();
        m_files[path] = id;
    }
    std::optional<CheckedFile> Find(const std::string& path) const
    {
        const std::lock_guard<std::mutex> hold(m_mutex);
        const auto it = m_files.find(path);
        return it == m_files.end() ? std::nullopt : std::optional<CheckedFile>(it->second);
    }

private:
    mutable std::mutex m_mutex;
    std::unordered_map<std::string, CheckedFile> m_files;
};

CheckedFiles& Checked()
{
    // Never destroyed: a worker of the caller may still check a file while the process exits.
    static CheckedFiles* files = new CheckedFiles;
    return *files;
}

bool Identify(std::FILE* file, CheckedFile& id)
{
    struct stat st {};
    if (::fstat(::fileno(file), &st) != 0)
        return false;
    id.device = st.st_dev;
    id.inode = st.st_ino;
    id.size = st.st_size;
    id.mtimeNs = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return true;
}

using FilePtr = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

int CheckWaveAt(const char* szPath, siltharrow::WaveReadOutputs outputs)
{
    if (!szPath)
        return 0;
    // A check that finds nothing to read is remembered too (with no data): the read after it
    // fails instead of reading a file its caller never sized a buffer for.
    Checked().Remember(szPath, CheckedFile{});
    FilePtr file(sys::OpenFileCp932(szPath, "rb"), &std::fclose);
    if (!file)
        return 0;
    CheckedFile id;
    std::uint64_t dataBytes = 0;
    outputs.pnDataBytes = &dataBytes;
    const int ok = siltharrow::WalkWave(file.get(), outputs, nullptr);
    if (ok && dataBytes > 0 && Identify(file.get(), id)) {
        id.dataBytes = dataBytes;
        Checked().Remember(szPath, id);
    }
    return ok;
}

int ReadWaveAt(const char* szPath, void* pBuffer)
{
    if (!szPath || !pBuffer)
        return 0;
    const std::optional<CheckedFile> checked = Checked().Find(szPath);
    FilePtr file(sys::OpenFileCp932(szPath, "rb"), &std::fclose);
    if (!file)
        return 0;
    if (!checked)
        return siltharrow::WalkWave(file.get(), {}, pBuffer, siltharrow::kWholeDataChunk);
    if (checked->dataBytes == 0)
        return 0; // the last check found nothing to read
    CheckedFile id;
    if (!Identify(file.get(), id))
        return 0;
    id.dataBytes = checked->dataBytes;
    if (!(id == *checked))
        return 0;
    return siltharrow::WalkWave(file.get(), {}, pBuffer, id.dataBytes);
}

} // namespace

extern "C" {

SILTHARROW_API int CheckWaveFile2(const char* szPath, int* pnChannels, int* pnSampleRate, int* pnBits,
                                  int* pnFormatTag, int* pnFrames)
{
    return Guarded(0, [&] {
        return CheckWaveAt(szPath, {pnChannels, pnSampleRate, pnBits, pnFormatTag, pnFrames});
    });
}

SILTHARROW_API int GetWaveFileData(const char* szPath, void* pBuffer)
{
    return Guarded(0, [&] { return ReadWaveAt(szPath, pBuffer); });
}

SILTHARROW_API int CheckFile(const char* szPath, int* pnChannels, int* pnSampleRate)
{
    return Guarded(0, [&] { return wavio::CheckFileAtPath(szPath, pnChannels, pnSampleRate); });
}

SILTHARROW_API int SethWnd(HWND hWnd)
{
    return Guarded(0, [&] { return g_job->SethWnd(hWnd); });
}

SILTHARROW_API int SetChNum(int nChNum, double dFsIn, double dFsFilter, double dFsOut)
{
    return Guarded(0, [&] {
        if (g_job->IsWorkerActive())
            return 0;
        if (!StoreRate(dFsIn, g_job->m_dFsIn) || !StoreRate(dFsFilter, g_job->m_dFsFilter) ||
            !StoreRate(dFsOut, g_job->m_dFsOut))
            return 0;
        // The output header holds whole hertz: 187.5 Hz would be written as 187 and the file
        // would play at a rate its samples were not made for.
        if (!siltharrow::IsWholeHertz(dFsOut)) {
            g_job->SetSetupError();
            return 0;
        }
        // Decimation keeps every nDown-th frame: only a whole factor gives the output rate.
        if (!siltharrow::IsWholeMultiple(dFsFilter, dFsOut)) {
            g_job->SetSetupError();
            return 0;
        }
        return g_job->ResetFilters(nChNum);
    });
}

SILTHARROW_API int SetCondition(int nCh, int nType, double dF1, double dF2, double dAtten, int nOrder)
{
    return Guarded(0, [&] {
        // This library has no integrating design: code 8 is an ordinary window-method code.
        return jobs::DesignByKind(*g_job, g_job->m_dFsFilter, nCh, nType, dF1, dF2, dAtten, nOrder,
                                  jobs::Code8::WindowMethod);
    });
}

SILTHARROW_API int SetConditionBand(int nCh, int nKind, double dAtten, int nOrder, const double* pdGains, int nMode)
{
    return Guarded(0, [&] {
        return jobs::DesignBandsByKind(*g_job, g_job->m_dFsFilter, nCh, nKind, dAtten, nOrder, pdGains, nMode);
    });
}

SILTHARROW_API double GetdBAmp(int nCh, double dFreq)
{
    return Guarded(-100.0, [&] { return jobs::ResponseOf(*g_job, nCh, dFreq, jobs::ResponseForm::ZeroPhase); });
}

SILTHARROW_API void DoStop()
{
    g_job->DoStop();
}

SILTHARROW_API short GethStatus()
{
    return g_job->GethStatus();
}

SILTHARROW_API int WavFileThreadFIRStart(const char* szSrcPath, const char* szDstPath)
{
    return Guarded(0, [&] { return g_job->StartWorker(szSrcPath, szDstPath, siltharrow::RateThreadProc); });
}

} // extern "C"
