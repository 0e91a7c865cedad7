// The decay of one band: its averaged level re the steady level against the time from the
// switch-off, the straight lines fitted for EDT, T20 and T30 over their evaluation ranges, and
// the background. When the band has no measured curve (a set opened from its table), each
// decay time is drawn as the line of its slope from the switch-off.
//
// Threading: UI thread only.
#pragma once

#include "reverb/Reverb.h"

#include <QWidget>

#include <optional>

namespace rtwin {

class DecayPlot : public QWidget {
public:
    explicit DecayPlot(QWidget* parent = nullptr);

    void SetBand(std::optional<reverb::BandResult> band);
    const std::optional<reverb::BandResult>& Band() const { return m_band; }
    // Paints the plot into an image of the given size (for saving as PNG).
    QImage Render(QSize size) const;
    // True once the last paint drew a band (not the empty plot).
    bool DrewBand() const { return m_drewBand; }
    // True when the last paint drew the background (and listed it): it lies within the plot's
    // levels; a background below the plot's floor is neither drawn nor listed.
    bool DrewBackground() const { return m_drewBackground; }
    // The lowest level the plot shows, re the steady level.
    static constexpr double kBottomDb = -70.0;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void Draw(QPainter& p, QRect area) const;

    std::optional<reverb::BandResult> m_band;
    mutable bool m_drewBand = false;
    mutable bool m_drewBackground = false;
};

} // namespace rtwin
