#include "program/engine/Generation.h"

#include "program/engine/BandRecipe.h"

#include "siltharrow/Siltharrow.h"
#include "cobrine/Cobrine.h"
#include "platform/afx/AfxMessageBox.h"
#include "wavio/FloatWaveFile.h"
#include "platform/sys/Sys.h"
#include "program/engine/StaleWork.h"

#include <chrono>
#include <climits>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

namespace generation {
namespace {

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

static_assert(kJobEndMessage == WM_FILTER_END && kJobProgressMessage == WM_FILTER_PROGRESS);

JobEnd JobEnd::FromCode(int code)
{
    if (code > 0)
        return {Kind::Finished};
    if (code == FILTER_STATUS_STOPPED)
        return {Kind::Cancelled};
    if (code == 0)
        return {Kind::NoResult};
    for (Refusal r : {Refusal::Rate, Refusal::Design, Refusal::SourcePath, Refusal::WorkPath, Refusal::Start})
        if (code == static_cast<int>(r))
            return {Kind::Refused, r};
    return {Kind::Failed};
}

Request RequestFor(const CMain& main, const engine::Selection& selection, double lowHz, double highHz)
{
    const CString baseName(sys::Utf8ToWide(selection.CacheName(0)));
    Request r;
    r.sourcePath.Format(L"%s%s.wav", main.m_strAppFolder, engine::SourceWideWord(selection.source));
    r.sampleRate = main.m_dSampleRate;
    r.lowHz = lowHz;
    r.highHz = highHz;
    r.basePath.Format(L"%s%s", main.m_strDataFolder, baseName);
    r.levelPath.Format(L"%s%s", main.m_strDataFolder, CString(sys::Utf8ToWide(selection.CacheName())));
    r.levelDb = selection.levelDb;
    // Work files are "Temp.<process id>.<0 dB cache name>" in Temp/ (engine::RemoveStaleWork).
    r.workPath.Format(L"%s%s%lu.%s", main.m_strTempFolder, engine::kWorkFilePrefix, sys::ProcessId(), baseName);
    r.lockPath.Format(L"%s%s", main.m_strAppFolder, kLockName);
    if (selection.gains) r.equaliserGainsDb = engine::EqualiserGains(*selection.gains);
    return r;
}

Request RequestFor(const CMain& main, const engine::Selection& selection)
{
    return RequestFor(main, selection, selection.bands.LowHz(), selection.bands.HighHz());
}

std::optional<Request> SolvedRequestFor(const CMain& main, const engine::Selection& selection, std::string& error)
{
    if (!selection.bands.third || selection.gains)
        return RequestFor(main, selection);
    // A cached run needs no filter: the rate's check alone, which designs nothing.
    if (!engine::RateCarriesThirds(selection.bands, main.m_dSampleRate, error))
        return std::nullopt;
    Request cached = RequestFor(main, selection);
    if (IsServable(cached.levelPath, cached.sampleRate) || IsServable(cached.basePath, cached.sampleRate)) {
        cached.unsolvedThirds = selection.bands;
        return cached;
    }
    engine::BandDesign design;
    const auto filter = engine::DesignBandFilter(selection.bands, main.m_dSampleRate, design, error);
    if (!filter)
        return std::nullopt;
    return RequestFor(main, selection, filter->lowCutHz, filter->highCutHz);
}

Request OctaveRequest(const CMain& main)
{
    return RequestFor(main, main.GetSelection());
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
    return wavio::IsMonoFloat(formatTag, channels, bits) && frames > 0 &&
           static_cast<double>(rate) == static_cast<double>(static_cast<int>(sampleRate));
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

Refusal FilterJob::Start(HWND window) const
{
    Cobrine_DLL_SethWnd(window);
    double lowHz = m_request.lowHz, highHz = m_request.highHz;
    if (m_request.unsolvedThirds) {
        // The cached file went away after the request was made: the cut-offs are solved now.
        engine::BandDesign design;
        std::string error;
        const auto filter = engine::DesignBandFilter(*m_request.unsolvedThirds, m_request.sampleRate, design, error);
        if (!filter)
            return Refusal::Design;
        lowHz = filter->lowCutHz;
        highHz = filter->highCutHz;
    }
    const engine::FilterSetUp setUp = m_request.equaliserGainsDb.empty()
                                          ? engine::SetUpBandFilter(m_request.sampleRate, lowHz, highHz)
                                          : engine::SetUpEqualiser(m_request.sampleRate, m_request.equaliserGainsDb);
    switch (setUp) {
    case engine::FilterSetUp::RateRefused:
        return Refusal::Rate;
    case engine::FilterSetUp::DesignRefused:
        return Refusal::Design;
    case engine::FilterSetUp::Done:
        break;
    }
    MultiByte source, work;
    if (!ToMultiByte(m_request.sourcePath, &source.p))
        return Refusal::SourcePath;
    if (!ToMultiByte(m_request.workPath, &work.p))
        return Refusal::WorkPath;
    if (!Cobrine_DLL_WavFileThreadFIRStart(source.p, work.p))
        return Refusal::Start;
    return Refusal::None; // the library keeps copies of both paths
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

namespace {

End Finished(const Request& request, End::How how)
{
    End end;
    end.kind = End::Kind::Finished;
    end.how = how;
    end.path = request.levelPath;
    return end;
}

// A road that did not finish; text (empty: shown already) is shown by Report.
End Unfinished(End::Kind kind, const CString& text, Refusal refusal = Refusal::None)
{
    End end;
    end.kind = kind;
    end.refusal = refusal;
    end.text = text;
    return end;
}

// Where a message belongs: a stage of the road (its title and icon), or the engine's own load
// (title null: the engine's box, with the application's name).
struct Stage {
    const wchar_t* title;
    UINT icon;
};

// The band-filter stage: runs the job under its turn, normalises its output into the 0 dB file,
// and gives the turn up on return, before anything is reported.
End Filter(CMain& main, const Request& request, FilterRunner& runner, Stage& stage)
{
    FilterJob job(request);
    const JobEnd r = runner.RunFilter(job);
    if (job.FoundInCache()) {
        // Another process made the 0 dB file while this one waited; it may have made the level
        // file as well.
        return Finished(request, IsServable(request.levelPath, request.sampleRate) ? End::How::FromCache
                                                                                  : End::How::Derived);
    }
    stage = {kFilterTitle, MB_ICONERROR};
    switch (r.kind) {
    case JobEnd::Kind::Cancelled:
        stage.icon = MB_ICONINFORMATION;
        return Unfinished(End::Kind::Cancelled, L"キャンセルしました.\n");
    case JobEnd::Kind::Refused:
        return Unfinished(End::Kind::Refused, L"エラー発生.\n", r.refusal);
    case JobEnd::Kind::Failed:
        return Unfinished(End::Kind::Failed, L"エラー発生.\n");
    case JobEnd::Kind::NoResult:
        return Unfinished(End::Kind::Failed, L"リターン値エラー.\n");
    case JobEnd::Kind::Finished:
        break;
    }
    // The worker ends by itself right after its end message; let it go before reading.
    std::this_thread::yield();
    CString loadMessage;
    const BOOL loaded = main.LoadWave(request.workPath, loadMessage);
    job.DiscardWork();
    if (!loaded) {
        stage = {nullptr, MB_ICONERROR};
        return Unfinished(End::Kind::Failed, loadMessage);
    }
    if (!main.WriteLeveledWave(request.basePath, 0)) {
        stage.title = kNormaliseTitle;
        return Unfinished(End::Kind::Failed, L"Waveファイル作成失敗(A).\n");
    }
    return Finished(request, End::How::Filtered);
}

End Report(End end, const Stage& stage, HWND owner)
{
    if (end.Finished() || end.text.IsEmpty())
        return end;
    if (stage.title == nullptr)
        AfxMessageBox(end.text, MB_OK | stage.icon);
    else
        ::MessageBoxW(owner, end.text, stage.title, MB_OK | stage.icon);
    return end;
}

} // namespace

End Generate(CMain& main, const Request& request, FilterRunner& runner, HWND owner)
{
    if (IsServable(request.levelPath, request.sampleRate))
        return Finished(request, End::How::FromCache);

    End::How how = End::How::Derived;
    if (!IsServable(request.basePath, request.sampleRate)) {
        Stage stage{kFilterTitle, MB_ICONERROR};
        const End filtered = Filter(main, request, runner, stage);
        if (!filtered.Finished())
            return Report(filtered, stage, owner);
        if (filtered.how == End::How::FromCache)
            return filtered;
        how = filtered.how;
    }

    if (request.levelDb != 0) {
        // The level file always comes from the 0 dB file as stored, never from the samples still
        // in memory, so every level of a selection derives from the same bytes.
        CString loadMessage;
        if (!main.LoadWave(request.basePath, loadMessage))
            return Report(Unfinished(End::Kind::Failed, loadMessage), {nullptr, MB_ICONERROR}, owner);
        if (!main.WriteLeveledWave(request.levelPath, request.levelDb))
            return Report(Unfinished(End::Kind::Failed, L"Waveファイル作成失敗(B).\n"), {kLevelTitle, MB_ICONERROR},
                          owner);
    }
    return Finished(request, how);
}

} // namespace generation
