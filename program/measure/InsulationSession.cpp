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
    if (plan.TwoChannels() && !plan.impact) {
        for (int i = 1; i <= n; ++i)
            steps.push_back({InsulationRoom::Both, i, n, true, FileName("source", i), FileName("receive", i)});
    } else {
        for (int i = 1; !plan.impact && i <= n; ++i)
            steps.push_back({InsulationRoom::Source, i, n, true, FileName("source", i), ""});
        for (int i = 1; i <= n; ++i)
            steps.push_back({InsulationRoom::Receive, i, n, !plan.impact, FileName("receive", i), ""});
    }
    steps.push_back({InsulationRoom::Background, 1, 1, false, FileName("background", 1), ""});
    return steps;
}

std::wstring InsulationStepText(const InsulationStep& step, bool impact)
{
    if (step.firstPass) {
        InsulationStep plain = step;
        plain.firstPass = false;
        return i18n::Tr(L"音源の整形のための下測定 (ピンクノイズ): ") + InsulationStepText(plain, impact);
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
