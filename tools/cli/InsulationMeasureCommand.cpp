// tess-cli insulation measure: the sound insulation between two rooms measured, position by
// position: the source room's loudspeaker plays the program's pink noise without a break while
// each position is recorded (the source room L1, the receiving room L2, or both at once on two
// input channels; a receiving room under 25 m3 measured below 100 Hz adds each room's corners,
// measure::InsulationSteps), then the receiving room's background with the source silent, then T2 by the
// reverberation measurement on the receiving room's microphone. Every recording is kept in the
// session folder under the names `insulation analyze` takes again, and the result comes from the
// same library and the same writers as that command's. With --shaped a first pass with the pink
// noise (the first position of each room and the background, in first-pass/) comes first, and
// every position then plays the noise shaped from it (insulation::ShapingGains).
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
#include "program/engine/Selection.h"
#include "platform/sys/AtomicFile.h"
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
    bool shaped = false;
    fs::path firstPass;     // --first-pass: the first pass of an earlier session, recorded no more
    bool resume = false;            // --continue: the set-up and recordings of --out's session
    bool positionsGiven = false;
    std::string setupOption;        // the first option given that sets the set-up up
};

void Parse(Args args, Options& o)
{
    CMain defaults;
    o.levelDb = defaults.m_nLevelDb;
    o.bands.fraction = 3;
    bool inputChannelGiven = false;
    OptionReader reader(args);
    // What sets the measurement up, as the session's set-up keeps it (--continue takes that one).
    const auto setsUp = [&] {
        for (const char* name : {"--input-channel", "--source-channel", "--receive-channel", "--seconds", "--decays",
                                 "--level", "--volume", "--area", "--impact", "--thirds", "--octaves", "--shaped",
                                 "--first-pass"})
            if (reader.Is(name) && o.setupOption.empty()) o.setupOption = name;
    };
    while (reader.Next()) {
        setsUp();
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
            o.positionsGiven = true;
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
        } else if (reader.Is("--continue")) {
            o.resume = true;
        } else if (reader.Is("--impact")) {
            o.analysis.kind = insulation::Kind::Impact;
        } else if (reader.Is("--shaped")) {
            o.shaped = true;
        } else if (reader.Is("--first-pass")) {
            o.firstPass = std::string(reader.Value());
            if (o.firstPass.empty()) reader.BadValue();
            o.shaped = true;
        } else {
            reader.Unknown();
        }
    }
    if (o.resume) {
        if (o.out.empty()) Refuse(L"tess-cli: --continue には続ける測定のフォルダーを --out で指定してください");
        if (!o.setupOption.empty())
            Refuse(L"tess-cli: --continue では測定の設定はフォルダーに残した設定のままです: %s は指定できません",
                   o.setupOption.c_str());
        return;   // the rest of the set-up is the session's (TakeKeptSetup)
    }
    const bool impact = o.analysis.kind == insulation::Kind::Impact;
    if ((o.sourceChannel != 0 || o.receiveChannel != 0) && inputChannelGiven)
        Refuse(L"tess-cli: --input-channel と --source-channel/--receive-channel は一緒に指定できません");
    if (impact && o.shaped) Refuse(L"tess-cli: --impact ではスピーカーを鳴らさないので --shaped は使えません");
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

// The run of bands measured, as the engine selects it.
engine::BandSelection RunSelection(const Options& o)
{
    const int first = engine::BandIndex(bands::Band{o.bands.fraction, *o.bands.first});
    const int last = engine::BandIndex(bands::Band{o.bands.fraction, *o.bands.last});
    return o.bands.fraction == 1 ? engine::BandSelection::Octaves(first, last) : engine::BandSelection::Thirds(first, last);
}

// The set-up the options give, as the session keeps it.
measure::InsulationSetup SetupOf(const Options& o)
{
    measure::InsulationSetup s;
    s.plan.impact = o.analysis.kind == insulation::Kind::Impact;
    s.plan.positions = o.positions;
    s.plan.sourceChannel = o.sourceChannel;
    s.plan.receiveChannel = o.receiveChannel;
    s.plan.shaped = o.shaped;
    s.seconds = o.seconds;
    s.fraction = o.bands.fraction;
    s.first = *o.bands.first;
    s.last = *o.bands.last;
    s.levelDb = o.levelDb;
    s.allPass = !o.bands.given;
    s.decays = o.decays;
    s.volumeM3 = o.analysis.volumeM3;
    s.areaM2 = o.analysis.areaM2;
    return s;
}

// A continued session's options from its kept set-up: more positions where --positions asks.
void TakeKeptSetup(const measure::InsulationSetup& kept, Options& o)
{
    o.analysis.kind = kept.plan.impact ? insulation::Kind::Impact : insulation::Kind::Airborne;
    o.positions = o.positionsGiven ? std::max(o.positions, kept.plan.positions) : kept.plan.positions;
    o.sourceChannel = kept.plan.sourceChannel;
    o.receiveChannel = kept.plan.receiveChannel;
    o.twoChannels = o.sourceChannel != 0 && o.receiveChannel != 0;
    if (o.receiveChannel != 0) o.streams.inputChannel = o.receiveChannel;
    o.shaped = kept.plan.shaped;
    o.seconds = kept.seconds;
    o.bands.given = !kept.allPass;
    o.bands.fraction = kept.fraction;
    o.bands.first = kept.first;
    o.bands.last = kept.last;
    o.levelDb = kept.levelDb;
    o.decays = kept.decays;
    o.analysis.volumeM3 = kept.volumeM3;
    o.analysis.areaM2 = kept.areaM2;
    o.analysis.fraction = kept.fraction;
    o.analysis.first = kept.first;
    o.analysis.last = kept.last;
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
    insulation::Input firstPass;      // --shaped: the pink first pass
    std::optional<insulation::SourceShaping> shaping;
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

// --shaped, once the first pass is recorded: the gains from it said on stderr and kept in the
// session's folder (shaping.json), and the noise shaped by them made on the engine's road, which
// the positions then play. False, said, when that cannot be had.
bool ShapeFromFirstPass(Session& s, CMain& main, int levelDb)
{
    const insulation::ShapingOutcome shaped = insulation::ShapeSource(s.firstPass, s.o.analysis);
    if (!shaped.shaping) {
        Error("%s", sys::WideToUtf8(insulation::ErrorText(*shaped.error, shaped.detail)).c_str());
        return false;
    }
    const insulation::SourceShaping& shaping = *shaped.shaping;
    Status().Clear();
    Say(L"tess-cli: 下測定から音源を整形します (帯域ごとの利得 dB、いちばん大きい利得が 0 dB):");
    std::fprintf(stderr, "%s", insulation::FormatShapingTable(shaping).c_str());
    std::vector<double> l1;
    for (const insulation::ShapingBand& b : shaping.bands) l1.push_back(b.l1Db);
    const double step = insulation::ShapedStepDb(shaping.fraction, l1, shaping.Gains());
    if (step > insulation::kNeighbourThirdsDb)
        Say(L"tess-cli: 整形しても音源室のスペクトルは隣り合う 1/3 オクターブで %.1f dB 違います (6 dB まで)", step);
    const fs::path kept = s.folder / "shaping.json";
    if (!sys::WriteWholeFile(kept.string(), insulation::FormatShapingJson(shaping))) {
        Say(L"tess-cli: %s に書き込めません", kept.string().c_str());
        return false;
    }
    const engine::BandGains gains =
        engine::BandGains::Rounded(shaping.fraction, shaping.bands.front().exponent, shaping.Gains());
    const std::optional<std::string> path = MakeMeasureNoise(main, gains.Bands(), levelDb, "shaped", gains);
    auto samples = std::make_shared<std::vector<float>>();
    int rate = 0;
    if (!path || !measure::ReadNoise(*path, *samples, rate) || rate != s.rate) {
        if (!StopRequested().load()) Say(L"tess-cli: 測定用のノイズを用意できません");
        return false;
    }
    s.noise = samples;
    s.shaping = shaping;
    return true;
}

int Stopped()
{
    return StopExitStatus() ? StopExitStatus() : 128 + SIGINT;
}

// T2 measured: the reverberation measurement in the session's bands on the receiving room's
// microphone, its files in t2/. nullopt after saying why not (s.stopped: a stop).
std::optional<insulation::T2Table> MeasureT2(CMain& main, const Options& o, Session& s)
{
    if (!Proceed(o, Text(L"受音室の残響時間 (T2) を測ります: スピーカーを受音室に置いてください"))) {
        s.stopped = true;
        return std::nullopt;
    }
    measure::Settings rt;
    const auto bands = MeasureBands(RunSelection(o));
    for (const auto& band : bands) rt.bands.push_back(band.second);
    rt.outputDevice = o.streams.outputDevice;
    rt.outputChannels = o.streams.outputChannels;
    rt.inputDevice = o.streams.inputDevice;
    rt.inputChannel = o.streams.inputChannel;
    rt.decays = o.decays;
    rt.outFolder = s.folder / "t2";
    rt.program = kTool;
    rt.levelDb = o.levelDb;
    measure::Measurement run(rt);
    const measure::Report report = RunMeasurement(run, main, bands, o.levelDb);
    for (const measure::BandOutcome& b : report.bands)
        if (const std::wstring text = measure::OutcomeText(b); !text.empty()) Error("%s", sys::WideToUtf8(text).c_str());
    if (report.end != measure::RunEnd::Done) {
        Error("%s", sys::WideToUtf8(measure::RunEndText(report)).c_str());
        if (!report.detail.empty()) Error("%s", report.detail.c_str());
        Say(L"tess-cli: 録音: %s", s.folder.string().c_str());
        s.stopped = report.end == measure::RunEnd::Stopped;
        return std::nullopt;
    }

    // T2 read from t2/results.json as insulation analyze reads it, so that analyze on the session's
    // files gives this very result.
    return ReadT2File((s.folder / "t2" / "results.json").string());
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
    if (o.resume) {
        // The session's own set-up, and every position it holds already kept as it is.
        const std::optional<measure::InsulationSetup> kept = measure::ReadInsulationSetup(folder / measure::kInsulationSetupFileName);
        if (!kept) {
            Say(L"tess-cli: %s には続けられる遮音測定がありません (設定 %s がないか壊れています)", folder.string().c_str(),
                measure::kInsulationSetupFileName);
            return kExitFailure;
        }
        TakeKeptSetup(*kept, o);
    } else {
        for (const char* file : {"source-1.wav", "receive-1.wav", "background-1.wav", "insulation.json", "shaping.json",
                                 measure::kFirstPassFolder, measure::kInsulationSetupFileName}) {
            if (fs::exists(folder / file, error)) {
                Say(L"tess-cli: %s にはすでに測定の録音があります: 別のフォルダーを指定してください", folder.string().c_str());
                Say(L"tess-cli: その測定を続けるには --continue を付けてください");
                return kExitFailure;
            }
        }
    }
    const bool impact = o.analysis.kind == insulation::Kind::Impact;
    Session s{o, folder};
    fs::create_directories(s.folder / "t2", error);
    if (!error && o.shaped) fs::create_directories(s.folder / measure::kFirstPassFolder, error);
    // An earlier session's first pass is copied into this one's, which is then the session's own,
    // as if recorded here: the same gains, the same noise, and a session that holds all it needs.
    for (const char* name : {"source-1.wav", "receive-1.wav", "background-1.wav"})
        if (!error && !o.firstPass.empty())
            fs::copy_file(o.firstPass / name, s.folder / measure::kFirstPassFolder / name, error);
    if (error || !measure::WriteInsulationSetup(s.folder / measure::kInsulationSetupFileName, SetupOf(o))) {
        Say(L"tess-cli: %s に書き込めません", s.folder.string().c_str());
        if (error) Error("%s", error.message().c_str());
        return kExitFailure;
    }
    o.analysis.calibration = measure::LoadCalibration(
        fs::path(sys::WideToUtf8(main.m_strAppFolder.Str())) / measure::kCalibrationFileName, o.streams.inputDevice);

    // The steady noise: the whole pink noise (All Pass), or the bands asked for.
    const engine::BandSelection steady = o.bands.given ? RunSelection(o) : engine::BandSelection::AllPass();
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
    plan.shaped = o.shaped;
    plan.volumeM3 = o.analysis.volumeM3;
    plan.fraction = o.bands.fraction;
    plan.first = o.bands.first;
    plan.last = o.bands.last;
    bool ok = true;
    for (const measure::InsulationStep& step : measure::InsulationSteps(plan)) {
        if (o.shaped && !step.firstPass && !s.shaping && !(ok = ShapeFromFirstPass(s, main, o.levelDb))) break;
        const measure::InsulationStepLists lists = measure::InsulationStepInput(step.firstPass ? s.firstPass : s.input, step);
        // A continued session's positions kept already (and a first pass taken from an earlier
        // session) are taken as they are.
        std::string damaged;
        std::optional<measure::KeptStep> kept;
        if (o.resume || step.firstPass) kept = measure::ReadKeptStep(s.folder, step, s.rate, &damaged);
        if (kept) {
            lists.first->push_back(reverb::Recording{std::move(kept->first), static_cast<double>(s.rate), {}, step.firstName});
            if (lists.second)
                lists.second->push_back(reverb::Recording{std::move(kept->second), static_cast<double>(s.rate), {}, step.secondName});
            Say(L"tess-cli: %s: 録音済みのものを使います", step.firstName.c_str());
            continue;
        }
        if (!damaged.empty()) {
            Say(L"tess-cli: %s は %d Hz の float 形式の録音ではありません: 残したまま終わります", (s.folder / damaged).string().c_str(), s.rate);
            return kExitFailure;
        }
        const std::string title = sys::WideToUtf8(measure::InsulationStepText(step, impact));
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

    // T2: the reverberation measurement on the receiving room's microphone, its files in t2/; a
    // continued session's T2 where it was measured whole. One that was stopped is moved aside,
    // kept, and measured again.
    const std::string t2File = (s.folder / "t2" / "results.json").string();
    std::optional<insulation::T2Table> t2;
    if (o.resume && fs::exists(t2File, error)) t2 = ReadT2File(t2File);
    if (o.resume && !t2 && measure::HoldsMeasurement(s.folder / "t2")) {
        fs::path aside = s.folder / "t2.stopped";
        for (int n = 2; fs::exists(aside, error); ++n) aside = s.folder / ("t2.stopped-" + std::to_string(n));
        fs::rename(s.folder / "t2", aside, error);
        fs::create_directories(s.folder / "t2", error);
        if (error) {
            Say(L"tess-cli: %s に書き込めません", (s.folder / "t2").string().c_str());
            return kExitFailure;
        }
    }
    if (!t2) t2 = MeasureT2(main, o, s);
    if (!t2) return s.stopped || StopRequested().load() ? Stopped() : kExitFailure;
    s.input.t2 = std::move(*t2);
    insulation::Outcome outcome = insulation::Analyze(s.input, o.analysis);
    if (!outcome.result) {
        Error("%s", sys::WideToUtf8(insulation::ErrorText(*outcome.error, outcome.detail)).c_str());
        Say(L"tess-cli: 録音: %s", s.folder.string().c_str());
        return kExitFailure;
    }
    outcome.result->shaping = s.shaping;
    if (!sys::WriteWholeFile((s.folder / "insulation.json").string(), insulation::FormatJson(*outcome.result))) {
        Say(L"tess-cli: %s に書き込めません", (s.folder / "insulation.json").string().c_str());
        return kExitFailure;
    }
    const int status = WriteInsulationResult(*outcome.result, o.targets, o.png, o.pdf, t2File);
    Say(L"tess-cli: 録音と結果: %s", s.folder.string().c_str());
    return status;
}

} // namespace cli
