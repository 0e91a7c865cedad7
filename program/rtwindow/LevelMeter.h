// The input level meter: a horizontal bar of the level over the last tenth of a second, a peak
// that holds for kHoldSeconds, and a clipping warning that stays until the meter is reset. The
// scale is dBFS, or dB SPL when the input is calibrated (an offset added to every reading).
//
// Threading: UI thread only.
#pragma once

#include <QWidget>

#include <chrono>
#include <optional>
#include <vector>

namespace rtwin {

class LevelMeter : public QWidget {
public:
    static constexpr double kFloorDbfs = -90.0;
    static constexpr double kHoldSeconds = 2.0;

    explicit LevelMeter(QWidget* parent = nullptr);

    // A reading: the level and peak in dBFS, and whether a sample clipped.
    void Show(double levelDbfs, double peakDbfs, bool clipped);
    // No input: the bar empties, the peak and the warning go.
    void Reset();
    // dB SPL = dBFS + offset when set; dBFS otherwise.
    void SetSplOffset(std::optional<double> offsetDb);

    double Level() const { return m_level; }
    double Peak() const { return m_peak; }
    bool Clipped() const { return m_clipped; }
    // The reading as the meter prints it: "-23.4 dBFS" or "70.6 dB SPL"; "—" without input.
    QString ReadingText() const;
    // The scale's ticks in the meter's unit, every 10 dB on round numbers of that unit (dB SPL
    // too), and whether each is labelled (every 20 dB, and the top of the scale).
    struct Tick {
        int value;       // dBFS, or dB SPL when calibrated
        double dbfs;     // where it sits on the bar
        bool labelled;
    };
    std::vector<Tick> Ticks() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double m_level = -300, m_peak = -300;
    bool m_clipped = false;
    std::chrono::steady_clock::time_point m_peakTime;
    std::optional<double> m_splOffset;
};

} // namespace rtwin
