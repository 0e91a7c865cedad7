#include "program/measure/Measurement.h"

#include "dsp/Fft.h"
#include "platform/i18n/Translate.h"
#include "sound/GatedOutput.h"
#include "sound/Recorder.h"
#include "platform/sys/AtomicFile.h"
#include "platform/sys/Sys.h"
#include "wavio/FloatWaveFile.h"
#include "wavio/WaveHeader.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <random>
#include <stdexcept>
#include <thread>
#include <utility>

namespace measure {

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kPoll = std::chrono::milliseconds(20);
// Silence played before a band's first burst: the recording then opens on the background.
constexpr double kLeadInSeconds = 0.5;
// The window of lags searched for a switch-off, around where the streams' counts put it: the
// output may be late against the input by a buffer, the input late by up to a second and a half
// (server buffers, a room's travel time).
constexpr double kEarliestLagSeconds = 0.2;
constexpr double kLatestLagSeconds = 1.5;
// Samples before a switch-off correlated with the recording: 0.34 s at 48 kHz, many periods of
// the lowest band.
constexpr std::size_t kCorrelatedSamples = 16384;
// An output that renders nothing for this long is gone.
constexpr double kOutputStallSeconds = 2.0;

std::string FileStem(const BandId& id)
{
    return (id.fraction == 3 ? "third-" : "octave-") + id.label;
}

// The band's noise file: mono 32-bit float, as the road serves it.
bool ReadNoise(const std::string& path, std::vector<float>& samples, int& rate)
{
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return false;
    wavio::WorkerFormatRule rule;
    rule.requiredChannels = 1;
    wavio::DataChunkInfo info;
    bool ok = wavio::ReadWorkerHeader(file, rule, {}, info) == wavio::HeaderResult::Ok &&
              info.format.formatTag == 3 && info.format.bitsPerSample == 32 && info.frames > 0 &&
              info.format.sampleRate >= 8000 && info.format.sampleRate <= 768000;
    if (ok) {
        samples.resize(static_cast<std::size_t>(info.frames));
        ok = std::fread(samples.data(), sizeof(float), samples.size(), file) == samples.size();
        rate = static_cast<int>(info.format.sampleRate);
    }
    std::fclose(file);
    return ok;
}

bool WriteText(const std::filesystem::path& path, const std::string& text)
{
    sys::AtomicFile out;
    return out.Create(path.string()) && out.Write(text.data(), text.size()) && out.Commit();
}

int Log2Ceil(std::size_t n)
{
    int l = 1;
    while ((std::size_t{1} << l) < n) ++l;
    return l;
}

// Where `played` begins in `recording`, searched from `from` over `lags` positions: the lag of
// the largest magnitude of their cross-correlation (a room's direct sound, or the strongest early
// path). nullopt when the recording does not reach that far.
std::optional<std::size_t> Locate(const std::vector<float>& recording, const std::vector<float>& played,
                                  std::size_t from, std::size_t lags)
{
    const std::size_t window = played.size() + lags;
    if (from + window > recording.size()) return std::nullopt;
    const int log2 = Log2Ceil(window + played.size());
    const std::size_t n = std::size_t{1} << log2;
    // Both real signals in one transform: z = w + i p.
    std::vector<double> re(n, 0.0), im(n, 0.0);
    for (std::size_t i = 0; i < window; ++i) re[i] = recording[from + i];
    for (std::size_t i = 0; i < played.size(); ++i) im[i] = played[i];
    Fft(re.data(), im.data(), static_cast<int>(n), log2, 0);
    std::vector<double> cr(n), ci(n);
    for (std::size_t k = 0; k < n; ++k) {
        const std::size_t j = (n - k) % n;
        const double wr = 0.5 * (re[k] + re[j]), wi = 0.5 * (im[k] - im[j]);
        const double pr = 0.5 * (im[k] + im[j]), pi = -0.5 * (re[k] - re[j]);
        cr[k] = wr * pr + wi * pi; // W conj(P)
        ci[k] = wi * pr - wr * pi;
    }
    Fft(cr.data(), ci.data(), static_cast<int>(n), log2, 1);
    std::size_t best = 0;
    for (std::size_t l = 1; l <= lags; ++l)
        if (std::fabs(cr[l]) > std::fabs(cr[best])) best = l;
    return from + best;
}

} // namespace

BandId::BandId(bands::Band b) : centreHz(b.ExactHz()), fraction(b.fraction), label(b.Label()), band(b) {}

BandId::BandId(double centre, int ofFraction, std::string name)
    : centreHz(centre), fraction(ofFraction), label(std::move(name))
{
    const std::optional<bands::Band> named = bands::ParseName(fraction, label);
    if (!named || named->Label() != label) throw std::invalid_argument("not the name of a band: " + label);
    band = *named;
}

struct Measurement::Streams {
    snd::GatedOutput output;
    snd::Recorder recorder;
    int rate = 0;
};

Measurement::Measurement(Settings settings) : m_settings(std::move(settings)) {}

Report Measurement::Run(const NoiseSource& noise, const ProgressCallback& progress, const BandCallback& bandEnded)
{
    Report report;
    std::error_code ec;
    std::filesystem::create_directories(m_settings.outFolder, ec);
    if (!std::filesystem::is_directory(m_settings.outFolder, ec)) {
        report.end = RunEnd::Failed;
        report.detail = "cannot create " + m_settings.outFolder.string();
        return report;
    }
    Streams streams;
    for (int i = 0; i < static_cast<int>(m_settings.bands.size()); ++i) {
        RunEnd end = RunEnd::Done;
        BandOutcome outcome = RunBand(streams, i, noise, progress, end);
        if (end == RunEnd::Failed) {
            // The devices never opened: the band did not begin, and nothing of it is reported.
            report.end = end;
            report.detail = m_lastDetail;
            return report;
        }
        report.bands.push_back(outcome);
        if (!WriteResults(report.bands, report)) {
            report.end = RunEnd::Failed;
            report.detail = "cannot write results.json in " + m_settings.outFolder.string();
            return report;
        }
        if (bandEnded) bandEnded(report);
        if (end != RunEnd::Done) {
            report.end = end;
            return report;
        }
    }
    return report;
}

bool Measurement::WriteResults(const std::vector<BandOutcome>& outcomes, Report& report) const
{
    std::vector<reverb::BandResult> bands;
    for (const BandOutcome& o : outcomes)
        if (o.band) bands.push_back(*o.band);
    report.result = Combine(bands, m_settings.calibration);
    return WriteText(m_settings.outFolder / "results.json", reverb::FormatJson(report.result));
}

BandOutcome Measurement::RunBand(Streams& streams, int index, const NoiseSource& noise,
                                 const ProgressCallback& progress, RunEnd& runEnd)
{
    BandOutcome outcome;
    outcome.id = m_settings.bands[static_cast<std::size_t>(index)];
    Progress p;
    p.band = index;
    p.bands = static_cast<int>(m_settings.bands.size());
    p.id = outcome.id;
    p.decays = m_settings.decays;
    auto report = [&](Phase phase, int decay, double left, double level) {
        p.phase = phase;
        p.decay = decay;
        p.secondsLeft = std::max(0.0, left);
        p.inputDbfs = level;
        if (progress) progress(p);
    };
    report(Phase::Preparing, 0, 0, -300);
    if (m_stop.load()) {
        outcome.end = BandEnd::Stopped;
        runEnd = RunEnd::Stopped;
        return outcome;
    }
    const std::optional<std::string> path = noise ? noise(outcome.id) : std::nullopt;
    if (m_stop.load()) {
        outcome.end = BandEnd::Stopped;
        runEnd = RunEnd::Stopped;
        return outcome;
    }
    auto samples = std::make_shared<std::vector<float>>();
    int rate = 0;
    if (!path || !ReadNoise(*path, *samples, rate)) {
        outcome.end = BandEnd::NoNoise;
        return outcome;
    }
    if (streams.rate != rate || streams.output.Lost() || !streams.recorder.IsOpen()) {
        streams.output.Close();
        streams.recorder.Close();
        std::string error;
        snd::RecorderOptions options;
        options.device = m_settings.inputDevice;
        options.sampleRate = rate;
        options.channel = m_settings.inputChannel;
        if (!streams.recorder.Open(options, error) || !streams.output.Open(m_settings.outputDevice, rate, error, m_settings.outputChannels)) {
            streams.output.Close();
            streams.recorder.Close();
            streams.rate = 0;
            m_lastDetail = error;
            outcome.end = BandEnd::DeviceLost;
            runEnd = RunEnd::Failed;
            return outcome;
        }
        streams.rate = rate;
    }
    snd::GatedOutput& output = streams.output;
    snd::Recorder& recorder = streams.recorder;
    output.SetSamples(samples);

    // The band's recording starts now; the output's count at this moment maps output frames to
    // recording samples, up to the latency between the streams that Locate finds.
    std::vector<float> recording;
    recorder.Read(recording);
    recording.clear();
    const std::uint64_t outputAtStart = output.FramesRendered();
    const std::uint64_t clippedAtStart = recorder.Clipped();
    std::mt19937_64 random(m_settings.seed != 0 ? m_settings.seed + static_cast<unsigned>(index)
                                                : static_cast<std::uint64_t>(Clock::now().time_since_epoch().count()));
    const double r = rate;

    BandEnd failure = BandEnd::Measured;
    std::uint64_t lastRendered = output.FramesRendered();
    auto lastAdvance = Clock::now();
    auto level = [&] {
        const std::size_t n = std::min(recording.size(), static_cast<std::size_t>(0.1 * r));
        return LevelDbfs(recording.data() + recording.size() - n, n);
    };
    // Reads what was recorded and checks the devices; false when the band must end.
    auto pump = [&]() {
        recorder.Read(recording);
        if (m_stop.load()) failure = BandEnd::Stopped;
        else if (recorder.Lost() || output.Lost()) failure = BandEnd::DeviceLost;
        else if (recorder.Clipped() != clippedAtStart) failure = BandEnd::Clipped;
        const std::uint64_t rendered = output.FramesRendered();
        if (rendered != lastRendered) {
            lastRendered = rendered;
            lastAdvance = Clock::now();
        } else if (std::chrono::duration<double>(Clock::now() - lastAdvance).count() > kOutputStallSeconds) {
            failure = BandEnd::DeviceLost;
        }
        return failure == BandEnd::Measured;
    };
    auto waitUntilFrame = [&](std::uint64_t frame, Phase phase, int decay) {
        while (pump()) {
            const std::uint64_t now = output.FramesRendered();
            if (now >= frame) return true;
            report(phase, decay, static_cast<double>(frame - now) / r, level());
            std::this_thread::sleep_for(kPoll);
        }
        return false;
    };

    struct Played {
        std::uint64_t offFrame;
        std::size_t offset, frames;
    };
    // Starts an ON phase of `frames` samples at a random point of the file and waits for its end.
    auto burst = [&](std::size_t frames, int decay) -> std::optional<Played> {
        const std::size_t size = samples->size();
        const std::size_t offset = size > frames ? std::uniform_int_distribution<std::size_t>(0, size - frames)(random)
                                                 : std::uniform_int_distribution<std::size_t>(0, size - 1)(random);
        const std::uint64_t asked = output.FramesRendered();
        output.StartBurst(offset, frames);
        std::optional<snd::GatedOutput::Burst> b;
        while (pump()) {
            b = output.LastBurst();
            if (b && b->onFrame >= asked && b->offFrame - b->onFrame == frames) break;
            std::this_thread::sleep_for(kPoll);
        }
        if (failure != BandEnd::Measured || !waitUntilFrame(b->offFrame, Phase::On, decay)) {
            output.Silence();
            return std::nullopt;
        }
        return Played{b->offFrame, offset, frames};
    };
    // The switch-off's sample in the recording.
    auto offInRecording = [&](const Played& played) -> std::optional<std::size_t> {
        const std::size_t m = std::min(played.frames, kCorrelatedSamples);
        std::vector<float> tail(m);
        for (std::size_t i = 0; i < m; ++i)
            tail[i] = (*samples)[(played.offset + played.frames - m + i) % samples->size()];
        const double expected = static_cast<double>(played.offFrame - outputAtStart) - static_cast<double>(m);
        const double from = std::max(0.0, expected - kEarliestLagSeconds * r);
        const auto lags = static_cast<std::size_t>((kEarliestLagSeconds + kLatestLagSeconds) * r);
        // Waits (reading on) until the recording reaches past the search window.
        while (recording.size() < static_cast<std::size_t>(from) + m + lags && pump())
            std::this_thread::sleep_for(kPoll);
        const auto start = Locate(recording, tail, static_cast<std::size_t>(from), lags);
        if (!start) return std::nullopt;
        return *start + m;
    };
    auto save = [&](const std::vector<double>& offs, std::size_t from) {
        const std::filesystem::path wav = m_settings.outFolder / (FileStem(outcome.id) + ".wav");
        const std::size_t begin = std::min(from, recording.size());
        if (wavio::WriteMonoFloatWave(wav.string(), static_cast<std::uint32_t>(rate), recording.data() + begin,
                                      recording.size() - begin) == wavio::FloatWaveResult::Ok)
            outcome.recording = wav;
        std::string text;
        char line[32];
        for (double s : offs) {
            std::snprintf(line, sizeof line, "%.6f\n", s - static_cast<double>(begin) / r);
            text += line;
        }
        WriteText(m_settings.outFolder / (FileStem(outcome.id) + ".offs.txt"), text);
    };
    auto endBand = [&](BandEnd end, const std::vector<double>& offs, std::size_t from) {
        output.Silence();
        recorder.Read(recording);
        save(offs, from);
        outcome.end = end;
        if (end == BandEnd::Stopped) runEnd = RunEnd::Stopped;
        if (end == BandEnd::DeviceLost) runEnd = RunEnd::DeviceLost;
        return outcome;
    };

    // Lead-in: the background alone.
    if (!waitUntilFrame(outputAtStart + static_cast<std::uint64_t>(kLeadInSeconds * r), Phase::Preparing, 0))
        return endBand(failure, {}, 0);
    const double backgroundDbfs = level();

    double onSeconds = m_settings.onSeconds.value_or(0), offSeconds = m_settings.offSeconds.value_or(0);
    if (!m_settings.onSeconds || !m_settings.offSeconds) {
        // The first decay: OFF until the level has settled near the background, then the
        // background's own time.
        const auto played = burst(static_cast<std::size_t>(kProbeOnSeconds * r), 0);
        if (!played) return endBand(failure, {}, 0);
        const std::uint64_t limit = played->offFrame + static_cast<std::uint64_t>(kProbeOffLimitSeconds * r);
        while (pump()) {
            const std::uint64_t now = output.FramesRendered();
            const double since = static_cast<double>(now - played->offFrame) / r;
            if (now >= limit || (since >= 1.0 && level() <= backgroundDbfs + 3.0)) break;
            report(Phase::Off, 0, static_cast<double>(limit - now) / r, level());
            std::this_thread::sleep_for(kPoll);
        }
        if (failure != BandEnd::Measured) return endBand(failure, {}, 0);
        if (!waitUntilFrame(output.FramesRendered() + static_cast<std::uint64_t>(kBackgroundSeconds * r), Phase::Off, 0))
            return endBand(failure, {}, 0);
        const auto off = offInRecording(*played);
        if (!off) return endBand(failure == BandEnd::Measured ? BandEnd::TooQuiet : failure, {}, 0);
        report(Phase::Analysing, 0, 0, level());
        const reverb::BandResult first = AnalyzeBand(recording, r, {static_cast<double>(*off) / r}, outcome.id.band,
                                               m_settings.calibration);
        const std::optional<double> t = DecayTimeOf(first);
        if (!t) {
            outcome.band = first;
            return endBand(BandEnd::TooQuiet, {static_cast<double>(*off) / r}, 0);
        }
        // Tenths of a second, rounded up.
        onSeconds = std::ceil(std::max(1.0, *t) * 10.0) / 10.0;
        offSeconds = std::ceil((2.0 * *t + kBackgroundSeconds) * 10.0) / 10.0;
    }
    outcome.onSeconds = onSeconds;
    outcome.offSeconds = offSeconds;

    // The counted decays; the saved recording starts a little before the first of them.
    const std::size_t firstCounted = recording.size() > static_cast<std::size_t>(0.25 * r)
                                         ? recording.size() - static_cast<std::size_t>(0.25 * r)
                                         : 0;
    std::vector<Played> cycles;
    std::vector<double> offs;
    for (int d = 1; d <= m_settings.decays; ++d) {
        const auto played = burst(static_cast<std::size_t>(std::llround(onSeconds * r)), d);
        if (!played) break;
        if (!waitUntilFrame(played->offFrame + static_cast<std::uint64_t>(std::llround(offSeconds * r)), Phase::Off, d))
            break;
        cycles.push_back(*played);
    }
    // The switch-offs are looked for once the cycles are played, so that every OFF phase lasts
    // exactly as long as asked (the search needs the recording to reach past its window).
    for (const Played& played : cycles) {
        const auto off = offInRecording(played);
        if (!off) break;
        offs.push_back(static_cast<double>(*off) / r);
    }
    if (failure == BandEnd::Measured && static_cast<int>(offs.size()) == m_settings.decays) {
        // The last OFF phase whole in the recording: it lags the output by the latency found.
        const std::size_t need = static_cast<std::size_t>(offs.back() * r + offSeconds * r);
        while (recording.size() < need && pump()) std::this_thread::sleep_for(kPoll);
    }
    if (failure != BandEnd::Measured) {
        // What was measured before the failure stays on disk, analysable again.
        return endBand(failure, offs, firstCounted);
    }
    output.Silence();
    report(Phase::Analysing, m_settings.decays, 0, level());
    std::vector<double> shifted;
    for (double s : offs) shifted.push_back(s - static_cast<double>(firstCounted) / r);
    const std::vector<float> kept(recording.begin() + static_cast<std::ptrdiff_t>(firstCounted), recording.end());
    outcome.band = AnalyzeBand(kept, r, shifted, outcome.id.band, m_settings.calibration);
    save(offs, firstCounted);
    outcome.end = HasAnyValue(*outcome.band) ? BandEnd::Measured : BandEnd::TooQuiet;
    return outcome;
}

std::wstring OutcomeText(const BandOutcome& outcome)
{
    const std::wstring band = sys::Utf8ToWide(outcome.id.label);
    const wchar_t* format = nullptr;
    switch (outcome.end) {
    case BandEnd::Measured: return {};
    case BandEnd::Clipped:
        format = L"%ls Hz 帯域の録音がクリップしました。レベルか入力の感度を下げてください";
        break;
    case BandEnd::TooQuiet:
        format = L"%ls Hz 帯域はレベルが暗騒音に対して低すぎ、有効な値が得られません";
        break;
    case BandEnd::NoNoise: format = L"%ls Hz 帯域のノイズファイルを用意できません"; break;
    case BandEnd::Stopped: format = L"%ls Hz 帯域の測定を中止しました"; break;
    case BandEnd::DeviceLost: format = L"%ls Hz 帯域の測定中にオーディオデバイスが失われました"; break;
    }
    const std::wstring translated = i18n::Tr(format);
    wchar_t text[512];
    std::swprintf(text, sizeof text / sizeof text[0], translated.c_str(), band.c_str());
    return text;
}

std::wstring RunEndText(const Report& report)
{
    switch (report.end) {
    case RunEnd::Done: return {};
    case RunEnd::Stopped: return i18n::Tr(L"測定を中止しました。それまでの結果は保存されています");
    case RunEnd::DeviceLost:
        return i18n::Tr(L"オーディオデバイスが失われたため測定を終了しました。それまでの結果は保存されています");
    case RunEnd::Failed: return i18n::Tr(L"測定を始められません");
    }
    return {};
}

InputLevel MeasureInputLevel(const std::string& device, int channel, double seconds, const std::atomic<bool>& stop)
{
    InputLevel result;
    snd::Recorder recorder;
    snd::RecorderOptions options;
    options.device = device;
    options.channel = channel;
    if (!recorder.Open(options, result.detail)) {
        result.end = InputLevel::End::NoDevice;
        return result;
    }
    const double rate = recorder.SampleRate();
    const auto settle = static_cast<std::size_t>(0.5 * rate);
    const auto wanted = settle + static_cast<std::size_t>(seconds * rate);
    std::vector<float> recording;
    while (recording.size() < wanted) {
        recorder.Read(recording);
        if (stop.load()) {
            result.end = InputLevel::End::Stopped;
            return result;
        }
        if (recorder.Lost()) {
            result.end = InputLevel::End::Lost;
            return result;
        }
        std::this_thread::sleep_for(kPoll);
    }
    if (recorder.Clipped() != 0) {
        result.end = InputLevel::End::Clipped;
        return result;
    }
    result.dbfs = LevelDbfs(recording.data() + settle, wanted - settle);
    if (result.dbfs < kCalibratorFloorDbfs) result.end = InputLevel::End::TooQuiet;
    return result;
}

} // namespace measure
