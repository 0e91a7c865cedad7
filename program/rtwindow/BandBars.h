// The sound level meter's bar graph: one vertical bar a third-octave band (its time-weighted
// level now), a mark at each band's Leq, on a decibel scale of kRangeDb that ends at full scale
// (0 dBFS, or the calibration's dB SPL of it).
//
// Threading: UI thread only.
#pragma once

#include <QString>
#include <QWidget>

#include <optional>
#include <vector>

namespace rtwin {

class BandBars : public QWidget {
public:
    static constexpr double kRangeDb = 100.0;

    explicit BandBars(QWidget* parent = nullptr);

    // The bands' labels ("50", "1k", "1.25k") and their levels in dBFS (-infinity: no bar).
    void Show(const std::vector<QString>& labels, const std::vector<double>& levelsDbfs, const std::vector<double>& leqDbfs);
    // dB SPL = dBFS + offset when set; dBFS otherwise.
    void SetSplOffset(std::optional<double> offsetDb);

    const std::vector<QString>& Labels() const { return m_labels; }
    const std::vector<double>& Levels() const { return m_levels; }   // dBFS, as shown
    const std::vector<double>& Leqs() const { return m_leqs; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::vector<QString> m_labels;
    std::vector<double> m_levels, m_leqs;
    std::optional<double> m_splOffset;
};

} // namespace rtwin
