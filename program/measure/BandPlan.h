// The schedule of one band, as a plan on the output's clock of frames: from where the band stands
// (the step it is at, the output frame it reached, the band's T once the first decay gave it) the
// next thing to do. No streams, no wall clock: the band run does what the plan says and tells it
// the frame it got to.
//
// The steps: a lead-in of silence (the background); unless ON and OFF are given, a first decay
// (ON kProbeOnSeconds, OFF until the level settles, then kBackgroundSeconds more) whose analysis
// gives T, and ON max(1 s, T), OFF 2 T + kBackgroundSeconds (tenths of a second, rounded up);
// then the counted cycles, each a burst at a random point of the noise and its OFF phase; then
// the analysis.
//
// Threading: an object belongs to one thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <random>

namespace measure {

enum class Phase;

struct PlanTimes {
    static constexpr double kLeadInSeconds = 0.5;     // silence before the first burst
    static constexpr double kProbeOnSeconds = 2.0;
    static constexpr double kBackgroundSeconds = 1.0;
    static constexpr double kSettleAfterSeconds = 1.0; // a first decay's OFF lasts at least this
    static constexpr double kProbeOffLimitSeconds = 12.0;
};

// ON and OFF for a band of decay time t (seconds).
double OnSecondsFor(double t);
double OffSecondsFor(double t);

class BandPlan {
public:
    struct Action {
        enum class Kind {
            Wait,          // until output frame `until`
            Burst,         // `frames` of the noise from `offset`; report back its switch-off frame
            Settle,        // until the level has settled near the background, from `from` at the
                           // earliest, at `until` at the latest
            AnalyseFirst,  // the first decay: report back its T (SetDecayTime), or end TooQuiet
            Analyse,       // the counted decays are played
        } kind = Kind::Wait;
        Phase phase{};
        int decay = 0;                // 0 the first decay, 1..decays the counted ones
        std::uint64_t until = 0, from = 0;
        std::size_t offset = 0;
        std::uint64_t frames = 0;
    };

    // rate of the noise and the streams; noiseFrames its length (> 0); onSeconds and offSeconds
    // both given or neither; seed of the bursts' starting points.
    BandPlan(int rate, std::size_t noiseFrames, int decays, std::optional<double> onSeconds,
             std::optional<double> offSeconds, std::uint64_t seed);

    // The next action, once the previous one ended at output frame `now` (for a Burst, its
    // switch-off frame). The first call starts the band at `now`.
    Action Next(std::uint64_t now);
    // The first decay's T; ON and OFF follow from it.
    void SetDecayTime(double t);

    double OnSeconds() const { return m_on; }
    double OffSeconds() const { return m_off; }

private:
    enum class Step { Start, ProbeBurst, ProbeSettle, ProbeBackground, ProbeAnalysed, Cycle, CycleOff, Done };
    Action BurstOf(double seconds, int decay);
    std::uint64_t Frames(double seconds) const;

    int m_rate;
    std::size_t m_noiseFrames;
    int m_decays;
    double m_on = 0, m_off = 0;
    bool m_probe;
    std::mt19937_64 m_random;
    Step m_step = Step::Start;
    int m_decay = 0;
};

} // namespace measure
