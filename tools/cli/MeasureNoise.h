// What the measurement commands share: the measurement window's device choices, the band noise
// made on the engine's road (as the window makes it), and the reverberation run's progress.
#pragma once

#include "tools/cli/Cli.h"

#include "program/engine/Main.h"
#include "program/engine/Selection.h"
#include "program/measure/Measurement.h"
#include "sound/MeasureDevices.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace cli {

// The device choices the measurement window keeps in the program folder: they stand where a
// command's options give none.
snd::MeasureDevices KeptMeasureDevices();

// The noise file of a selection at levelDb, made or found by the engine's road (the segments'
// progress on stderr, the road's request errors said); nullopt when it cannot be had or a stop
// signal came. label names it in the progress. With gains, the noise shaped by them across their
// run (bands is then theirs).
std::optional<std::string> MakeMeasureNoise(CMain& main, const engine::BandSelection& bands, int levelDb,
                                            const std::string& label,
                                            const std::optional<engine::BandGains>& gains = std::nullopt);

// The bands of a selection, one by one: the engine's selection of the band and the measurement's
// name of it.
std::vector<std::pair<engine::BandSelection, measure::BandId>> MeasureBands(const engine::BandSelection& selection);

// A reverberation run of `bands` (each band's selection and id), its band noise made on the
// engine's road at levelDb and its progress on the status line. A stop signal reaches the run at
// once, also while it waits on a device that reports nothing (a capture that stalls): the run
// then ends, keeps what it measured, and the devices' close waits a few seconds at most.
measure::Report RunMeasurement(measure::Measurement& run, CMain& main,
                               const std::vector<std::pair<engine::BandSelection, measure::BandId>>& bands, int levelDb);

// The progress on the status line of a terminal. Otherwise (a log) a line per ON or OFF phase as
// it ends, with the input's level at its end: the steady level, the background. A line at a
// phase's start would show the level the previous phase ended with.
class MeasureProgressLine {
public:
    void Show(const measure::Progress& p)
    {
        if (Status().IsTerminal()) {
            Status().Show(Format(p, false));
        } else if (m_last && (p.band != m_last->band || p.decay != m_last->decay || p.phase != m_last->phase) &&
                   (m_last->phase == measure::Phase::On || m_last->phase == measure::Phase::Off)) {
            std::fprintf(stderr, "%s\n", Format(*m_last, true).c_str());
        }
        m_last = p;
    }

private:
    static std::string Format(const measure::Progress& p, bool ended)
    {
        const wchar_t* phase = p.phase == measure::Phase::On          ? L"ON"
                               : p.phase == measure::Phase::Off       ? L"OFF"
                               : p.phase == measure::Phase::Analysing ? L"解析"
                                                                      : L"準備";
        const double input = std::max(p.inputDbfs, -120.0);
        CString text;
        if (ended && p.decay == 0)
            text.Format(i18n::Tr(L"帯域 %hs Hz (%d/%d)  最初の減衰  %ls 終了  入力 %.1f dBFS").c_str(),
                        p.id.label.c_str(), p.band + 1, p.bands, i18n::Tr(phase).c_str(), input);
        else if (ended)
            text.Format(i18n::Tr(L"帯域 %hs Hz (%d/%d)  減衰 %d/%d  %ls 終了  入力 %.1f dBFS").c_str(),
                        p.id.label.c_str(), p.band + 1, p.bands, p.decay, p.decays, i18n::Tr(phase).c_str(), input);
        else if (p.decay == 0)
            text.Format(i18n::Tr(L"帯域 %hs Hz (%d/%d)  最初の減衰  %ls  残り %.1f 秒  入力 %.1f dBFS").c_str(),
                        p.id.label.c_str(), p.band + 1, p.bands, i18n::Tr(phase).c_str(), p.secondsLeft, input);
        else
            text.Format(i18n::Tr(L"帯域 %hs Hz (%d/%d)  減衰 %d/%d  %ls  残り %.1f 秒  入力 %.1f dBFS").c_str(),
                        p.id.label.c_str(), p.band + 1, p.bands, p.decay, p.decays, i18n::Tr(phase).c_str(),
                        p.secondsLeft, input);
        return sys::WideToUtf8(text.Str());
    }

    std::optional<measure::Progress> m_last;
};


} // namespace cli
