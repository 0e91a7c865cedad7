#include "tools/common/Plot.h"

#include "tools/common/PlotDrawing.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QString>

#include <algorithm>
#include <cmath>

namespace tools {
namespace {

using namespace drawing;

constexpr double kMinHz = 12.5, kMaxHz = 25000.0;
// The level axis spans at least 100 dB (a stop band 80 dB down with room) and at most 180 dB
// (below that lies only the rounding floor of 32-bit float files, about -150 dB).
constexpr double kMinRangeDb = 100.0, kMaxRangeDb = 180.0;

struct Axes {
    double topDb;
    double maxHz;
    double rangeDb;
    double minHz = kMinHz;
    double X(double hz) const
    {
        const double t = std::log(hz / minHz) / std::log(maxHz / minHz);
        return kLeft + t * (kWidth - kLeft - kRight);
    }
    double Y(double db) const
    {
        const double t = (topDb - std::clamp(db, topDb - rangeDb, topDb)) / rangeDb;
        return kTop + t * (kHeight - kTop - kBottom);
    }
};

QString Hz(double hz)
{
    return hz >= 1000.0 ? QString::number(hz / 1000.0, 'f', hz < 10000.0 ? 2 : 1) + " kHz"
                        : QString::number(hz, 'f', hz < 100.0 ? 1 : 0) + " Hz";
}

// The level grid every 10 dB with its labels.
void DrawLevelGrid(QPainter& p, const Axes& ax)
{
    p.setPen(QColor(225, 225, 225));
    for (double db = ax.topDb; db >= ax.topDb - ax.rangeDb - 1e-9; db -= 10.0)
        p.drawLine(QPointF(kPlotArea.left(), ax.Y(db)), QPointF(kPlotArea.right(), ax.Y(db)));
    p.setPen(Qt::black);
    for (double db = ax.topDb; db >= ax.topDb - ax.rangeDb - 1e-9; db -= 10.0)
        p.drawText(QRectF(0, ax.Y(db) - 8, kLeft - 6, 16), Qt::AlignRight | Qt::AlignVCenter, QString::number(db, 'f', 0));
}


} // namespace

bool SavePlot(const Analysis& a, const std::optional<BandSelection>& selection, const std::string& title,
              const std::string& pngPath)
{
    double highest = kSilenceDb;
    for (const BandLevel& b : a.bands) highest = std::max(highest, b.levelDb);
    const double top = highest > kSilenceDb ? std::ceil(highest / 10.0) * 10.0 + 10.0 : 0.0;
    double lowest = top;
    for (const BandLevel& b : a.fine)
        if (b.levelDb > kSilenceDb) lowest = std::min(lowest, b.levelDb);
    const double range = std::clamp(std::ceil((top - lowest) / 10.0) * 10.0 + 10.0, kMinRangeDb, kMaxRangeDb);
    Axes ax{top, std::min(kMaxHz, std::max(a.sampleRate / 2.0, 1000.0)), range};

    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    SetUpPainter(p);
    const QRectF& plot = kPlotArea;

    // Selected band: shaded, with its edges as dashed lines and their frequencies.
    if (selection) {
        const double x0 = ax.X(std::max(selection->LowHz(), kMinHz)), x1 = ax.X(std::min(selection->HighHz(), ax.maxHz));
        p.fillRect(QRectF(x0, plot.top(), x1 - x0, plot.height()), QColor(255, 235, 200));
        p.setPen(QPen(QColor(220, 120, 0), 1.5, Qt::DashLine));
        p.drawLine(QPointF(x0, plot.top()), QPointF(x0, plot.bottom()));
        p.drawLine(QPointF(x1, plot.top()), QPointF(x1, plot.bottom()));
        p.setPen(QColor(200, 100, 0));
        // Edge frequencies outside the band, so a narrow band does not overlap them.
        const QString low = Hz(selection->LowHz());
        p.drawText(QPointF(x0 - 4 - p.fontMetrics().horizontalAdvance(low), plot.top() + 14), low);
        p.drawText(QPointF(x1 + 4, plot.top() + 14), Hz(selection->HighHz()));
    }

    // Grid: every 10 dB, and the octave centres.
    DrawLevelGrid(p, ax);
    p.setPen(QColor(225, 225, 225));
    for (const Band& b : OctaveGrid(ax.maxHz)) p.drawLine(QPointF(ax.X(b.centreHz), plot.top()), QPointF(ax.X(b.centreHz), plot.bottom()));
    p.setPen(Qt::black);
    for (const Band& b : OctaveGrid(ax.maxHz))
        p.drawText(QRectF(ax.X(b.centreHz) - 30, plot.bottom() + 4, 60, 16), Qt::AlignCenter, QString::fromStdString(b.label));

    // Bars of the band grid.
    for (const BandLevel& b : a.bands) {
        if (b.levelDb <= ax.topDb - ax.rangeDb) continue;
        const double x0 = ax.X(std::max(b.band.lowHz, kMinHz)), x1 = ax.X(std::min(b.band.highHz, ax.maxHz));
        const double y = ax.Y(b.levelDb);
        p.fillRect(QRectF(x0 + 1, y, x1 - x0 - 2, plot.bottom() - y), QColor(90, 140, 210, 170));
    }

    // The twelfth-octave curve.
    QPainterPath curve;
    bool started = false;
    for (const BandLevel& b : a.fine) {
        if (b.band.centreHz < kMinHz || b.band.centreHz > ax.maxHz) continue;
        const QPointF pt(ax.X(b.band.centreHz), ax.Y(b.levelDb));
        if (!started) curve.moveTo(pt);
        else curve.lineTo(pt);
        started = true;
    }
    p.setPen(QPen(QColor(20, 40, 120), 1.6));
    p.drawPath(curve);

    QString stats = QString("peak %1 dB   RMS %2 dB   crest %3 dB   %4 s at %5 Hz")
                        .arg(a.PeakDb(), 0, 'f', 2)
                        .arg(a.RmsDb(), 0, 'f', 2)
                        .arg(a.CrestDb(), 0, 'f', 2)
                        .arg(static_cast<double>(a.frames) / a.sampleRate, 0, 'f', 1)
                        .arg(a.sampleRate, 0, 'f', 0);
    if (selection) stats += "   band " + QString::fromStdString(selection->Describe());
    DrawFrame(p,
              a.thirdOctave ? "frequency (bars: third-octave bands, line: 1/12 octave)"
                            : "frequency (bars: octave bands, line: 1/12 octave)",
              "level dB re RMS 1.0", QString::fromStdString(title), stats);
    p.end();
    return drawing::SavePng(image, pngPath);
}

} // namespace tools
