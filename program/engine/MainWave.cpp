#include "program/engine/Main.h"

#include "siltharrow/Siltharrow.h"
#include "platform/afx/AfxMessageBox.h"
#include "wavio/FloatWaveFile.h"
#include "platform/i18n/Translate.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <memory>
#include <new>

// The sample data arrive as stored in the file, little-endian IEEE singles, and are used in place.
static_assert(std::endian::native == std::endian::little, "LoadWave reads little-endian floats in place");

namespace {

struct ArrayDelete {
    void operator()(char* p) const { delete[] p; }
};

} // namespace

BOOL CMain::LoadWave(const CString& strPath)
{
    CString message;
    if (LoadWave(strPath, message))
        return TRUE;
    AfxMessageBox(message, MB_OK | MB_ICONERROR);
    return FALSE;
}

BOOL CMain::LoadWave(const CString& strPath, CString& strMessage)
{
    m_vSamples.clear();
    auto refuse = [&](const wchar_t* format) {
        m_vSamples.clear();
        strMessage.Format(i18n::Tr(format).c_str(), strPath);
        return FALSE;
    };

    char* converted = nullptr;
    if (!ToMultiByte(strPath, &converted))
        return refuse(L"メモリ割当失敗");
    const std::unique_ptr<char[], ArrayDelete> path(converted);

    int channels = 0, rate = 0, bits = 0, formatTag = 0, frames = 0;
    if (!CheckWaveFile2(path.get(), &channels, &rate, &bits, &formatTag, &frames))
        return refuse(L"Waveファイル読み込みエラー発生\n%s\n");
    if (!wavio::IsMonoFloat(formatTag, channels, bits))
        return refuse(L"WaveファイルはIEEE float形式モノラルでなければなりません.\n%s\n");
    // A file whose chunks end without a data chunk passes the check with no frames: there is
    // nothing to read and no peak to normalise by.
    if (frames == 0)
        return refuse(L"Waveファイルのデータが読み込めませんでした.\n%s\n");
    if (frames < 0 || static_cast<std::uint64_t>(frames) * 4 > 0xFFFFFFFFull)
        return refuse(L"メモリ割当失敗");
    const std::size_t count = static_cast<std::size_t>(frames);
    std::unique_ptr<float[]> work(new (std::nothrow) float[count]);
    if (!work)
        return refuse(L"メモリ割当失敗");
    if (!GetWaveFileData(path.get(), work.get()))
        return refuse(L"Waveファイルのデータが読み込めませんでした.\n%s\n");

    try {
        m_vSamples.assign(work.get(), work.get() + count);
    } catch (const std::bad_alloc&) {
        return refuse(L"メモリ割当失敗");
    }
    work.reset();

    const auto [smallest, largest] = std::minmax_element(m_vSamples.begin(), m_vSamples.end());
    const float peak = std::max(std::fabs(*smallest), std::fabs(*largest));
    // Silence has no peak to divide by, and an infinite or NaN sample poisons every other; either
    // would be written as a file of NaNs. Such data cannot be normalised, so it is not loaded.
    const bool finite = std::all_of(m_vSamples.begin(), m_vSamples.end(), [](float s) { return std::isfinite(s); });
    if (!finite || !(peak > 0.0f))
        return refuse(L"Waveファイルのデータが読み込めませんでした.\n%s\n");
    for (float& s : m_vSamples)
        s /= peak;

    m_dSampleRate = static_cast<double>(rate);
    return TRUE;
}

BOOL CMain::WriteLeveledWave(const CString& strPath, int nLevelDb)
{
    if (nLevelDb != 0) {
        const float gain = static_cast<float>(std::pow(10.0, nLevelDb / 20.0));
        for (float& s : m_vSamples)
            s *= gain;
    }
    return WriteFloatWave(strPath, static_cast<int>(m_dSampleRate), m_vSamples.size(), m_vSamples.data());
}
