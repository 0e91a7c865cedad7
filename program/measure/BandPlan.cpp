#include "program/measure/BandPlan.h"

#include "program/measure/Measurement.h"

#include <algorithm>
#include <cmath>

namespace measure {

double OnSecondsFor(double t)
{
    return std::ceil(std::max(1.0, t) * 10.0 - 1e-9) / 10.0;
}

double OffSecondsFor(double t)
{
    return std::ceil((2.0 * t + PlanTimes::kBackgroundSeconds) * 10.0 - 1e-9) / 10.0;
}

BandPlan::BandPlan(int rate, std::size_t noiseFrames, int decays, std::optional<double> onSeconds,
                   std::optional<double> offSeconds, std::uint64_t seed)
    : m_rate(rate), m_noiseFrames(noiseFrames), m_decays(decays), m_on(onSeconds.value_or(0)),
      m_off(offSeconds.value_or(0)), m_probe(!onSeconds || !offSeconds), m_random(seed)
{
}

std::uint64_t BandPlan::Frames(double seconds) const
{
    return static_cast<std::uint64_t>(std::llround(seconds * m_rate));
}

BandPlan::Action BandPlan::BurstOf(double seconds, int decay)
{
    Action a;
    a.kind = Action::Kind::Burst;
    a.phase = Phase::On;
    a.decay = decay;
    a.frames = Frames(seconds);
    // A stretch of the file that does not wrap when the file is long enough.
    const std::size_t last = m_noiseFrames > a.frames ? m_noiseFrames - static_cast<std::size_t>(a.frames)
                                                      : m_noiseFrames - 1;
    a.offset = std::uniform_int_distribution<std::size_t>(0, last)(m_random);
    return a;
}

void BandPlan::SetDecayTime(double t)
{
    m_on = OnSecondsFor(t);
    m_off = OffSecondsFor(t);
}

BandPlan::Action BandPlan::Next(std::uint64_t now)
{
    Action a;
    switch (m_step) {
    case Step::Start:
        m_step = m_probe ? Step::ProbeBurst : Step::Cycle;
        a.kind = Action::Kind::Wait;
        a.phase = Phase::Preparing;
        a.until = now + Frames(PlanTimes::kLeadInSeconds);
        return a;
    case Step::ProbeBurst:
        m_step = Step::ProbeSettle;
        return BurstOf(PlanTimes::kProbeOnSeconds, 0);
    case Step::ProbeSettle:
        m_step = Step::ProbeBackground;
        a.kind = Action::Kind::Settle;
        a.phase = Phase::Off;
        a.from = now + Frames(PlanTimes::kSettleAfterSeconds);
        a.until = now + Frames(PlanTimes::kProbeOffLimitSeconds);
        return a;
    case Step::ProbeBackground:
        m_step = Step::ProbeAnalysed;
        a.kind = Action::Kind::Wait;
        a.phase = Phase::Off;
        a.until = now + Frames(PlanTimes::kBackgroundSeconds);
        return a;
    case Step::ProbeAnalysed:
        m_step = Step::Cycle;
        a.kind = Action::Kind::AnalyseFirst;
        a.phase = Phase::Analysing;
        return a;
    case Step::Cycle:
        if (m_decay == m_decays) {
            m_step = Step::Done;
            a.kind = Action::Kind::Analyse;
            a.phase = Phase::Analysing;
            a.decay = m_decays;
            return a;
        }
        ++m_decay;
        m_step = Step::CycleOff;
        return BurstOf(m_on, m_decay);
    case Step::CycleOff:
        m_step = Step::Cycle;
        a.kind = Action::Kind::Wait;
        a.phase = Phase::Off;
        a.decay = m_decay;
        a.until = now + Frames(m_off);
        return a;
    case Step::Done: break;
    }
    a.kind = Action::Kind::Analyse;
    a.phase = Phase::Analysing;
    a.decay = m_decays;
    return a;
}

} // namespace measure
