// One band of a measurement on open streams: its plan (BandPlan) carried out, the switch-offs
// found in the recording (Locate), the recording and its switch-offs saved, the decays analysed.
//
// The rules read time only as the streams' frames: a phase lasts so many output frames, an input
// that delivers nothing while the output plays on for kStallSeconds has stalled, an output that
// plays nothing while the input records on for as long has gone. Waiting is the streams' own
// (Streams::Wait).
//
// Threading: an object is used on Run()'s thread of the measurement; `stop` may be set from any.
#pragma once

#include "program/measure/BandPlan.h"
#include "program/measure/Measurement.h"
#include "program/measure/Streams.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace measure {

// The name of a band's files in the output folder: "octave-1k", "third-1.25k".
std::string FileStem(const BandId& id);

// The band's noise file: mono 32-bit float, as the road serves it. False when it is not.
bool ReadNoise(const std::string& path, std::vector<float>& samples, int& rate);

// A text file written whole or not at all.
bool WriteTextFile(const std::filesystem::path& path, const std::string& text);

// Where `played` begins in `recording`, searched from `from` over `lags` positions: the lag of
// the largest magnitude of their cross-correlation (a room's direct sound, or the strongest early
// path). nullopt when the recording does not reach that far.
std::optional<std::size_t> Locate(const std::vector<float>& recording, const std::vector<float>& played,
                                  std::size_t from, std::size_t lags);

class BandRun {
public:
    static constexpr double kStallSeconds = 2.0;
    // A band's noise is heard when it stands this far above the background: a silent input
    // channel, a muted or wrong device, stays within a few dB of it.
    static constexpr double kSignalAboveBackgroundDb = 10.0;
    // A decay this far above the background as its OFF phase ends has not reached it: the
    // background the analysis reads there is the decay's own tail.
    static constexpr double kUnfinishedDecayDb = 10.0;

    BandRun(const Settings& settings, int index, Streams& streams, const std::atomic<bool>& stop,
            const Measurement::ProgressCallback& progress);

    // Runs the band on open streams at `rate`, playing `samples`; `runEnd` is set when the run
    // must end after it (Stopped, DeviceLost, InputStalled).
    BandOutcome Run(std::shared_ptr<const std::vector<float>> samples, int rate, RunEnd& runEnd);

private:
    struct Played {
        std::uint64_t offFrame;
        std::size_t offset, frames;
    };

    void Report(Phase phase, int decay, double secondsLeft);
    double Level() const;
    // Reads what was recorded and checks the streams; false when the band must end (`m_failure`).
    bool Pump();
    bool WaitUntilFrame(std::uint64_t frame, Phase phase, int decay);
    std::optional<Played> PlayBurst(const BandPlan::Action& action);
    bool Settle(const BandPlan::Action& action, double backgroundDbfs);
    // The switch-off's sample in the recording.
    std::optional<std::size_t> OffInRecording(const Played& played);
    // Writes the recording from `from` on and its switch-offs; a file that cannot be written is
    // named in the outcome's `unsaved`. aborted: the band was cut short (stopped, a device gone,
    // clipped).
    void Save(const std::vector<double>& offs, std::size_t from, bool aborted);
    // Whether the input heard the noise at all: its loudest tenth of a second stands
    // kSignalAboveBackgroundDb above the background of the lead-in.
    bool HeardSignal(double backgroundDbfs) const;
    // The OFF the room needs (2 T + 1 s) when the decays are still kUnfinishedDecayDb above the
    // background as their OFF phases end; nullopt when they reach it. offs in seconds of the
    // recording.
    std::optional<double> NeededOff(const std::vector<double>& offs, double offSeconds, double backgroundDbfs) const;
    BandOutcome End(BandEnd end, const std::vector<double>& offs, std::size_t from, RunEnd& runEnd);

    const Settings& m_settings;
    Streams& m_streams;
    const std::atomic<bool>& m_stop;
    const Measurement::ProgressCallback& m_progress;
    BandOutcome m_outcome;
    Progress m_p;
    std::shared_ptr<const std::vector<float>> m_samples;
    double m_rate = 0;
    std::vector<float> m_recording;
    std::uint64_t m_outputAtStart = 0, m_clippedAtStart = 0;
    BandEnd m_failure = BandEnd::Measured;
    // Where each stream was last seen to move, in the other's frames.
    std::uint64_t m_playedWhenCaptured = 0, m_capturedWhenPlayed = 0, m_lastPlayed = 0;
};

} // namespace measure
