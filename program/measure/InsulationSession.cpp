#include "program/measure/InsulationSession.h"

#include "platform/i18n/Translate.h"

#include <cwchar>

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
    const int corners = plan.Corners() ? kCornerPositions : 0;
    if (plan.TwoChannels() && !plan.impact) {
        for (int i = 1; i <= n; ++i)
            steps.push_back({InsulationRoom::Both, i, n, true, FileName("source", i), FileName("receive", i)});
        for (int i = 1; i <= corners; ++i)
            steps.push_back({InsulationRoom::Both, i, corners, true, FileName("source-corner", i), FileName("receive-corner", i), true});
    } else {
        for (int i = 1; !plan.impact && i <= n; ++i)
            steps.push_back({InsulationRoom::Source, i, n, true, FileName("source", i), ""});
        for (int i = 1; !plan.impact && i <= corners; ++i)
            steps.push_back({InsulationRoom::Source, i, corners, true, FileName("source-corner", i), "", true});
        for (int i = 1; i <= n; ++i)
            steps.push_back({InsulationRoom::Receive, i, n, !plan.impact, FileName("receive", i), ""});
        for (int i = 1; i <= corners; ++i)
            steps.push_back({InsulationRoom::Receive, i, corners, !plan.impact, FileName("receive-corner", i), "", true});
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

} // namespace measure
