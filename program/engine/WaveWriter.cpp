#include "Main.h"

#include "sys/Sys.h"

#include <bit>
#include <cstdint>
#include <cstdio>
#include <string>

static_assert(std::endian::native == std::endian::little, "WriteFloatWave stores the floats as they lie in memory");

namespace {

bool Put(std::FILE* f, const void* data, std::size_t bytes)
{
    return std::fwrite(data, 1, bytes, f) == bytes;
}

bool PutU16(std::FILE* f, std::uint16_t v)
{
    const unsigned char b[2] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8)};
    return Put(f, b, 2);
}

bool PutU32(std::FILE* f, std::uint32_t v)
{
    const unsigned char b[4] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
                                static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 24)};
    return Put(f, b, 4);
}

} // namespace

BOOL CMain::WriteFloatWave(const CString& strPath, int nSampleRate, std::size_t nSampleCount, const float* pSamples)
{
    // The RIFF and data sizes are 32-bit.
    constexpr std::size_t kMaxSamples = (0xFFFFFFFFull - 36) / 4;
    if (!pSamples || nSampleCount == 0 || nSampleCount > kMaxSamples || strPath.IsEmpty())
        return FALSE;
    const std::wstring target = strPath.Str();
    if (sys::IsDirectory(target))
        return FALSE;

    // A file under a cache name is served as finished, so the file is built under a name of its
    // own in the same folder and renamed into place only once it is complete. The name carries the
    // process id: two processes making the same file must never write into one temporary file.
    const std::wstring temp = target + L".part" + std::to_wstring(sys::ProcessId());
    std::FILE* f = sys::OpenFile(temp, "wb");
    if (!f)
        return FALSE;

    const auto dataBytes = static_cast<std::uint32_t>(nSampleCount * 4);
    const auto rate = static_cast<std::uint32_t>(nSampleRate);
    bool ok = Put(f, "RIFF", 4) && PutU32(f, dataBytes + 36) && Put(f, "WAVE", 4) && Put(f, "fmt ", 4) &&
              PutU32(f, 16) && PutU16(f, 3) && PutU16(f, 1) && PutU32(f, rate) && PutU32(f, rate * 4) &&
              PutU16(f, 4) && PutU16(f, 32) && Put(f, "data", 4) && PutU32(f, dataBytes) &&
              Put(f, pSamples, dataBytes);
    // A full disk may only show when the buffered bytes are flushed.
    ok = std::fflush(f) == 0 && ok;
    ok = std::fclose(f) == 0 && ok;
    ok = ok && sys::RenameFile(temp, target);
    if (!ok)
        sys::DeleteFile(temp);
    return ok ? TRUE : FALSE;
}
