// tess-cli insulation measure: the sound insulation between two rooms measured, position by
// position: the source room's loudspeaker plays the program's pink noise without a break while
// each position is recorded (the source room L1, the receiving room L2, or both at once on two
// input channels; a receiving room under 25 m3 measured below 100 Hz adds each room's corners,
// measure::InsulationSteps), then the receiving room's background with the source silent, then T2 by the
// reverberation measurement on the receiving room's microphone. Every recording is kept in the
// session folder under the names `insulation analyze` takes again, and the result comes from the
// same library and the same writers as that command's.
#include "tools/cli/Cli.h"
#include "tools/cli/InsulationOutput.h"
#include "tools/cli/MeasureNoise.h"
#include "tools/cli/Recordings.h"
#include "tools/common/WaveFile.h"

#include "bands/Bands.h"
#include "insulation/Insulation.h"
#include "level/Level.h"
#include "program/engine/Limits.h"
#include "program/engine/Main.h"
#include "program/measure/BandRun.h"
#include "program/measure/Calibration.h"
#include "program/measure/InsulationSession.h"
#include "program/measure/Measurement.h"
#include "program/measure/Steady.h"
#include "reverb/Reverb.h"
#include "sound/MeasureDevices.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace cli {

namespace {

namespace fs = std::filesystem;

// The default bands, as insulation analyze takes them: third-octaves 100-3150 Hz (the rated range
// of ISO 717-1, 4.1), 50-5000 Hz in a receiving room of 25 m3 or more. Band exponents from 1 kHz.
constexpr int kThird100 = -10, kThird3150 = 5, kThird50 = -13, kThird5000 = 7;

struct Options {
    measure::StreamOptions streams;     // the devices; inputChannel the receiving room's channel
    int sourceChannel = 0, receiveChannel = 0;
    bool twoChannels = false;
    int positions = 1;
    double seconds = 10;
    int decays = 3;
    int levelDb = 0;
    AnalysisBands bands;
    insulation::Options analysis;
    fs::path out;
    TextTargets targets;
    std::string png, pdf;
    bool yes = false;
};

void Parse(Args args, Options& o)
{
    CMain defaults;
    o.levelDb = defaults.m_nLevelDb;
    o.bands.fraction = 3;
    bool inputChannelGiven = false;
    OptionReader reader(args);
    while (reader.Next()) {
        if (o.targets.Read(reader) || ReadAnalysisBands(reader, o.bands)) continue;
        if (reader.Is("--device")) {
            o.streams.outputDevice = std::string(reader.Value());
        } else if (reader.Is("--output-channel")) {
            const auto channels = snd::ChannelFromWord(reader.Value());
            if (!channels) Refuse(L"tess-cli: %s は left, right, both のどれかです", "--output-channel");
            o.streams.outputChannels = *channels;
        } else if (reader.Is("--input")) {
            o.streams.inputDevice = std::string(reader.Value());
        } else if (reader.Is("--input-channel")) {
            o.streams.inputChannel = ParseInputChannel(reader);
            inputChannelGiven = true;
        } else if (reader.Is("--source-channel") || reader.Is("--receive-channel")) {
            const bool source = reader.Is("--source-channel");
            const int channel = ParseInputChannel(reader);
            if (channel == 0) reader.BadValue();
            (source ? o.sourceChannel : o.receiveChannel) = channel;
        } else if (reader.Is("--positions")) {
            if (!ParseInt(reader.Value(), o.positions) || o.positions < 1 || o.positions > 20)
                Refuse(L"tess-cli: --positions は 1 から 20 です");
        } else if (reader.Is("--seconds")) {
            if (!ParseDouble(reader.Value(), o.seconds) || o.seconds < 1 || o.seconds > 300)
                Refuse(L"tess-cli: --seconds は 1 から 300 秒です");
        } else if (reader.Is("--decays")) {
            if (!ParseInt(reader.Value(), o.decays) || o.decays < 1 || o.decays > 100)
                Refuse(L"tess-cli: --decays は 1 から 100 です");
        } else if (reader.Is("--level")) {
            int db = 1;
            if (!ParseInt(reader.Value(), db) || !engine::IsOfferedLevel(db)) Refuse(L"tess-cli: --level は 0, -2, -4, ... -60 です");
            o.levelDb = db;
        } else if (reader.Is("--volume") || reader.Is("--area")) {
            double v = 0;
            if (!ParseDouble(reader.Value(), v) || v <= 0) reader.BadValue();
            (reader.Is("--volume") ? o.analysis.volumeM3 : o.analysis.areaM2) = v;
        } else if (reader.Is("--out")) {
            o.out = std::string(reader.Value());
        } else if (reader.Is("--png") || reader.Is("--pdf")) {
            std::string& target = reader.Is("--png") ? o.png : o.pdf;
            target = std::string(reader.Value());
            if (target.empty() || target == "-") reader.BadValue();
        } else if (reader.Is("--yes")) {
            o.yes = true;
        } else if (reader.Is("--impact")) {
            o.analysis.kind = insulation::Kind::Impact;
        } else {
            reader.Unknown();
        }
    }
    const bool impact = o.analysis.kind == insulation::Kind::Impact;
    if ((o.sourceChannel != 0 || o.receiveChannel != 0) && inputChannelGiven)
        Refuse(L"tess-cli: --input-channel と --source-channel/--receive-channel は一緒に指定できません");
    if (impact && o.sourceChannel != 0) Refuse(L"tess-cli: --impact では音源室を録音しません (--source-channel は不要です)");
    if (!impact && (o.sourceChannel != 0) != (o.receiveChannel != 0))
        Refuse(L"tess-cli: --source-channel と --receive-channel は両方指定してください");
    if (o.sourceChannel != 0 && o.sourceChannel == o.receiveChannel)
        Refuse(L"tess-cli: --source-channel と --receive-channel には別のチャンネルを指定してください");
    o.twoChannels = o.sourceChannel != 0;
    if (o.receiveChannel != 0) o.streams.inputChannel = o.receiveChannel;
    if (!o.bands.given) {
        // Named, T2 is measured in exactly these bands.
        const bool large = o.analysis.volumeM3 && *o.analysis.volumeM3 >= insulation::kSmallRoomM3;
        o.bands.fraction = 3;
        o.bands.first = large ? kThird50 : kThird100;
        o.bands.last = large ? kThird5000 : kThird3150;
    }
    o.analysis.fraction = o.bands.fraction;
    o.analysis.first = o.bands.first;
    o.analysis.last = o.bands.last;
    // What the analysis would refuse at the end is refused before anything is recorded.
    if (o.analysis.areaM2 && !o.analysis.volumeM3)
        throw UsageError{std::string(kTool) + ": " + sys::WideToUtf8(insulation::ErrorText(insulation::Error::BadArea, ""))};
}

// Before a position: the user is told what comes and, on a terminal without --yes, presses Enter.
// False when a stop signal came meanwhile.
bool Proceed(const Options& o, const std::string& what)
{
    Status().Clear();
    if (o.yes || !::isatty(STDIN_FILENO)) {
        std::fprintf(stderr, "tess-cli: %s\n", what.c_str());
        return !StopRequested().load();
    }
    std::fprintf(stderr, "tess-cli: %s %s", what.c_str(), Text(L"(Enter で始めます)").c_str());
    std::fflush(stderr);
    while (!StopRequested().load()) {
        pollfd in{STDIN_FILENO, POLLIN, 0};
        if (::poll(&in, 1, 100) <= 0) continue;
        char line[256];
        if (!std::fgets(line, sizeof line, stdin) || std::strchr(line, '\n')) break;
    }
    std::fputc('\n', stderr);
    return !StopRequested().load();
}

struct Session {
    Session(const Options& options, fs::path where) : o(options), folder(std::move(where)) {}

    const Options& o;
    fs::path folder;
    std::shared_ptr<const std::vector<float>> noise;
    int rate = 0;
    insulation::Input input;
    std::wstring failure;            // the text a position or check ended with
    bool stopped = false;
    measure::SoundStreams streams;

    bool Save(const std::string& name, const std::vector<float>& samples, std::vector<reverb::Recording>& into)
    {
        const fs::path path = folder / name;
        std::string error;
        if (!tools::WriteMonoFloatWave(path, static_cast<std::uint32_t>(rate), samples, error)) {
            Say(L"tess-cli: %s に書き込めません", path.string().c_str());
            return false;
        }
        into.push_back(reverb::Recording{samples, static_cast<double>(rate), {}, name});
        return true;
    }

    // One position: played (or silent) and recorded; the channels saved under their names
    // (secondName empty: one channel). False when the position failed or was stopped.
    bool Record(const std::string& title, const measure::InsulationPlan& plan, const measure::InsulationStep& step,
                std::vector<reverb::Recording>& first, std::vector<reverb::Recording>* second)
    {
        if (!Proceed(o, title)) return !(stopped = true);
        const bool play = step.play;
        const std::string& firstName = step.firstName;
        const std::string& secondName = step.secondName;
        measure::SteadyOptions steady;
        steady.streams = o.streams;
        steady.streams.rate = rate;
        measure::InsulationStepChannels(plan, step, steady.streams);
        steady.seconds = o.seconds;
        if (play) steady.noise = noise;
        const measure::SteadyRecording r = measure::RecordSteady(streams, steady, StopRequested(),
                                                                 [&](const measure::SteadyProgress& p) {
            if (!Status().IsTerminal()) return;
            std::string line = title + "  " + (p.settling ? Text(L"準備中") : Text(L"残り %.1f 秒", p.secondsLeft)) +
                               "  " + Text(L"入力 %.1f dBFS", std::max(p.firstDbfs, -120.0));
            if (second && o.twoChannels) line += Text(L" / %.1f dBFS", std::max(p.secondDbfs, -120.0));
            Status().Show(line);
        });
        Status().Clear();
        if (r.end != measure::SteadyEnd::Recorded) {
            stopped = r.end == measure::SteadyEnd::Stopped;
            failure = measure::SteadyEndText(r);
            if (!r.detail.empty()) Error("%s", r.detail.c_str());
            return false;
        }
        if (!Save(firstName, r.first, first)) return false;
        if (second && o.twoChannels && !Save(secondName, r.second, *second)) return false;
        std::fprintf(stderr, "tess-cli: %s: %.1f dBFS\n", firstName.c_str(), measure::LevelDbfs(r.first.data(), r.first.size()));
        if (second && o.twoChannels)
            std::fprintf(stderr, "tess-cli: %s: %.1f dBFS\n", secondName.c_str(),
                         measure::LevelDbfs(r.second.data(), r.second.size()));
        return true;
    }
};

int Stopped()
{
    return StopExitStatus() ? StopExitStatus() : 128 + SIGINT;
}

} // namespace

int RunInsulationMeasure(Args args)
{
    Options o;
    const snd::MeasureDevices kept = KeptMeasureDevices();
    o.streams.outputDevice = kept.outputDevice;
    o.streams.outputChannels = kept.outputChannels;
    o.streams.inputDevice = kept.inputDevice;
    o.streams.inputChannel = kept.inputChannel;
    Parse(args, o);
    const bool impact = o.analysis.kind == insulation::Kind::Impact;
    CMain main;
    main.PrepareFolders();
    if (!main.CheckSourceFiles()) return kExitFailure;

    // The session's own folder: "insulation-<date>-<time>" in the working folder ("-2" ... after
    // it when a session of the same second has that name), or --out. A folder that holds a
    // measurement already is left as it is: recordings of two sessions under one name would be
    // analysed together.
    fs::path folder = o.out;
    std::error_code error;
    if (folder.empty()) {
        const std::optional<fs::path> fresh = measure::CreateSessionFolder(".", "insulation-");
        if (!fresh) {
            Error("%s", Text(L"録音用のフォルダを作成できません: %s", std::strerror(errno)).c_str());
            return kExitFailure;
        }
        folder = fresh->lexically_normal();
    }
    for (const char* file : {"source-1.wav", "receive-1.wav", "background-1.wav", "insulation.json"}) {
        if (fs::exists(folder / file, error)) {
            Say(L"tess-cli: %s にはすでに測定の録音があります: 別のフォルダーを指定してください", folder.string().c_str());
            return kExitFailure;
        }
    }
    Session s{o, folder};
    fs::create_directories(s.folder / "t2", error);
    if (error) {
        Say(L"tess-cli: %s に書き込めません", s.folder.string().c_str());
        return kExitFailure;
    }
    o.analysis.calibration = measure::LoadCalibration(
        fs::path(sys::WideToUtf8(main.m_strAppFolder.Str())) / measure::kCalibrationFileName, o.streams.inputDevice);

    // The steady noise: the whole pink noise (All Pass), or the bands asked for.
    const bands::Band firstBand{o.bands.fraction, *o.bands.first}, lastBand{o.bands.fraction, *o.bands.last};
    const engine::BandSelection steady =
        !o.bands.given ? engine::BandSelection::AllPass()
        : o.bands.fraction == 1 ? engine::BandSelection::Octaves(engine::BandIndex(firstBand), engine::BandIndex(lastBand))
                                : engine::BandSelection::Thirds(engine::BandIndex(firstBand), engine::BandIndex(lastBand));
    {
        const std::optional<std::string> path = MakeMeasureNoise(main, steady, o.levelDb, "pink");
        auto samples = std::make_shared<std::vector<float>>();
        if (!path || !measure::ReadNoise(*path, *samples, s.rate)) {
            if (StopRequested().load()) return Stopped();
            Say(L"tess-cli: 測定用のノイズを用意できません");
            return kExitFailure;
        }
        s.noise = samples;
    }

    // The positions and the background, in the order every front end takes them.
    measure::InsulationPlan plan;
    plan.impact = impact;
    plan.positions = o.positions;
    plan.sourceChannel = o.sourceChannel;
    plan.receiveChannel = o.receiveChannel;
    plan.volumeM3 = o.analysis.volumeM3;
    plan.fraction = o.bands.fraction;
    plan.first = o.bands.first;
    plan.last = o.bands.last;
    bool ok = true;
    for (const measure::InsulationStep& step : measure::InsulationSteps(plan)) {
        const std::string title = sys::WideToUtf8(measure::InsulationStepText(step, impact));
        const measure::InsulationStepLists lists = measure::InsulationStepInput(s.input, step);
        if (!(ok = s.Record(title, plan, step, *lists.first, lists.second))) break;
    }
    if (!ok) {
        if (!s.failure.empty()) Error("%s", sys::WideToUtf8(s.failure).c_str());
        Say(L"tess-cli: 録音: %s", s.folder.string().c_str());
        return s.stopped || StopRequested().load() ? Stopped() : kExitFailure;
    }
    if (const std::vector<std::string> weak = insulation::WeakBands(s.input, o.analysis); !weak.empty()) {
        std::string list;
        for (const std::string& band : weak) list += (list.empty() ? "" : ", ") + band;
        Say(impact ? L"tess-cli: タッピングマシンの音が暗騒音より 6 dB 以上大きくない帯域が大半です: %s Hz"
                   : L"tess-cli: 音源が弱すぎます: 受音室で暗騒音より 6 dB 以上大きくない帯域が大半です: %s Hz。--level を上げるか、スピーカーを近づけてください",
            list.c_str());
        Say(L"tess-cli: 録音: %s", s.folder.string().c_str());
        return kExitFailure;
    }

    // T2: the reverberation measurement on the receiving room's microphone, its files in t2/.
    if (!Proceed(o, Text(L"受音室の残響時間 (T2) を測ります: スピーカーを受音室に置いてください"))) return Stopped();
    measure::Settings rt;
    std::vector<std::pair<engine::BandSelection, measure::BandId>> bands;
    for (int e = *o.bands.first; e <= *o.bands.last; ++e) {
        const bands::Band band{o.bands.fraction, e};
        const int index = engine::BandIndex(band);
        bands.push_back({o.bands.fraction == 1 ? engine::BandSelection::Octaves(index, index)
                                               : engine::BandSelection::Thirds(index, index),
                         measure::BandId(band)});
        rt.bands.push_back(bands.back().second);
    }
    rt.outputDevice = o.streams.outputDevice;
    rt.outputChannels = o.streams.outputChannels;
    rt.inputDevice = o.streams.inputDevice;
    rt.inputChannel = o.streams.inputChannel;
    rt.decays = o.decays;
    rt.outFolder = s.folder / "t2";
    rt.program = kTool;
    rt.levelDb = o.levelDb;
    measure::Measurement run(rt);
    MeasureProgressLine line;
    std::atomic<bool> runEnded{false};
    std::thread stopWatch([&] {
        while (!runEnded.load()) {
            if (StopRequested().load()) {
                run.Stop();
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    });
    const measure::Report report = run.Run(
        [&](const measure::BandId& id) -> std::optional<std::string> {
            for (const auto& [selection, b] : bands)
                if (b.band == id.band) return MakeMeasureNoise(main, selection, o.levelDb, id.label);
            return std::nullopt;
        },
        [&](const measure::Progress& p) { line.Show(p); });
    runEnded = true;
    stopWatch.join();
    Status().Clear();
    for (const measure::BandOutcome& b : report.bands)
        if (const std::wstring text = measure::OutcomeText(b); !text.empty()) Error("%s", sys::WideToUtf8(text).c_str());
    if (report.end != measure::RunEnd::Done) {
        Error("%s", sys::WideToUtf8(measure::RunEndText(report)).c_str());
        if (!report.detail.empty()) Error("%s", report.detail.c_str());
        Say(L"tess-cli: 録音: %s", s.folder.string().c_str());
        return report.end == measure::RunEnd::Stopped || StopRequested().load() ? Stopped() : kExitFailure;
    }

    // T2 read from t2/results.json as insulation analyze reads it, so that analyze on the session's
    // files gives this very result.
    const std::string t2File = (s.folder / "t2" / "results.json").string();
    std::optional<insulation::T2Table> t2 = ReadT2File(t2File);
    if (!t2) return kExitFailure;
    s.input.t2 = std::move(*t2);
    const insulation::Outcome outcome = insulation::Analyze(s.input, o.analysis);
    if (!outcome.result) {
        Error("%s", sys::WideToUtf8(insulation::ErrorText(*outcome.error, outcome.detail)).c_str());
        Say(L"tess-cli: 録音: %s", s.folder.string().c_str());
        return kExitFailure;
    }
    if (!sys::WriteWholeFile((s.folder / "insulation.json").string(), insulation::FormatJson(*outcome.result))) {
        Say(L"tess-cli: %s に書き込めません", (s.folder / "insulation.json").string().c_str());
        return kExitFailure;
    }
    const int status = WriteInsulationResult(*outcome.result, o.targets, o.png, o.pdf, t2File);
    Say(L"tess-cli: 録音と結果: %s", s.folder.string().c_str());
    return status;
}

} // namespace cli
