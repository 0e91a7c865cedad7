#include "program/measure/BandRun.h"

#include "program/measure/Recordings.h"

#include "dsp/Fft.h"
#include "platform/sys/AtomicFile.h"
#include "wavio/FloatWaveFile.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

namespace measure {

namespace {

// The window of lags searched for a switch-off, around where the streams' counts put it: the
// output may be late against the input by a buffer, the input late by up to a second and a half
// (server buffers, a room's travel time).
constexpr double kEarliestLagSeconds = 0.2;
constexpr double kLatestLagSeconds = 1.5;
// Samples before a switch-off correlated with the recording: 0.34 s at 48 kHz, many periods of
// the lowest band.
constexpr std::size_t kCorrelatedSamples = 16384;

int Log2Ceil(std::size_t n)
{
    int l = 1;
    while ((std::size_t{1} << l) < n) ++l;
    return l;
}

} // namespace

std::string FileStem(const BandId& id)
{
    return (id.fraction == 3 ? "third-" : "octave-") + id.label;
}

bool ReadNoise(const std::string& path, std::vector<float>& samples, int& rate)
{
    wavio::MonoFloatWave wave;
    if (wavio::ReadMonoFloatWave(path, wave) != wavio::FloatWaveReadResult::Ok || wave.sampleRate < 8000 ||
        wave.sampleRate > 768000)
        return false;
    samples = std::move(wave.samples);
    rate = static_cast<int>(wave.sampleRate);
    return true;
}

bool WriteTextFile(const std::filesystem::path& path, const std::string& text)
{
    return sys::WriteWholeFile(path.string(), text);
}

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

BandRun::BandRun(const Settings& settings, int index, Streams& streams, const std::atomic<bool>& stop,
                 const Measurement::ProgressCallback& progress)
    : m_settings(settings), m_streams(streams), m_stop(stop), m_progress(progress)
{
    m_outcome.id = settings.bands[static_cast<std::size_t>(index)];
    m_p.band = index;
    m_p.bands = static_cast<int>(settings.bands.size());
    m_p.id = m_outcome.id;
    m_p.decays = settings.decays;
}

void BandRun::Report(Phase phase, int decay, double secondsLeft)
{
    m_p.phase = phase;
    m_p.decay = decay;
    m_p.secondsLeft = std::max(0.0, secondsLeft);
    m_p.inputDbfs = Level();
    if (m_progress) m_progress(m_p);
}

double BandRun::Level() const
{
    const std::size_t n = std::min(m_recording.size(), static_cast<std::size_t>(0.1 * m_rate));
    return LevelDbfs(m_recording.data() + m_recording.size() - n, n);
}

bool BandRun::Pump()
{
    const std::size_t got = m_streams.Read(m_recording);
    const std::uint64_t played = m_streams.FramesPlayed();
    const auto stall = static_cast<std::uint64_t>(kStallSeconds * m_rate);
    if (got != 0) m_playedWhenCaptured = played;
    if (played != m_lastPlayed) {
        m_lastPlayed = played;
        m_capturedWhenPlayed = m_recording.size();
    }
    const StreamState state = m_streams.State();
    if (m_stop.load()) m_failure = BandEnd::Stopped;
    else if (state == StreamState::Lost) m_failure = BandEnd::DeviceLost;
    else if (state == StreamState::Stalled || played - m_playedWhenCaptured > stall) m_failure = BandEnd::InputStalled;
    else if (m_recording.size() - m_capturedWhenPlayed > stall) m_failure = BandEnd::DeviceLost; // the output is gone
    else if (m_streams.Clipped() != m_clippedAtStart) m_failure = BandEnd::Clipped;
    return m_failure == BandEnd::Measured;
}

bool BandRun::WaitUntilFrame(std::uint64_t frame, Phase phase, int decay)
{
    while (Pump()) {
        const std::uint64_t now = m_streams.FramesPlayed();
        if (now >= frame) return true;
        Report(phase, decay, static_cast<double>(frame - now) / m_rate);
        m_streams.Wait();
    }
    return false;
}

std::optional<BandRun::Played> BandRun::PlayBurst(const BandPlan::Action& action)
{
    const std::uint64_t asked = m_streams.FramesPlayed();
    m_streams.StartBurst(action.offset, action.frames);
    std::optional<Streams::Burst> b;
    while (Pump()) {
        b = m_streams.LastBurst();
        if (b && b->onFrame >= asked && b->offFrame - b->onFrame == action.frames) break;
        m_streams.Wait();
    }
    if (m_failure != BandEnd::Measured || !WaitUntilFrame(b->offFrame, Phase::On, action.decay)) {
        m_streams.Silence();
        return std::nullopt;
    }
    return Played{b->offFrame, action.offset, static_cast<std::size_t>(action.frames)};
}

bool BandRun::Settle(const BandPlan::Action& action, double backgroundDbfs)
{
    while (Pump()) {
        const std::uint64_t now = m_streams.FramesPlayed();
        if (now >= action.until || (now >= action.from && Level() <= backgroundDbfs + 3.0)) return true;
        Report(Phase::Off, action.decay, static_cast<double>(action.until - now) / m_rate);
        m_streams.Wait();
    }
    return false;
}

std::optional<std::size_t> BandRun::OffInRecording(const Played& played)
{
    const std::vector<float>& samples = *m_samples;
    const std::size_t m = std::min(played.frames, kCorrelatedSamples);
    std::vector<float> tail(m);
    for (std::size_t i = 0; i < m; ++i)
        tail[i] = samples[(played.offset + played.frames - m + i) % samples.size()];
    const double expected = static_cast<double>(played.offFrame - m_outputAtStart) - static_cast<double>(m);
    const double from = std::max(0.0, expected - kEarliestLagSeconds * m_rate);
    const auto lags = static_cast<std::size_t>((kEarliestLagSeconds + kLatestLagSeconds) * m_rate);
    // Reads on until the recording reaches past the search window.
    while (m_recording.size() < static_cast<std::size_t>(from) + m + lags && Pump()) m_streams.Wait();
    const auto start = Locate(m_recording, tail, static_cast<std::size_t>(from), lags);
    if (!start) return std::nullopt;
    return *start + m;
}

void BandRun::Save(const std::vector<double>& offs, std::size_t from, bool aborted)
{
    // A band cut short never replaces a recording of the band already in the folder (a run into
    // the folder of an earlier one): it is kept beside it, named so that no band is read from it.
    std::string stem = FileStem(m_outcome.id);
    std::error_code ec;
    if (aborted && std::filesystem::exists(m_settings.outFolder / (stem + ".wav"), ec)) stem += ".aborted";
    const std::filesystem::path wav = m_settings.outFolder / (stem + ".wav");
    const std::size_t begin = std::min(from, m_recording.size());
    if (wavio::WriteMonoFloatWave(wav.string(), static_cast<std::uint32_t>(m_rate), m_recording.data() + begin,
                                  m_recording.size() - begin) == wavio::FloatWaveResult::Ok)
        m_outcome.recording = wav;
    else
        m_outcome.unsaved = wav;
    std::vector<double> shifted;
    for (double s : offs) shifted.push_back(s - static_cast<double>(begin) / m_rate);
    const std::filesystem::path offsFile = m_settings.outFolder / (stem + ".offs.txt");
    if (!WriteTextFile(offsFile, OffsText(shifted)) && m_outcome.unsaved.empty()) m_outcome.unsaved = offsFile;
}

bool BandRun::HeardSignal(double backgroundDbfs) const
{
    const auto block = static_cast<std::size_t>(0.1 * m_rate);
    double loudest = -300;
    for (std::size_t from = 0; block > 0 && from + block <= m_recording.size(); from += block)
        loudest = std::max(loudest, LevelDbfs(m_recording.data() + from, block));
    return loudest >= backgroundDbfs + kSignalAboveBackgroundDb;
}

std::optional<double> BandRun::NeededOff(const std::vector<double>& offs, double offSeconds, double backgroundDbfs) const
{
    // Two tenths of a second of each decay, as energy means over the decays: one from 0.1 s
    // after the switch-off (past the moment it is located at), one ending 0.3 s before the OFF
    // phase does (clear of the next burst, whose first sound the output's buffers may bring a
    // little early). An OFF too short for both reads the steady level before the switch-off.
    const auto window = static_cast<std::size_t>(0.1 * m_rate);
    const double lateFrom = offSeconds - 0.4;
    const double earlyFrom = lateFrom >= 0.3 ? 0.1 : -0.2;
    double lateEnergy = 0, earlyEnergy = 0;
    int n = 0;
    for (double off : offs) {
        const double early = off + earlyFrom, late = off + lateFrom;
        if (early < 0 || late < 0 || static_cast<std::size_t>(late * m_rate) + window > m_recording.size()) continue;
        earlyEnergy += std::pow(10.0, LevelDbfs(m_recording.data() + static_cast<std::size_t>(early * m_rate), window) / 10.0);
        lateEnergy += std::pow(10.0, LevelDbfs(m_recording.data() + static_cast<std::size_t>(late * m_rate), window) / 10.0);
        ++n;
    }
    if (n == 0) return std::nullopt;
    const double endDb = 10.0 * std::log10(lateEnergy / n), earlyDb = 10.0 * std::log10(earlyEnergy / n);
    if (endDb < backgroundDbfs + kUnfinishedDecayDb || !(earlyDb > endDb)) return std::nullopt;
    // T from the fall of the level between them (60 dB over that slope): the analysis's values
    // rest on the false background, even its EDT where the OFF ends within 20 dB.
    const double t = 60.0 * (lateFrom - std::max(earlyFrom, 0.0)) / (earlyDb - endDb);
    return OffSecondsFor(t);   // what automatic ON/OFF would give the band
}

BandOutcome BandRun::End(BandEnd end, const std::vector<double>& offs, std::size_t from, RunEnd& runEnd)
{
    m_streams.Silence();
    m_streams.Read(m_recording);
    Save(offs, from, end == BandEnd::Stopped || end == BandEnd::DeviceLost || end == BandEnd::InputStalled ||
                         end == BandEnd::Clipped);
    m_outcome.end = end;
    if (end == BandEnd::Stopped) runEnd = RunEnd::Stopped;
    if (end == BandEnd::DeviceLost) runEnd = RunEnd::DeviceLost;
    if (end == BandEnd::InputStalled) runEnd = RunEnd::InputStalled;
    return m_outcome;
}

BandOutcome BandRun::Run(std::shared_ptr<const std::vector<float>> samples, int rate, RunEnd& runEnd)
{
    m_samples = std::move(samples);
    m_rate = rate;
    m_streams.SetSamples(m_samples);

    // The band's recording starts now; the output's count at this moment maps output frames to
    // recording samples, up to the latency between the streams that Locate finds.
    m_streams.Read(m_recording);
    m_recording.clear();
    m_outputAtStart = m_streams.FramesPlayed();
    m_lastPlayed = m_playedWhenCaptured = m_outputAtStart;
    m_clippedAtStart = m_streams.Clipped();
    const std::uint64_t seed = m_settings.seed != 0
                                   ? m_settings.seed + static_cast<unsigned>(m_p.band)
                                   : static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    BandPlan plan(rate, m_samples->size(), m_settings.decays, m_settings.onSeconds, m_settings.offSeconds, seed);
    if (m_settings.onSeconds && m_settings.offSeconds) {
        m_p.onSeconds = plan.OnSeconds();
        m_p.offSeconds = plan.OffSeconds();
    }

    double backgroundDbfs = -300;
    // A band without values: the input heard the noise too faintly, or not at all.
    const auto quietOrSilent = [&] { return HeardSignal(backgroundDbfs) ? BandEnd::TooQuiet : BandEnd::NoSignal; };
    std::optional<Played> probe;
    std::vector<Played> cycles;
    // The counted decays' recording starts a little before the first of them.
    std::optional<std::size_t> firstCounted;
    std::uint64_t now = m_outputAtStart;
    for (;;) {
        const BandPlan::Action a = plan.Next(now);
        using Kind = BandPlan::Action::Kind;
        if (a.kind == Kind::Wait) {
            if (!WaitUntilFrame(a.until, a.phase, a.decay)) break;
            if (a.phase == Phase::Preparing) backgroundDbfs = Level();
        } else if (a.kind == Kind::Burst) {
            if (a.decay == 1)
                firstCounted = m_recording.size() > static_cast<std::size_t>(0.25 * m_rate)
                                   ? m_recording.size() - static_cast<std::size_t>(0.25 * m_rate)
                                   : 0;
            const auto played = PlayBurst(a);
            if (!played) break;
            if (a.decay == 0) probe = *played;
            else cycles.push_back(*played);
            now = played->offFrame;
            continue;
        } else if (a.kind == Kind::Settle) {
            if (!Settle(a, backgroundDbfs)) break;
        } else if (a.kind == Kind::AnalyseFirst) {
            const auto off = OffInRecording(*probe);
            if (!off) return End(m_failure == BandEnd::Measured ? quietOrSilent() : m_failure, {}, 0, runEnd);
            Report(Phase::Analysing, 0, 0);
            const std::vector<double> offs{static_cast<double>(*off) / m_rate};
            const reverb::BandResult first = AnalyzeBand(m_recording, m_rate, offs, m_outcome.id.band,
                                                         m_settings.calibration);
            const std::optional<double> t = DecayTimeOf(first);
            if (!t) {
                const BandEnd end = quietOrSilent();
                if (end == BandEnd::TooQuiet) m_outcome.band = first;
                return End(end, offs, 0, runEnd);
            }
            plan.SetDecayTime(*t);
            m_p.onSeconds = plan.OnSeconds();
            m_p.offSeconds = plan.OffSeconds();
        } else {
            break; // Analyse
        }
        now = m_streams.FramesPlayed();
    }
    m_outcome.onSeconds = plan.OnSeconds();
    m_outcome.offSeconds = plan.OffSeconds();
    if (!firstCounted) return End(m_failure, {}, 0, runEnd); // ended before the counted decays

    // The switch-offs are looked for once the cycles are played, so that every OFF phase lasts
    // exactly as long as asked (the search needs the recording to reach past its window).
    std::vector<double> offs;
    for (const Played& played : cycles) {
        const auto off = OffInRecording(played);
        if (!off) break;
        offs.push_back(static_cast<double>(*off) / m_rate);
    }
    if (m_failure == BandEnd::Measured && static_cast<int>(offs.size()) == m_settings.decays) {
        // The last OFF phase whole in the recording: it lags the output by the latency found.
        const auto need = static_cast<std::size_t>(offs.back() * m_rate + plan.OffSeconds() * m_rate);
        while (m_recording.size() < need && Pump()) m_streams.Wait();
    }
    if (m_failure != BandEnd::Measured) {
        // What was measured before the failure stays on disk, analysable again.
        return End(m_failure, offs, *firstCounted, runEnd);
    }
    m_streams.Silence();
    Report(Phase::Analysing, m_settings.decays, 0);
    std::vector<double> shifted;
    for (double s : offs) shifted.push_back(s - static_cast<double>(*firstCounted) / m_rate);
    const std::vector<float> kept(m_recording.begin() + static_cast<std::ptrdiff_t>(*firstCounted), m_recording.end());
    m_outcome.band = AnalyzeBand(kept, m_rate, shifted, m_outcome.id.band, m_settings.calibration);
    Save(offs, *firstCounted, false);
    m_outcome.end = HasAnyValue(*m_outcome.band) ? BandEnd::Measured : quietOrSilent();
    if (m_outcome.end == BandEnd::NoSignal) {
        m_outcome.band.reset();
    } else if (const auto needed = NeededOff(offs, plan.OffSeconds(), backgroundDbfs)) {
        // Every value of such decays rests on a background read on the decay itself.
        m_outcome.end = BandEnd::OffTooShort;
        m_outcome.neededOffSeconds = *needed;
        m_outcome.band.reset();
    }
    return m_outcome;
}

} // namespace measure
