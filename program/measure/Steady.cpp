#include "program/measure/Steady.h"

#include "program/measure/Analysis.h"
#include "program/measure/BandRun.h"

#include "platform/i18n/Translate.h"

#include <algorithm>
#include <cstdint>
#include <cwchar>
#include <limits>

namespace measure {

namespace {

double TailDbfs(const std::vector<float>& x, double rate)
{
    const std::size_t n = std::min(x.size(), static_cast<std::size_t>(0.1 * rate));
    return LevelDbfs(x.data() + x.size() - n, n);
}

} // namespace

SteadyRecording RecordSteady(Streams& streams, const SteadyOptions& options, const std::atomic<bool>& stop,
                             const std::function<void(const SteadyProgress&)>& progress)
{
    SteadyRecording r;
    const double rate = options.streams.rate;
    const bool two = options.streams.secondInputChannel != 0;
    if (!streams.Open(options.streams, r.detail)) {
        r.end = SteadyEnd::NoDevice;
        return r;
    }
    if (options.noise && !options.noise->empty()) {
        streams.SetSamples(options.noise);
        // One burst longer than any position: the output loops the noise to the sample.
        streams.StartBurst(0, std::numeric_limits<std::uint64_t>::max() / 2);
    }
    const auto settle = static_cast<std::size_t>(kSettleSeconds * rate);
    const std::size_t want = settle + static_cast<std::size_t>(options.seconds * rate);
    const auto stall = static_cast<std::uint64_t>(BandRun::kStallSeconds * rate);
    std::vector<float> first, second;
    std::uint64_t clippedAtSettle = streams.Clipped();
    bool settled = false;
    std::uint64_t lastPlayed = streams.FramesPlayed(), playedWhenCaptured = lastPlayed;
    std::size_t capturedWhenPlayed = 0;
    for (;;) {
        const std::size_t got = streams.Read(first);
        if (two) streams.ReadSecond(second);
        const std::uint64_t played = streams.FramesPlayed();
        if (got != 0) playedWhenCaptured = played;
        if (played != lastPlayed) {
            lastPlayed = played;
            capturedWhenPlayed = first.size();
        }
        if (!settled && first.size() >= settle) {
            settled = true;
            clippedAtSettle = streams.Clipped();
        }
        const StreamState state = streams.State();
        if (stop.load()) r.end = SteadyEnd::Stopped;
        else if (state == StreamState::Lost || first.size() - capturedWhenPlayed > stall) r.end = SteadyEnd::DeviceLost;
        else if (state == StreamState::Stalled || played - playedWhenCaptured > stall) r.end = SteadyEnd::InputStalled;
        else if (settled && streams.Clipped() != clippedAtSettle) r.end = SteadyEnd::Clipped;
        if (r.end != SteadyEnd::Recorded) break;
        if (first.size() >= want && (!two || second.size() >= want)) break;
        if (progress) {
            SteadyProgress p;
            p.settling = !settled;
            p.secondsLeft = static_cast<double>(want - std::min(want, first.size())) / rate;
            p.firstDbfs = TailDbfs(first, rate);
            if (two) p.secondDbfs = TailDbfs(second, rate);
            progress(p);
        }
        streams.Wait();
    }
    streams.Silence();
    streams.Close();
    const auto keep = [&](std::vector<float>& from, std::vector<float>& into) {
        const std::size_t end = std::min(from.size(), want);
        if (end > settle) into.assign(from.begin() + static_cast<std::ptrdiff_t>(settle), from.begin() + static_cast<std::ptrdiff_t>(end));
    };
    keep(first, r.first);
    if (two) keep(second, r.second);
    if (r.end == SteadyEnd::Recorded) {
        if (LevelDbfs(r.first.data(), r.first.size()) < kNoSignalDbfs) {
            r.end = SteadyEnd::Silent;
            r.silentChannel = options.streams.inputChannel;
        } else if (two && LevelDbfs(r.second.data(), r.second.size()) < kNoSignalDbfs) {
            r.end = SteadyEnd::Silent;
            r.silentChannel = options.streams.secondInputChannel;
        }
    }
    return r;
}

std::wstring SteadyEndText(const SteadyRecording& recording)
{
    switch (recording.end) {
    case SteadyEnd::Recorded: return {};
    case SteadyEnd::Silent: {
        if (recording.silentChannel == 0)
            return i18n::Tr(L"入力に信号がありません: マイクの接続、入力の選択、入力の音量を確かめてください");
        wchar_t buffer[256];
        std::swprintf(buffer, 256, i18n::Tr(L"入力に信号がありません (チャンネル %d): マイクの接続、入力の選択、入力の音量を確かめてください").c_str(),
                      recording.silentChannel);
        return buffer;
    }
    case SteadyEnd::Clipped: return i18n::Tr(L"入力がクリップしました: 音量 (--level) か入力の感度を下げてください");
    case SteadyEnd::Stopped: return i18n::Tr(L"中止しました");
    case SteadyEnd::DeviceLost: return i18n::Tr(L"録音中に入力か出力の機器がなくなりました");
    case SteadyEnd::InputStalled: return i18n::Tr(L"入力が止まりました (音が届きません)");
    case SteadyEnd::NoDevice: return i18n::Tr(L"入力か出力の機器を開けません");
    }
    return {};
}

} // namespace measure
