#include "Road.h"

#include "cobrine/Cobrine.h"
#include "sys/Sys.h"

#include <memory>

namespace tools {
namespace {

// The program's texts and stage titles for the Play command's own messages.
constexpr const wchar_t* kFilterTitle = L"フィルタ処理";
constexpr const wchar_t* kNormaliseTitle = L"正規化処理";
constexpr const wchar_t* kLevelTitle = L"レベル調整処理";

struct MultiByte {
    char* p = nullptr;
    ~MultiByte() { delete[] p; }
};

CString SourcePath(const CMain& main)
{
    CString path;
    if (main.m_nSource == 0) path.Format(L"%sPink.wav", main.m_strAppFolder);
    else if (main.m_nSource == 1) path.Format(L"%sWhite.wav", main.m_strAppFolder);
    else path.Format(L"%sOther.wav", main.m_strAppFolder);
    return path;
}

} // namespace

int RunBandFilter(CMain& main, const FilterProgress& progress, const std::atomic<bool>& stop)
{
    CString workPath;
    workPath.Format(L"%sTemp.wav", main.m_strTempFolder);

    int result = 0;
    bool ended = false;
    const HWND window = CreateMessageWindow([&](HWND, UINT msg, WPARAM wParam, LPARAM lParam) -> LRESULT {
        if (msg == WM_FILTER_PROGRESS) {
            if (progress) progress(static_cast<int>(wParam), static_cast<int>(lParam));
        } else if (msg == WM_FILTER_END) {
            result = static_cast<int>(lParam);
            ended = true;
        }
        return 0;
    });
    if (window == nullptr) return 0;
    struct WindowGuard {
        HWND h;
        ~WindowGuard() { DestroyWindow(h); }
    } guard{window};

    Cobrine_DLL_SethWnd(window);
    if (!Cobrine_DLL_SetChNum(1, main.m_dSampleRate)) return -10;
    double low = 0.0, high = 0.0;
    main.GetCutoffFrequencies(low, high);
    // Six seconds of taps; the library takes even orders only.
    int order = static_cast<int>(main.m_dSampleRate * 6.0);
    if (order % 2 != 0) ++order;
    if (!Cobrine_DLL_SetCondition(0, 3, low, high, 80.0, order)) return -11;

    MultiByte source, work;
    if (!ToMultiByte(SourcePath(main), &source.p)) return -12;
    if (!ToMultiByte(workPath, &work.p)) return -13;
    if (!Cobrine_DLL_WavFileThreadFIRStart(source.p, work.p)) return -14;

    bool stopSent = false;
    while (!ended) {
        // Short turns so that a stop request (Ctrl+C) is passed on within a tenth of a second.
        PumpMessagesUntil([&] { return ended; }, 100);
        if (!ended && !stopSent && stop.load()) {
            Cobrine_DLL_DoStop();
            stopSent = true;
        }
    }
    if (result <= 0 && sys::IsExistingFile(workPath.Str())) sys::DeleteFile(workPath.Str());
    return result;
}

RoadEnd GenerateSelection(CMain& main, CString& levelPath, const FilterProgress& progress,
                          const std::atomic<bool>& stop)
{
    CString name;
    main.MakeFileName(name);
    levelPath.Format(L"%s%s", main.m_strDataFolder, name);
    if (sys::IsExistingFile(levelPath.Str())) return RoadEnd::FromCache;

    const int level = main.m_nLevelDb;
    main.m_nLevelDb = 0;
    main.MakeFileName(name);
    main.m_nLevelDb = level;
    CString basePath;
    basePath.Format(L"%s%s", main.m_strDataFolder, name);

    RoadEnd end = RoadEnd::Derived;
    if (!sys::IsExistingFile(basePath.Str())) {
        const int r = RunBandFilter(main, progress, stop);
        if (r == -1) {
            MessageBoxW(nullptr, L"キャンセルしました.\n", kFilterTitle, MB_OK | MB_ICONINFORMATION);
            return RoadEnd::Cancelled;
        }
        if (r < -1) {
            MessageBoxW(nullptr, L"エラー発生.\n", kFilterTitle, MB_OK | MB_ICONERROR);
            return RoadEnd::Failed;
        }
        if (r == 0) {
            MessageBoxW(nullptr, L"リターン値エラー.\n", kFilterTitle, MB_OK | MB_ICONERROR);
            return RoadEnd::Failed;
        }
        CString workPath;
        workPath.Format(L"%sTemp.wav", main.m_strTempFolder);
        if (!main.LoadWave(workPath)) return RoadEnd::Failed;
        if (!main.WriteLeveledWave(basePath, 0)) {
            MessageBoxW(nullptr, L"Waveファイル作成失敗(A).\n", kNormaliseTitle, MB_OK | MB_ICONERROR);
            return RoadEnd::Failed;
        }
        end = RoadEnd::Filtered;
    }
    if (main.m_nLevelDb != 0) {
        // Always from the 0 dB file read back, never from the samples still in memory.
        if (!main.LoadWave(basePath)) return RoadEnd::Failed;
        if (!main.WriteLeveledWave(levelPath, main.m_nLevelDb)) {
            MessageBoxW(nullptr, L"Waveファイル作成失敗(B).\n", kLevelTitle, MB_OK | MB_ICONERROR);
            return RoadEnd::Failed;
        }
    }
    return end;
}

} // namespace tools
