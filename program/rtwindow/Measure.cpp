// The adapter between the measurement window and the layers below it. Every use of the sound
// layer, the measurement run and the engine is in this file:
//   devices and the meter   snd::ListDevices, snd::Recorder, measure::LevelDbfs
//   bands                   the analysis's exponents and default ranges (reverb/Reverb.h), the
//                           band table's band of each (bands::Band)
//   calibration             measure::LoadCalibration / SaveCalibration beside the settings file
//   the run                 measure::Measurement; the band noise from the engine's one road
//                           (program/engine/Road.h) in EngineNoise
#include "program/rtwindow/Measure.h"

#include "program/engine/Main.h"
#include "bands/Bands.h"
#include "program/engine/Road.h"
#include "sound/OutputDevice.h"
#include "platform/sys/Sys.h"
#include "sound/Recorder.h"
#include "program/measure/Analysis.h"
#include "program/measure/Calibration.h"

#include <algorithm>
#include <map>
#include <chrono>
#include <ctime>
#include <cmath>
#include <cstdio>
#include <thread>

namespace rtwin {

std::filesystem::path NewSessionFolder()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char name[32];
    std::strftime(name, sizeof name, "%Y%m%d-%H%M%S", &local);
    const std::string folder = sys::WideToUtf8(CMain::ProgramFolderFor(sys::ProgramPath()));
    return std::filesystem::path(folder) / "Measurements" / name;
}

// ---- devices and the input level --------------------------------------------------------------

std::filesystem::path DevicesFile()
{
    return std::filesystem::path(sys::WideToUtf8(CMain::ProgramFolderFor(sys::ProgramPath()))) /
           snd::kMeasureDevicesFileName;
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

bool SaveCalibration(const std::string& inputDevice, const reverb::Calibration& calibration)
{
    return measure::SaveCalibration(CalibrationFile(), inputDevice, calibration);
}

measure::InputLevel MeasureCalibrator(const std::string& inputDevice, int channel, const std::atomic<bool>& stop)
{
    return measure::MeasureInputLevel(inputDevice, channel, kCalibratorSeconds, stop);
}

// ---- the run -----------------------------------------------------------------------------------

namespace {

// The band's noise file from the engine's one road, on the run's thread: the engine prepared as
// the command line prepares it (folders, the source check), then the road with a band-filter
// runner of this thread, whose stop the window's Stop reaches. The engine's message boxes are
// kept, not shown: the window shows their texts with the band's outcome.
BandNoise GenerateBand(const measure::BandId& band, int levelDb, const std::atomic<bool>& stop)
{
    generation::MessageSink messages;
    CMain main;
    main.PrepareFolders();
    if (!main.CheckSourceFiles())
        return {std::nullopt, messages.Text()};
    std::optional<engine::BandSelection> bands;
    if (band.fraction == 3) {
        if (const auto index = engine::ParseThirdIndex(band.label)) bands = engine::BandSelection::Thirds(*index, *index);
    } else if (const auto index = engine::ParseOctaveIndex(band.label)) {
        bands = engine::BandSelection::Octaves(*index, *index);
    }
    if (!bands) return {};
    engine::Selection wanted = main.GetSelection();
    wanted.bands = *bands;
    wanted.levelDb = levelDb;
    generation::LoopRunner runner({}, stop);
    const generation::NoiseEnd made = generation::MakeNoise(main, wanted, runner);
    if (made.end.Finished() && !stop.load())
        return {sys::WideToUtf8(made.end.path.Str())};
    if (!made.requestError.empty())
        return {std::nullopt, sys::Utf8ToWide(made.requestError)};
    return {std::nullopt, made.end.kind == generation::End::Kind::Cancelled ? std::wstring() : messages.Text()};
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
        s.bands.clear();
        for (int x = settings.first; x <= settings.last; ++x)
            s.bands.push_back(measure::BandId(bands::Band{settings.fraction, x}));   // the table's band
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

std::unique_ptr<Run> MakeRun(NoiseProvider noise) { return std::make_unique<MeasurementRun>(std::move(noise)); }

} // namespace rtwin
