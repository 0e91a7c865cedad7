#include "program/measure/Measurement.h"

#include "program/measure/BandRun.h"
#include "program/measure/Calibration.h"
#include "program/measure/Recordings.h"
#include "program/measure/Record.h"
#include "program/measure/Streams.h"
#include "platform/i18n/Translate.h"
#include "sound/Recorder.h"
#include "platform/sys/FileIdentity.h"
#include "platform/sys/Sys.h"

#include <chrono>
#include <fcntl.h>
#include <unistd.h>
#include <ctime>
#include <cwchar>
#include <memory>
#include <optional>
#include <stdexcept>
#include <thread>
#include <utility>

namespace measure {

namespace {

// How often the input's level is looked at while a calibrator is measured.
constexpr auto kPoll = std::chrono::milliseconds(20);

} // namespace

BandId::BandId(bands::Band b) : centreHz(b.ExactHz()), fraction(b.fraction), label(b.Label()), band(b) {}

BandId::BandId(double centre, int ofFraction, std::string name)
    : centreHz(centre), fraction(ofFraction), label(std::move(name))
{
    const std::optional<bands::Band> named = bands::ParseName(fraction, label);
    if (!named || named->Label() != label) throw std::invalid_argument("not the name of a band: " + label);
    band = *named;
}

bool HoldsMeasurement(const std::filesystem::path& folder)
{
    std::error_code ec;
    for (auto it = std::filesystem::directory_iterator(folder, ec); !ec && it != std::filesystem::directory_iterator();
         it.increment(ec)) {
        const std::string name = it->path().filename().string();
        const bool bandFile = (name.starts_with("octave-") || name.starts_with("third-")) &&
                              (name.ends_with(".wav") || name.ends_with(".offs.txt"));
        if (name == kResultsFileName || bandFile) return true;
    }
    return false;
}

std::vector<std::filesystem::path> FilesOfRun(const Settings& settings)
{
    std::vector<std::filesystem::path> files{settings.outFolder / kResultsFileName};
    for (const BandId& band : settings.bands) {
        files.push_back(settings.outFolder / (FileStem(band) + ".wav"));
        files.push_back(settings.outFolder / (FileStem(band) + ".offs.txt"));
    }
    return files;
}

std::optional<std::filesystem::path> CreateSessionFolder(const std::filesystem::path& parent, const std::string& prefix)
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char name[32];
    std::strftime(name, sizeof name, "%Y%m%d-%H%M%S", &local);
    return sys::CreateFreshFolder(parent, prefix + name);
}

Measurement::Measurement(Settings settings) : m_settings(std::move(settings)) {}

Report Measurement::Run(const NoiseSource& noise, const ProgressCallback& progress, const BandCallback& bandEnded)
{
    SoundStreams streams;
    return Run(streams, noise, progress, bandEnded);
}

Report Measurement::Run(Streams& streams, const NoiseSource& noise, const ProgressCallback& progress,
                        const BandCallback& bandEnded)
{
    struct CloseAtEnd {
        Streams& streams;
        ~CloseAtEnd() { streams.Close(); }
    } closeAtEnd{streams};
    Report report;
    m_started = LocalTimeText(std::time(nullptr));
    std::error_code ec;
    std::filesystem::create_directories(m_settings.outFolder, ec);
    if (!std::filesystem::is_directory(m_settings.outFolder, ec)) {
        report.end = RunEnd::Failed;
        report.detail = "cannot create " + m_settings.outFolder.string();
        return report;
    }
    // Another run's recordings are never replaced, nor mixed with this one's. results.json is
    // made at once, exclusively (O_EXCL), as this run's claim on the folder: a second run started
    // into it meanwhile, before any recording is there, finds it taken.
    const std::filesystem::path results = m_settings.outFolder / kResultsFileName;
    const int claim = HoldsMeasurement(m_settings.outFolder)
                          ? -1
                          : ::open(results.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (claim < 0) {
        report.end = RunEnd::Failed;
        report.detail = m_settings.outFolder.string() + " holds a measurement already";
        return report;
    }
    ::close(claim);
    if (!WriteResults({}, report)) {
        report.end = RunEnd::NotSaved;
        report.unsaved = results;
        return report;
    }
    for (int i = 0; i < static_cast<int>(m_settings.bands.size()); ++i) {
        RunEnd end = RunEnd::Done;
        BandOutcome outcome;
        outcome.id = m_settings.bands[static_cast<std::size_t>(i)];
        if (progress) {
            Progress p;
            p.band = i;
            p.bands = static_cast<int>(m_settings.bands.size());
            p.id = outcome.id;
            p.decays = m_settings.decays;
            progress(p);
        }
        std::optional<std::string> path;
        if (!m_stop.load()) path = noise ? noise(outcome.id) : std::nullopt;
        auto samples = std::make_shared<std::vector<float>>();
        int rate = 0;
        if (m_stop.load()) {
            outcome.end = BandEnd::Stopped;
            end = RunEnd::Stopped;
        } else if (!path || !ReadNoise(*path, *samples, rate)) {
            outcome.end = BandEnd::NoNoise;
        } else {
            if (!streams.IsOpen(rate)) {
                StreamOptions options;
                options.outputDevice = m_settings.outputDevice;
                options.outputChannels = m_settings.outputChannels;
                options.inputDevice = m_settings.inputDevice;
                options.inputChannel = m_settings.inputChannel;
                options.rate = rate;
                std::string error;
                if (!streams.Open(options, error)) {
                    // The devices never opened: the band did not begin, and nothing of it is reported.
                    report.end = RunEnd::Failed;
                    report.detail = error;
                    return report;
                }
            }
            outcome = BandRun(m_settings, i, streams, m_stop, progress).Run(samples, rate, end);
        }
        report.bands.push_back(outcome);
        // A file that cannot be written ends the run: a full disk stays full, and every band
        // measured on would be lost as well. What was written before stays.
        if (!WriteResults(report.bands, report)) {
            report.end = RunEnd::NotSaved;
            report.unsaved = m_settings.outFolder / kResultsFileName;
        } else if (!outcome.unsaved.empty()) {
            report.end = RunEnd::NotSaved;
            report.unsaved = outcome.unsaved;
        }
        if (bandEnded) bandEnded(report);
        if (report.end == RunEnd::NotSaved) return report;
        if (end != RunEnd::Done) {
            report.end = end;
            return report;
        }
    }
    return report;
}

bool Measurement::WriteResults(const std::vector<BandOutcome>& outcomes, Report& report) const
{
    std::vector<reverb::BandResult> bands = m_settings.measuredBefore;
    for (const BandOutcome& o : outcomes) {
        if (o.band) {
            bands.push_back(*o.band);
            // A band that ended before its counted cycles played none.
            if (o.onSeconds > 0) bands.back().onSeconds = o.onSeconds;
            if (o.offSeconds > 0) bands.back().offSeconds = o.offSeconds;
        } else if (o.end == BandEnd::Clipped) {
            // Kept, flagged: a report then says why the band has no values.
            bands.push_back(ClippedBand(o.id));
        }
    }
    report.result = Combine(bands, m_settings.calibration);
    report.result.setUp = SetUpOf(m_settings, m_started);
    return WriteTextFile(m_settings.outFolder / kResultsFileName, ResultsJson(report.result, m_settings.sourcePosition));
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
    case BandEnd::InputStalled: format = L"%ls Hz 帯域の測定中に入力から音が届かなくなりました"; break;
    case BandEnd::NoSignal:
        format = L"%ls Hz 帯域: 入力に信号がありません。入力デバイスとチャンネルを確かめてください";
        break;
    case BandEnd::OffTooShort: {
        wchar_t text[512];
        std::swprintf(text, sizeof text / sizeof text[0],
                      i18n::Tr(L"%ls Hz 帯域: OFF が終わるまでに減衰が暗騒音まで下がりません。OFF を 2T + 1 = %.1f 秒以上にしてください "
                               L"(ON/OFF の自動設定はそうします)")
                          .c_str(),
                      band.c_str(), outcome.neededOffSeconds);
        return text;
    }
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
    case RunEnd::InputStalled:
        return i18n::Tr(L"入力から音が届かなくなったため測定を終了しました。それまでの結果は保存されています");
    case RunEnd::Failed: return i18n::Tr(L"測定を始められません");
    case RunEnd::NotSaved: {
        const std::wstring translated = i18n::Tr(L"%ls に書き込めないため測定を終了しました。それまでに保存したものは残っています");
        const std::wstring file = sys::Utf8ToWide(report.unsaved.string());
        std::vector<wchar_t> text(translated.size() + file.size() + 1);
        std::swprintf(text.data(), text.size(), translated.c_str(), file.c_str());
        return text.data();
    }
    }
    return {};
}

InputLevel MeasureInputLevel(const std::string& device, int channel, double seconds, const std::atomic<bool>& stop,
                             double frequencyHz)
{
    InputLevel result;
    result.frequencyHz = frequencyHz;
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
    const std::vector<float> heard(recording.begin() + static_cast<std::ptrdiff_t>(settle),
                                   recording.begin() + static_cast<std::ptrdiff_t>(wanted));
    return CheckCalibrator(heard, rate, frequencyHz);
}

} // namespace measure
