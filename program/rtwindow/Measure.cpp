// The adapter between the measurement window and the layers below it. Every use of the sound
// layer, the measurement run and the engine is in this file:
//   devices and the meter   snd::ListDevices, snd::Recorder, measure::LevelDbfs
//   bands                   the analysis's exponents and default ranges (reverb/Reverb.h), the
//                           band table's band of each (bands::Band)
//   calibration             measure::LoadCalibration / KeepCalibration beside the settings file
//   the run                 measure::Measurement; the band noise from the engine's one road
//                           (program/engine/Road.h) in EngineNoise
#include "program/rtwindow/Measure.h"

#include "program/engine/Main.h"
#include "bands/Bands.h"
#include "program/engine/Road.h"
#include "sound/OutputDevice.h"
#include "platform/sys/AtomicFile.h"
#include "platform/sys/Sys.h"
#include "program/engine/Limits.h"
#include "sound/Recorder.h"
#include "program/measure/Analysis.h"
#include "program/measure/Calibration.h"
#include "program/measure/Record.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <map>
#include <chrono>
#include <ctime>
#include <cmath>
#include <cstdio>
#include <thread>

namespace rtwin {

namespace {
// The window's name in what a measurement records.
constexpr const char* kWindowProgram = "tess-measure";
} // namespace

std::filesystem::path NewSessionFolder()
{
    const std::filesystem::path measurements =
        std::filesystem::path(sys::WideToUtf8(CMain::ProgramFolderFor(sys::ProgramPath()))) / "Measurements";
    if (const auto made = measure::CreateSessionFolder(measurements, "")) return *made;
    // Not made (a folder that cannot be written): the first run says so.
    return measurements / "session";
}

// ---- devices and the input level --------------------------------------------------------------

std::filesystem::path DevicesFile()
{
    return std::filesystem::path(sys::WideToUtf8(CMain::ProgramFolderFor(sys::ProgramPath()))) /
           snd::kMeasureDevicesFileName;
}

namespace {
// The band of a fraction named by its label, among those the window offers.
std::optional<int> OfferedExponentOf(int fraction, const std::string& label)
{
    for (int x : OfferedExponents(fraction))
        if (reverb::BandLabel(fraction, x) == label) return x;
    return std::nullopt;
}
} // namespace

WindowSettings ReadWindowSettings(const std::filesystem::path& file)
{
    const std::optional<std::vector<std::string>> lines = snd::ReadChoiceLines(file, 7);
    if (!lines || lines->size() != 7) return {};
    WindowSettings s;
    const std::string& kind = (*lines)[0];
    if (kind != "octave" && kind != "third") return {};
    s.fraction = kind == "third" ? 3 : 1;
    const std::optional<int> first = OfferedExponentOf(s.fraction, (*lines)[1]);
    const std::optional<int> last = OfferedExponentOf(s.fraction, (*lines)[2]);
    auto number = [](const std::string& text) -> std::optional<int> {
        int v = 0;
        const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
        if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
        return v;
    };
    const std::optional<int> level = number((*lines)[3]);
    const std::optional<int> decays = number((*lines)[4]);
    const std::optional<int> delay = number((*lines)[5]);
    if (!first || !last || *first > *last || !level || *level > engine::kLevelMaxDb || *level < engine::kLevelMinDb ||
        (engine::kLevelMaxDb - *level) % engine::kLevelStepDb != 0 || !decays || *decays < 1 || *decays > kMaxDecays ||
        !delay || *delay < 0 || *delay > kMaxStartDelaySeconds || ((*lines)[6] != "t20" && (*lines)[6] != "t30"))
        return {}; // not a file this window wrote
    s.first = *first;
    s.last = *last;
    s.levelDb = *level;
    s.decays = *decays;
    s.startDelaySeconds = *delay;
    s.reported = (*lines)[6] == "t30" ? Reported::T30 : Reported::T20;
    return s;
}

bool WriteWindowSettings(const std::filesystem::path& file, const WindowSettings& s, std::string& error)
{
    const std::string text = std::string(s.fraction == 3 ? "third" : "octave") + "\n" +
                             reverb::BandLabel(s.fraction, s.first) + "\n" + reverb::BandLabel(s.fraction, s.last) +
                             "\n" + std::to_string(s.levelDb) + "\n" + std::to_string(s.decays) + "\n" + std::to_string(s.startDelaySeconds) + "\n" +
                             (s.reported == Reported::T30 ? "t30" : "t20") + "\n";
    if (!sys::WriteWholeFile(file.string(), text)) {
        error = file.string() + ": " + std::strerror(errno);
        return false;
    }
    return true;
}


std::optional<measure::InsulationSetup> ReadInsulationViewSetup(const std::filesystem::path& file)
{
    std::optional<measure::InsulationSetup> s = measure::ReadInsulationSetup(file);
    if (!s) return std::nullopt;
    const int low = s->fraction == 3 ? kInsulationThirdLow : kInsulationOctaveLow;
    const int high = s->fraction == 3 ? kInsulationThirdHigh : kInsulationOctaveHigh;
    const bool offered = s->plan.sourceChannel <= kMaxInsulationChannel && s->plan.receiveChannel <= kMaxInsulationChannel &&
                         s->seconds >= kMinPositionSeconds && s->seconds <= kMaxPositionSeconds &&
                         s->plan.positions <= kMaxInsulationPositions && s->volumeM3.value_or(0) <= kMaxVolumeM3 &&
                         s->areaM2.value_or(0) <= kMaxAreaM2 && s->first >= low && s->last <= high &&
                         s->levelDb >= engine::kLevelMinDb && s->levelDb <= engine::kLevelMaxDb &&
                         (engine::kLevelMaxDb - s->levelDb) % engine::kLevelStepDb == 0 && s->decays <= kMaxDecays;
    return offered ? s : std::nullopt;
}

std::vector<std::string> OutputDeviceNames() { return snd::ListDevices(snd::Direction::Output); }
std::vector<std::string> InputDeviceNames() { return snd::ListDevices(snd::Direction::Input); }

struct InputMonitor::Impl {
    snd::Recorder recorder;
    std::vector<float> buffer;
    std::uint64_t clippedBefore = 0;
};

InputMonitor::InputMonitor() : m_impl(std::make_unique<Impl>()) {}
InputMonitor::~InputMonitor() = default;

bool InputMonitor::Open(const std::string& device, int channel, std::string& error)
{
    Close();
    snd::RecorderOptions options;
    options.device = device;
    options.channel = channel;
    options.ringSeconds = 2.0; // the meter reads ten times a second
    if (!m_impl->recorder.Open(options, error))
        return false;
    m_impl->clippedBefore = 0;
    return true;
}

void InputMonitor::Close() { m_impl->recorder.Close(); }
bool InputMonitor::IsOpen() const { return m_impl->recorder.IsOpen(); }

InputMonitor::Reading InputMonitor::Poll()
{
    Reading r;
    if (!m_impl->recorder.IsOpen())
        return r;
    r.lost = m_impl->recorder.Lost();
    m_impl->buffer.clear();
    m_impl->recorder.Read(m_impl->buffer);
    const std::uint64_t clipped = m_impl->recorder.Clipped();
    r.clipped = clipped > m_impl->clippedBefore;
    m_impl->clippedBefore = clipped;
    if (m_impl->buffer.empty())
        return r;
    double peak = 0;
    for (float v : m_impl->buffer)
        peak = std::max(peak, double(std::fabs(v)));
    r.any = true;
    r.rmsDbfs = measure::LevelDbfs(m_impl->buffer.data(), m_impl->buffer.size());
    r.peakDbfs = 20.0 * std::log10(std::max(peak, 1e-15));
    return r;
}

// ---- the sound level meter ----------------------------------------------------------------------

struct LevelMonitor::Impl {
    snd::Recorder recorder;
    std::vector<float> buffer;
    std::uint64_t clippedBefore = 0;
    level::FrequencyWeighting frequency = level::FrequencyWeighting::A;
    level::TimeWeighting time = level::TimeWeighting::Fast;
    std::unique_ptr<level::BandMeter> bands;
    std::unique_ptr<level::Meter> meter;
    std::size_t runLeft = 0;             // samples still to measure of a run
    double runLength = 0;
    bool running = false;
    // What a run that ended measured, kept until the next one.
    std::vector<double> bandLeq;
    double leq = -INFINITY, max = -INFINITY, seconds = 0;

    void MakeMeters()
    {
        const double rate = recorder.IsOpen() ? recorder.SampleRate() : 48000.0;
        bands = std::make_unique<level::BandMeter>(rate, 3, reverb::kThirdFirst, reverb::kThirdLast, time);
        meter = std::make_unique<level::Meter>(rate, frequency, time);
        running = false;
        runLength = 0;
        bandLeq.clear();
    }
    void Feed(const float* x, std::size_t n)
    {
        bands->Add(x, n);
        meter->Add(x, n);
    }
    void Snapshot()
    {
        bandLeq.clear();
        for (std::size_t b = 0; b < bands->Bands(); ++b) bandLeq.push_back(bands->LeqDb(b));
        leq = meter->LeqDb();
        max = meter->MaxDb();
        seconds = meter->Seconds();
    }
};

LevelMonitor::LevelMonitor() : m_impl(std::make_unique<Impl>()) {}
LevelMonitor::~LevelMonitor() = default;

bool LevelMonitor::Open(const std::string& device, int channel, std::string& error)
{
    Close();
    snd::RecorderOptions options;
    options.device = device;
    options.channel = channel;
    options.ringSeconds = 2.0; // the view reads ten times a second
    if (!m_impl->recorder.Open(options, error))
        return false;
    m_impl->clippedBefore = 0;
    m_impl->MakeMeters();
    return true;
}

void LevelMonitor::Close() { m_impl->recorder.Close(); }
bool LevelMonitor::IsOpen() const { return m_impl->recorder.IsOpen(); }

void LevelMonitor::SetWeightings(level::FrequencyWeighting frequency, level::TimeWeighting time)
{
    m_impl->frequency = frequency;
    m_impl->time = time;
    m_impl->MakeMeters();
}

void LevelMonitor::StartRun(double seconds)
{
    if (!m_impl->bands)
        return;
    StopRun();
    // What arrived before the press belongs before the run.
    m_impl->buffer.clear();
    m_impl->recorder.Read(m_impl->buffer);
    m_impl->Feed(m_impl->buffer.data(), m_impl->buffer.size());
    m_impl->bands->Restart();
    // The filters keep running (no transient): only what is measured starts again.
    m_impl->meter->Restart();
    m_impl->running = true;
    m_impl->runLength = seconds;
    m_impl->runLeft = static_cast<std::size_t>(std::llround(seconds * m_impl->recorder.SampleRate()));
}

void LevelMonitor::StopRun()
{
    if (!m_impl->running)
        return;
    m_impl->running = false;
    m_impl->Snapshot();
}

LevelMonitor::Reading LevelMonitor::Poll()
{
    Impl& m = *m_impl;
    Reading r;
    if (!m.recorder.IsOpen() || !m.bands)
        return r;
    r.lost = m.recorder.Lost();
    m.buffer.clear();
    m.recorder.Read(m.buffer);
    const std::uint64_t clipped = m.recorder.Clipped();
    r.clipped = clipped > m.clippedBefore;
    m.clippedBefore = clipped;
    std::size_t at = 0;
    if (m.running) {
        // The run ends at its length to the sample.
        const std::size_t n = std::min(m.runLeft, m.buffer.size());
        m.Feed(m.buffer.data(), n);
        m.runLeft -= n;
        at = n;
        if (m.runLeft == 0)
            StopRun();
    }
    m.Feed(m.buffer.data() + at, m.buffer.size() - at);
    for (std::size_t b = 0; b < m.bands->Bands(); ++b) {
        r.exponents.push_back(m.bands->Exponent(b));
        r.bandDb.push_back(m.bands->LevelDb(b));
    }
    r.levelDb = m.meter->LevelDb();
    r.running = m.running;
    r.runLength = m.runLength;
    if (m.running || m.runLength == 0) {
        for (std::size_t b = 0; b < m.bands->Bands(); ++b) r.bandLeqDb.push_back(m.bands->LeqDb(b));
        r.leqDb = m.meter->LeqDb();
        r.maxDb = m.meter->MaxDb();
        r.runSeconds = m.meter->Seconds();
    } else {
        r.bandLeqDb = m.bandLeq;
        r.leqDb = m.leq;
        r.maxDb = m.max;
        r.runSeconds = m.seconds;
    }
    return r;
}

// ---- bands -----------------------------------------------------------------------------------

std::vector<int> OfferedExponents(int fraction)
{
    std::vector<int> exponents;
    const bool thirds = fraction == 3;
    for (int x = thirds ? reverb::kThirdFirst : reverb::kOctaveFirst; x <= (thirds ? reverb::kThirdLast : reverb::kOctaveLast);
         ++x)
        exponents.push_back(x);
    return exponents;
}
int DefaultFirstExponent(int fraction) { return fraction == 3 ? reverb::kThirdDefaultFirst : reverb::kOctaveDefaultFirst; }
int DefaultLastExponent(int fraction) { return fraction == 3 ? reverb::kThirdDefaultLast : reverb::kOctaveDefaultLast; }

// ---- calibration -------------------------------------------------------------------------------

namespace {
std::filesystem::path CalibrationFile()
{
    return std::filesystem::path(sys::WideToUtf8(CMain::ProgramFolderFor(sys::ProgramPath()))) /
           measure::kCalibrationFileName;
}
} // namespace

std::optional<reverb::Calibration> LoadCalibration(const std::string& inputDevice)
{
    return measure::LoadCalibration(CalibrationFile(), inputDevice);
}


measure::InputLevel MeasureCalibrator(const std::string& inputDevice, int channel, const std::atomic<bool>& stop,
                                      double frequencyHz)
{
    return measure::MeasureInputLevel(inputDevice, channel, kCalibratorSeconds, stop, frequencyHz);
}

measure::CalibrationStep KeepCalibration(const std::string& inputDevice, const measure::InputLevel& level,
                                         double referenceDbSpl)
{
    return measure::KeepCalibration(CalibrationFile(), inputDevice, level, referenceDbSpl);
}

std::vector<bands::Band> BandsToMeasure(const RunSettings& settings)
{
    std::vector<bands::Band> wanted;
    for (int x = settings.first; x <= settings.last; ++x) {
        const bands::Band band{settings.fraction, x};
        const bool done = std::any_of(settings.measuredBefore.begin(), settings.measuredBefore.end(),
                                      [&](const reverb::BandResult& b) { return b.fraction == band.fraction && b.exponent == band.exponent; });
        if (!done) wanted.push_back(band);
    }
    return wanted;
}

reverb::Result CombinePositions(std::vector<reverb::PositionResult> positions, const std::vector<int>& sources,
                                bool splLevels)
{
    reverb::Result result = reverb::CombinePositions(std::move(positions), splLevels);
    result.grade = measure::GradeOf(result, sources);
    return result;
}

// ---- a saved set -------------------------------------------------------------------------------

std::optional<OpenedSet> ReadSavedSet(const std::filesystem::path& resultsJson, std::size_t maxBytes)
{
    std::string text;
    if (!sys::ReadSmallFile(resultsJson.string(), maxBytes, text)) return std::nullopt;
    std::optional<reverb::Result> table = reverb::ParseJson(text);
    if (!table) return std::nullopt;
    OpenedSet set;
    set.table = std::move(*table);
    const std::filesystem::path setFolder = resultsJson.parent_path();
    if (!set.table.positions.empty()) {
        // The positions as saved, with their decay curves; their recordings (position-<n>, in
        // the order Save wrote them) for another Save and for the decays one by one.
        set.positions = set.table.positions;
        for (std::size_t i = 0; i < set.positions.size(); ++i) {
            const std::filesystem::path folder = setFolder / ("position-" + std::to_string(i + 1));
            std::error_code ec;
            const bool there = std::filesystem::is_directory(folder, ec);
            set.folders.push_back(there ? folder : std::filesystem::path());
            const std::vector<reverb::BandResult>& bands = set.positions[i].bands;
            set.sources.push_back(there && !bands.empty()
                                      ? measure::SourcePositionBeside(measure::RecordingIn(
                                                                          folder, {bands.front().fraction, bands.front().exponent}))
                                            .value_or(1)
                                      : 1);
        }
        return set;
    }
    // Saved without its positions (before results.json held them): read back from the recordings.
    for (const std::filesystem::path& folder : measure::PositionFoldersOf(setFolder)) {
        measure::SavedPosition saved = measure::AnalyzePositionFolder(folder, set.table.calibration);
        if (saved.position.bands.empty()) continue;
        set.positions.push_back(std::move(saved.position));
        set.folders.push_back(folder);
        set.sources.push_back(saved.source);
    }
    // The curves the plot shows come from these positions; the table stays the one saved.
    set.table.positions = set.positions;
    return set;
}

// ---- the run -----------------------------------------------------------------------------------

namespace {

// The band's noise file from the engine's one road, on the run's thread: the engine prepared as
// the command line prepares it (folders, the source check), then the road with a band-filter
// runner of this thread, whose stop the window's Stop reaches. The engine's message boxes are
// kept, not shown: the window shows their texts with the band's outcome.
BandNoise GenerateSelection(const std::optional<engine::BandSelection>& bands, int levelDb, const std::atomic<bool>& stop,
                            const std::optional<engine::BandGains>& gains = std::nullopt)
{
    generation::MessageSink messages;
    CMain main;
    main.PrepareFolders();
    if (!main.CheckSourceFiles())
        return {std::nullopt, messages.Text()};
    if (!bands) return {};
    engine::Selection wanted = main.GetSelection();
    wanted.bands = *bands;
    wanted.levelDb = levelDb;
    wanted.gains = gains;
    generation::LoopRunner runner({}, stop);
    const generation::NoiseEnd made = generation::MakeNoise(main, wanted, runner);
    if (made.end.Finished() && !stop.load())
        return {sys::WideToUtf8(made.end.path.Str())};
    if (!made.requestError.empty())
        return {std::nullopt, sys::Utf8ToWide(made.requestError)};
    return {std::nullopt, made.end.kind == generation::End::Kind::Cancelled ? std::wstring() : messages.Text()};
}

BandNoise GenerateBand(const measure::BandId& band, int levelDb, const std::atomic<bool>& stop)
{
    std::optional<engine::BandSelection> bands;
    if (band.fraction == 3) {
        if (const auto index = engine::ParseThirdIndex(band.label)) bands = engine::BandSelection::Thirds(*index, *index);
    } else if (const auto index = engine::ParseOctaveIndex(band.label)) {
        bands = engine::BandSelection::Octaves(*index, *index);
    }
    return GenerateSelection(bands, levelDb, stop);
}

class MeasurementRun : public Run {
public:
    explicit MeasurementRun(NoiseProvider noise) : m_noise(std::move(noise)) {}
    ~MeasurementRun() override
    {
        Stop();
        Join();
    }
    void Start(const RunSettings& settings, RunCallbacks callbacks) override
    {
        measure::Settings s = settings;
        s.program = kWindowProgram;
        s.levelDb = settings.levelDb;
        s.bands.clear();
        for (const bands::Band& band : BandsToMeasure(settings))
            s.bands.push_back(measure::BandId(band));   // the table's band
        m_measurement = std::make_unique<measure::Measurement>(std::move(s));
        const int levelDb = settings.levelDb;
        m_thread = std::thread([this, callbacks = std::move(callbacks), levelDb] {
            // The position so far, with its decay curves; a run that measured nothing has none.
            auto positionOf = [](const measure::Report& report) {
                reverb::PositionResult position;
                if (!report.result.positions.empty())
                    position = report.result.positions.front();
                return position;
            };
            const measure::Report report = m_measurement->Run(
                [this, levelDb](const measure::BandId& band) {
                    BandNoise noise = m_noise(band, levelDb, m_stop);
                    if (!noise.path && !noise.problem.empty()) m_noiseProblems[band.label] = noise.problem;
                    return noise.path;
                },
                [&](const measure::Progress& p) {
                    if (callbacks.progress)
                        callbacks.progress(p);
                },
                [&](const measure::Report& soFar) {
                    if (callbacks.bands && !soFar.bands.empty())
                        callbacks.bands(positionOf(soFar), ProblemOf(soFar.bands.back()));
                });
            std::wstring problems;
            for (const measure::BandOutcome& o : report.bands) {
                const std::wstring text = ProblemOf(o);
                if (!text.empty())
                    problems += (problems.empty() ? L"" : L"\n") + text;
            }
            if (callbacks.bands)
                callbacks.bands(positionOf(report), problems);
            if (callbacks.finished)
                callbacks.finished(report.end, measure::RunEndText(report));
        });
    }
    void Stop() override
    {
        m_stop = true;
        if (m_measurement)
            m_measurement->Stop();
    }
    void Join() override
    {
        if (m_thread.joinable())
            m_thread.join();
    }

private:
    // The band's outcome in the user's words; a band without noise adds the engine's reason.
    std::wstring ProblemOf(const measure::BandOutcome& outcome) const
    {
        std::wstring text = measure::OutcomeText(outcome);
        if (outcome.end == measure::BandEnd::NoNoise)
            if (const auto why = m_noiseProblems.find(outcome.id.label); why != m_noiseProblems.end())
                text += L"\n" + why->second;
        return text;
    }

    NoiseProvider m_noise;
    std::map<std::string, std::wstring> m_noiseProblems; // by band label; the run's thread only
    std::unique_ptr<measure::Measurement> m_measurement;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

} // namespace

NoiseProvider EngineNoise() { return GenerateBand; }

SteadyNoiseProvider EngineSteadyNoise()
{
    return [](int levelDb, const std::atomic<bool>& stop) {
        return GenerateSelection(engine::BandSelection::AllPass(), levelDb, stop);
    };
}

ShapedNoiseProvider EngineShapedNoise()
{
    return [](const engine::BandGains& gains, int levelDb, const std::atomic<bool>& stop) {
        return GenerateSelection(gains.Bands(), levelDb, stop, gains);
    };
}

std::unique_ptr<Run> MakeRun(NoiseProvider noise) { return std::make_unique<MeasurementRun>(std::move(noise)); }

reverb::SetUp WindowSetUp(const RunSettings& settings)
{
    measure::Settings s = settings;
    s.program = kWindowProgram;
    s.levelDb = settings.levelDb;
    return measure::SetUpOf(s, measure::LocalTimeText(std::time(nullptr)));
}

} // namespace rtwin
