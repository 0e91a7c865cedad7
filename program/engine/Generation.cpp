#include "program/engine/Generation.h"

#include "siltharrow/Siltharrow.h"
#include "cobrine/Cobrine.h"
#include "platform/sys/Sys.h"
#include "program/engine/StaleWork.h"

#include <chrono>
#include <climits>
#include <memory>
#include <string>
#include <thread>

namespace generation {
namespace {

// The recipe's fixed parts.
constexpr int kBandPass = 3;                     // libCobrine.so's band-pass design
constexpr double kFilterSeconds = 6.0;           // filter length in seconds of taps
constexpr const wchar_t* kLockName = L"Tessivandrel.lock";
constexpr auto kTurnPoll = std::chrono::milliseconds(50);

constexpr const wchar_t* kFilterTitle = L"フィルタ処理";
constexpr const wchar_t* kNormaliseTitle = L"正規化処理";
constexpr const wchar_t* kLevelTitle = L"レベル調整処理";

struct MultiByte {
    char* p = nullptr;
    ~MultiByte() { delete[] p; }
};

} // namespace

Request OctaveRequest(const CMain& main)
{
    double low = 0.0, high = 0.0;
    main.GetCutoffFrequencies(low, high);
    CString baseName, levelName;
    main.MakeFileName(baseName, 0);
    main.MakeFileName(levelName, main.m_nLevelDb);
    return BandRequest(main, low, high, baseName, levelName);
}

Request BandRequest(const CMain& main, double lowHz, double highHz, const CString& baseName,
                    const CString& levelName)
{
    Request r;
    r.sourcePath.Format(L"%s%s.wav", main.m_strAppFolder, SourceName(main.m_nSource));
    r.sampleRate = main.m_dSampleRate;
    r.lowHz = lowHz;
    r.highHz = highHz;
    r.basePath.Format(L"%s%s", main.m_strDataFolder, baseName);
    r.levelPath.Format(L"%s%s", main.m_strDataFolder, levelName);
    r.levelDb = main.m_nLevelDb;
    // Work files are "Temp.<process id>.<0 dB cache name>" in Temp/ (engine::RemoveStaleWork).
    r.workPath.Format(L"%s%s%lu.%s", main.m_strTempFolder, engine::kWorkFilePrefix, sys::ProcessId(), baseName);
    r.lockPath.Format(L"%s%s", main.m_strAppFolder, kLockName);
    return r;
}

bool IsServable(const CString& path, double sampleRate)
{
    // The type first: opening a FIFO to read its header would wait for a writer for ever.
    if (!sys::IsRegularFile(path.Str()))
        return false;
    MultiByte mb;
    if (!ToMultiByte(path, &mb.p) || mb.p[0] == '\0')
        return false;
    int channels = 0, rate = 0, bits = 0, formatTag = 0, frames = 0;
    if (!CheckWaveFile2(mb.p, &channels, &rate, &bits, &formatTag, &frames))
        return false;
    return channels == 1 && bits == 32 && formatTag == 3 && frames > 0 &&
           static_cast<double>(rate) == static_cast<double>(static_cast<int>(sampleRate));
}

int FilterOrderFor(double sampleRateHz)
{
    const double taps = sampleRateHz * kFilterSeconds;
    if (!(taps > -static_cast<double>(INT_MAX) && taps < static_cast<double>(INT_MAX)))
        return 0;
    int order = static_cast<int>(taps);
    if (order % 2 != 0)
        ++order;
    return order;
}

FilterJob::FilterJob(const Request& request) : m_request(request) {}

FilterJob::Turn FilterJob::TryTakeTurn()
{
    if (m_turn != Turn::Waiting)
        return m_turn;
    const sys::FileLock::Result lock = m_lock.TryLock(m_request.lockPath.Str());
    if (lock == sys::FileLock::Result::Busy)
        return Turn::Waiting;
    // Without the lock (a folder where it cannot be made) nothing proves the others are dead.
    if (lock == sys::FileLock::Result::Taken)
        RemoveStaleWork();
    else
        engine::ReportUnusableLock(m_request.lockPath.Str());
    m_turn = IsServable(m_request.basePath, m_request.sampleRate) ? Turn::Cached : Turn::Go;
    return m_turn;
}

FilterJob::Turn FilterJob::WaitForTurn(const std::atomic<bool>& stop)
{
    for (;;) {
        const Turn t = TryTakeTurn();
        if (t != Turn::Waiting || stop.load())
            return t;
        std::this_thread::sleep_for(kTurnPoll);
    }
}

void FilterJob::RemoveStaleWork() const
{
    const std::wstring work = m_request.workPath.Str(), base = m_request.basePath.Str();
    engine::RemoveStaleWork(work.substr(0, work.find_last_of(L'/') + 1), base.substr(0, base.find_last_of(L'/') + 1));
}

int FilterJob::Start(HWND window) const
{
    Cobrine_DLL_SethWnd(window);
    if (!Cobrine_DLL_SetChNum(1, m_request.sampleRate))
        return -10;
    if (!Cobrine_DLL_SetCondition(0, kBandPass, m_request.lowHz, m_request.highHz, kStopBandAttenuationDb,
                                  FilterOrderFor(m_request.sampleRate)))
        return -11;
    MultiByte source, work;
    if (!ToMultiByte(m_request.sourcePath, &source.p))
        return -12;
    if (!ToMultiByte(m_request.workPath, &work.p))
        return -13;
    if (!Cobrine_DLL_WavFileThreadFIRStart(source.p, work.p))
        return -14;
    return 0; // the library keeps copies of both paths
}

void FilterJob::Stop()
{
    Cobrine_DLL_DoStop();
}

void FilterJob::DiscardWork() const
{
    if (sys::IsExistingFile(m_request.workPath.Str()))
        sys::DeleteFile(m_request.workPath.Str()); // a failure is ignored: the next turn removes it
}

End Generate(CMain& main, const Request& request, FilterRunner& runner, HWND owner)
{
    if (IsServable(request.levelPath, request.sampleRate))
        return End::FromCache;

    End end = End::Derived;
    if (!IsServable(request.basePath, request.sampleRate)) {
        FilterJob job(request);
        const int r = runner.RunFilter(job);
        if (job.FoundInCache()) {
            // Another process made the 0 dB file while this one waited; it may have made the
            // level file as well.
            if (IsServable(request.levelPath, request.sampleRate))
                return End::FromCache;
        } else {
            if (r == -1) {
                ::MessageBoxW(owner, L"キャンセルしました.\n", kFilterTitle, MB_OK | MB_ICONINFORMATION);
                return End::Cancelled;
            }
            if (r < -1) {
                ::MessageBoxW(owner, L"エラー発生.\n", kFilterTitle, MB_OK | MB_ICONERROR);
                return End::Failed;
            }
            if (r == 0) {
                ::MessageBoxW(owner, L"リターン値エラー.\n", kFilterTitle, MB_OK | MB_ICONERROR);
                return End::Failed;
            }
            // The worker ends by itself right after its end message; let it go before reading.
            std::this_thread::yield();
            const BOOL loaded = main.LoadWave(request.workPath);
            job.DiscardWork();
            if (!loaded)
                return End::Failed;
            if (!main.WriteLeveledWave(request.basePath, 0)) {
                ::MessageBoxW(owner, L"Waveファイル作成失敗(A).\n", kNormaliseTitle, MB_OK | MB_ICONERROR);
                return End::Failed;
            }
            end = End::Filtered;
        }
    }

    if (request.levelDb != 0) {
        // The level file always comes from the 0 dB file as stored, never from the samples still
        // in memory, so every level of a selection derives from the same bytes.
        if (!main.LoadWave(request.basePath))
            return End::Failed;
        if (!main.WriteLeveledWave(request.levelPath, request.levelDb)) {
            ::MessageBoxW(owner, L"Waveファイル作成失敗(B).\n", kLevelTitle, MB_OK | MB_ICONERROR);
            return End::Failed;
        }
    }
    return end;
}

} // namespace generation
