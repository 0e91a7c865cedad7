#include "program/measure/Measurement.h"

#include "program/measure/BandRun.h"
#include "program/measure/Streams.h"
#include "platform/i18n/Translate.h"
#include "sound/Recorder.h"
#include "platform/sys/Sys.h"

#include <chrono>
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
    std::error_code ec;
    std::filesystem::create_directories(m_settings.outFolder, ec);
    if (!std::filesystem::is_directory(m_settings.outFolder, ec)) {
        report.end = RunEnd::Failed;
        report.detail = "cannot create " + m_settings.outFolder.string();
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
    return WriteTextFile(m_settings.outFolder / "results.json", reverb::FormatJson(report.result));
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
