#include "program/measure/InsulationSession.h"

#include "platform/i18n/Translate.h"
#include "platform/sys/AtomicFile.h"
#include "sound/OutputDevice.h"
#include "wavio/FloatWaveFile.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <map>

namespace measure {

namespace {

std::string FileName(const char* room, int i) { return std::string(room) + "-" + std::to_string(i) + ".wav"; }

std::wstring Formatted(const wchar_t* original, int i, int n)
{
    wchar_t buffer[512];
    std::swprintf(buffer, 512, i18n::Tr(original).c_str(), i, n);
    return buffer;
}

} // namespace

bool InsulationPlan::Corners() const
{
    insulation::Options options;
    options.volumeM3 = volumeM3;
    options.fraction = fraction;
    options.first = first;
    options.last = last;
    return insulation::NeedsCorners(options);
}

std::vector<InsulationStep> InsulationSteps(const InsulationPlan& plan)
{
    std::vector<InsulationStep> steps;
    const int n = plan.positions;
    if (plan.shaped && !plan.impact) {
        const std::string folder = std::string(kFirstPassFolder) + "/";
        if (plan.TwoChannels()) {
            steps.push_back({InsulationRoom::Both, 1, n, true, folder + FileName("source", 1), folder + FileName("receive", 1), true});
        } else {
            steps.push_back({InsulationRoom::Source, 1, n, true, folder + FileName("source", 1), "", true});
            steps.push_back({InsulationRoom::Receive, 1, n, true, folder + FileName("receive", 1), "", true});
        }
        steps.push_back({InsulationRoom::Background, 1, 1, false, folder + FileName("background", 1), "", true});
    }
    const int corners = plan.Corners() ? kCornerPositions : 0;
    if (plan.TwoChannels() && !plan.impact) {
        for (int i = 1; i <= n; ++i)
            steps.push_back({InsulationRoom::Both, i, n, true, FileName("source", i), FileName("receive", i)});
        for (int i = 1; i <= corners; ++i)
            steps.push_back({InsulationRoom::Both, i, corners, true, FileName("source-corner", i), FileName("receive-corner", i), false, true});
    } else {
        for (int i = 1; !plan.impact && i <= n; ++i)
            steps.push_back({InsulationRoom::Source, i, n, true, FileName("source", i), ""});
        for (int i = 1; !plan.impact && i <= corners; ++i)
            steps.push_back({InsulationRoom::Source, i, corners, true, FileName("source-corner", i), "", false, true});
        for (int i = 1; i <= n; ++i)
            steps.push_back({InsulationRoom::Receive, i, n, !plan.impact, FileName("receive", i), ""});
        for (int i = 1; i <= corners; ++i)
            steps.push_back({InsulationRoom::Receive, i, corners, !plan.impact, FileName("receive-corner", i), "", false, true});
    }
    steps.push_back({InsulationRoom::Background, 1, 1, false, FileName("background", 1), ""});
    return steps;
}

InsulationStepLists InsulationStepInput(insulation::Input& input, const InsulationStep& step)
{
    switch (step.room) {
    case InsulationRoom::Both:
        return step.corner ? InsulationStepLists{&input.sourceCorners, &input.receiveCorners}
                           : InsulationStepLists{&input.source, &input.receive};
    case InsulationRoom::Source: return {step.corner ? &input.sourceCorners : &input.source, nullptr};
    case InsulationRoom::Receive: return {step.corner ? &input.receiveCorners : &input.receive, nullptr};
    case InsulationRoom::Background: return {&input.background, nullptr};
    }
    return {};
}

std::wstring InsulationStepText(const InsulationStep& step, bool impact)
{
    if (step.firstPass) {
        InsulationStep plain = step;
        plain.firstPass = false;
        return i18n::Tr(L"音源の整形のための下測定 (ピンクノイズ): ") + InsulationStepText(plain, impact);
    }
    if (step.corner) {
        // The first two corners at the floor, the others at the ceiling.
        const bool floor = step.position <= 2;
        switch (step.room) {
        case InsulationRoom::Both:
            return Formatted(floor ? L"部屋の隅 %d/%d: 音源室と受音室の床の隅にマイクを置いてください"
                                   : L"部屋の隅 %d/%d: 音源室と受音室の天井の隅にマイクを置いてください",
                             step.position, step.of);
        case InsulationRoom::Source:
            return Formatted(floor ? L"部屋の隅 %d/%d: 音源室の床の隅にマイクを置いてください"
                                   : L"部屋の隅 %d/%d: 音源室の天井の隅にマイクを置いてください",
                             step.position, step.of);
        case InsulationRoom::Receive:
            if (impact)
                return Formatted(floor ? L"部屋の隅 %d/%d: タッピングマシンを動かし、受音室の床の隅にマイクを置いてください"
                                       : L"部屋の隅 %d/%d: タッピングマシンを動かし、受音室の天井の隅にマイクを置いてください",
                                 step.position, step.of);
            return Formatted(floor ? L"部屋の隅 %d/%d: 受音室の床の隅にマイクを置いてください"
                                   : L"部屋の隅 %d/%d: 受音室の天井の隅にマイクを置いてください",
                             step.position, step.of);
        case InsulationRoom::Background: break;
        }
    }
    switch (step.room) {
    case InsulationRoom::Both: return Formatted(L"測定点 %d/%d: 音源室と受音室", step.position, step.of);
    case InsulationRoom::Source: return Formatted(L"音源室の測定点 %d/%d にマイクを置いてください", step.position, step.of);
    case InsulationRoom::Receive:
        return impact ? Formatted(L"タッピングマシンを動かし、受音室の測定点 %d/%d にマイクを置いてください", step.position, step.of)
                      : Formatted(L"受音室の測定点 %d/%d にマイクを置いてください", step.position, step.of);
    case InsulationRoom::Background:
        return impact ? i18n::Tr(L"タッピングマシンを止めてください: 受音室の暗騒音を録音します")
                      : i18n::Tr(L"音源を止めて受音室の暗騒音を録音します");
    }
    return {};
}

void InsulationStepChannels(const InsulationPlan& plan, const InsulationStep& step, StreamOptions& streams)
{
    streams.secondInputChannel = 0;
    if (step.room == InsulationRoom::Both) {
        streams.inputChannel = plan.sourceChannel;
        streams.secondInputChannel = plan.receiveChannel;
    } else if (plan.receiveChannel != 0) {
        streams.inputChannel = step.room == InsulationRoom::Source && plan.sourceChannel != 0 ? plan.sourceChannel
                                                                                             : plan.receiveChannel;
    }
}

namespace {

// The set-up's keys, one a line. A set-up file is a few hundred bytes; more lines are no set-up.
constexpr std::size_t kSetupLines = 32;

std::optional<double> Number(const std::map<std::string, std::string>& values, const char* key)
{
    const auto it = values.find(key);
    if (it == values.end() || it->second.empty()) return std::nullopt;
    char* end = nullptr;
    const double v = std::strtod(it->second.c_str(), &end);
    if (*end != '\0' || !std::isfinite(v)) return std::nullopt;
    return v;
}

std::optional<int> Whole(const std::map<std::string, std::string>& values, const char* key, int lo, int hi)
{
    const std::optional<double> v = Number(values, key);
    if (!v || *v != std::floor(*v) || *v < lo || *v > hi) return std::nullopt;
    return static_cast<int>(*v);
}

} // namespace

bool WriteInsulationSetup(const std::filesystem::path& file, const InsulationSetup& setup)
{
    const auto number = [](double v) {
        char text[64];
        std::snprintf(text, sizeof text, "%.17g", v);
        return std::string(text);
    };
    std::string text;
    text += std::string("kind=") + (setup.plan.impact ? "impact" : "airborne") + "\n";
    text += "positions=" + std::to_string(setup.plan.positions) + "\n";
    text += "source_channel=" + std::to_string(setup.plan.sourceChannel) + "\n";
    text += "receive_channel=" + std::to_string(setup.plan.receiveChannel) + "\n";
    text += "seconds=" + number(setup.seconds) + "\n";
    text += "fraction=" + std::to_string(setup.fraction) + "\n";
    text += "first=" + std::to_string(setup.first) + "\n";
    text += "last=" + std::to_string(setup.last) + "\n";
    text += "level_db=" + std::to_string(setup.levelDb) + "\n";
    text += std::string("noise=") + (setup.allPass ? "all" : "bands") + "\n";
    text += std::string("shaped=") + (setup.plan.shaped ? "yes" : "no") + "\n";
    text += "decays=" + std::to_string(setup.decays) + "\n";
    text += "volume_m3=" + (setup.volumeM3 ? number(*setup.volumeM3) : std::string()) + "\n";
    text += "area_m2=" + (setup.areaM2 ? number(*setup.areaM2) : std::string()) + "\n";
    return sys::WriteWholeFile(file.string(), text);
}

std::optional<InsulationSetup> ReadInsulationSetup(const std::filesystem::path& file)
{
    const std::optional<std::vector<std::string>> lines = snd::ReadChoiceLines(file, kSetupLines + 1);
    if (!lines || lines->size() > kSetupLines) return std::nullopt;
    std::map<std::string, std::string> values;
    for (const std::string& line : *lines) {
        if (line.empty()) continue;
        const std::size_t eq = line.find('=');
        if (eq == std::string::npos) return std::nullopt;
        values[line.substr(0, eq)] = line.substr(eq + 1);
    }
    InsulationSetup s;
    const auto kind = values.find("kind");
    if (kind == values.end() || (kind->second != "impact" && kind->second != "airborne")) return std::nullopt;
    const auto noise = values.find("noise");
    if (noise == values.end() || (noise->second != "all" && noise->second != "bands")) return std::nullopt;
    s.allPass = noise->second == "all";
    const auto shaped = values.find("shaped");
    if (shaped != values.end() && shaped->second != "yes" && shaped->second != "no") return std::nullopt;
    s.plan.shaped = shaped != values.end() && shaped->second == "yes";
    s.plan.impact = kind->second == "impact";
    const std::optional<int> positions = Whole(values, "positions", 1, 20), source = Whole(values, "source_channel", 0, 32),
                             receive = Whole(values, "receive_channel", 0, 32), fraction = Whole(values, "fraction", 1, 3),
                             first = Whole(values, "first", -20, 20), last = Whole(values, "last", -20, 20),
                             level = Whole(values, "level_db", -60, 0), decays = Whole(values, "decays", 1, 100);
    const std::optional<double> seconds = Number(values, "seconds");
    if (!positions || !source || !receive || !fraction || (*fraction != 1 && *fraction != 3) || !first || !last ||
        *first > *last || !level || !decays || !seconds || *seconds < 1 || *seconds > 300)
        return std::nullopt;
    s.plan.positions = *positions;
    s.plan.sourceChannel = *source;
    s.plan.receiveChannel = *receive;
    s.seconds = *seconds;
    s.fraction = *fraction;
    s.first = *first;
    s.last = *last;
    s.levelDb = *level;
    s.decays = *decays;
    for (const auto& [key, into] : {std::pair{"volume_m3", &s.volumeM3}, std::pair{"area_m2", &s.areaM2}}) {
        if (values.count(key) && values[key].empty()) continue;
        const std::optional<double> v = Number(values, key);
        if (values.count(key) && !(v && *v > 0)) return std::nullopt;
        *into = v;
    }
    // What decides the corners, as the plan takes it.
    s.plan.volumeM3 = s.volumeM3;
    s.plan.fraction = s.fraction;
    s.plan.first = s.first;
    s.plan.last = s.last;
    return s;
}

std::optional<KeptStep> ReadKeptStep(const std::filesystem::path& folder, const InsulationStep& step, int rate,
                                     std::string* problem)
{
    KeptStep kept;
    kept.rate = rate;
    for (const auto& [name, into] : {std::pair{&step.firstName, &kept.first}, std::pair{&step.secondName, &kept.second}}) {
        if (name->empty()) continue;
        std::error_code error;
        const std::filesystem::path path = folder / *name;
        if (!std::filesystem::exists(path, error)) return std::nullopt;
        wavio::MonoFloatWave wave;
        if (wavio::ReadMonoFloatWave(path.string(), wave) != wavio::FloatWaveReadResult::Ok ||
            (kept.rate != 0 && static_cast<int>(wave.sampleRate) != kept.rate)) {
            if (problem) *problem = *name;
            return std::nullopt;
        }
        kept.rate = static_cast<int>(wave.sampleRate);
        *into = std::move(wave.samples);
    }
    return kept;
}

} // namespace measure
