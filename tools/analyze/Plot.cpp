#include "tools/analyze/Plot.h"

#include "platform/sys/AtomicFile.h"

#include <QBuffer>
#include <QByteArray>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QString>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace tools {
namespace {

constexpr int kWidth = 1000, kHeight = 560;
constexpr int kLeft = 70, kRight = 20, kTop = 60, kBottom = 60;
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

const QRectF kPlotArea(kLeft, kTop, kWidth - kLeft - kRight, kHeight - kTop - kBottom);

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

// Frame, axis names and the two title lines.
void DrawFrame(QPainter& p, const QString& xName, const QString& yName, const QString& title, const QString& subtitle)
{
    p.setPen(Qt::black);
    p.drawRect(kPlotArea);
    p.drawText(QRectF(0, kPlotArea.bottom() + 24, kWidth, 16), Qt::AlignCenter, xName);
    p.save();
    p.translate(14, kTop + kPlotArea.height() / 2);
    p.rotate(-90);
    p.drawText(QRectF(-100, -8, 200, 16), Qt::AlignCenter, yName);
    p.restore();
    const QFont font = p.font();
    QFont bold = font;
    bold.setBold(true);
    bold.setPixelSize(14);
    p.setFont(bold);
    p.drawText(QPointF(kLeft, 22), title);
    p.setFont(font);
    p.drawText(QPointF(kLeft, 42), subtitle);
}

void SetUpPainter(QPainter& p)
{
    p.setRenderHint(QPainter::Antialiasing);
    QFont font = p.font();
    font.setPixelSize(12);
    p.setFont(font);
}

// Encoded in memory and written through the atomic file, so a failed save leaves no truncated
// picture under the name and a FIFO or device under the name is refused, never written to.
bool SavePng(const QImage& image, const std::string& pngPath)
{
    QByteArray png;
    QBuffer buffer(&png);
    if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG"))
        return false;
    sys::AtomicFile file;
    return file.Create(pngPath) && file.Write(png.constData(), static_cast<std::size_t>(png.size())) && file.Commit();
}

} // namespace

ImageApplication::ImageApplication(char* programName) : m_argv{programName, nullptr}
{
    // Only images are drawn: the offscreen platform gives Qt its fonts without a display.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    m_pApp = std::make_unique<QGuiApplication>(m_nArgc, m_argv);
}

ImageApplication::~ImageApplication() = default;

bool SavePlot(const Analysis& a, const std::optional<Selection>& selection, const std::string& title,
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
    return SavePng(image, pngPath);
}

bool SaveResponsePlot(const ResponsePlot& r, const std::string& pngPath)
{
    if (r.curve.empty() || r.rows.empty()) return false;
    // From a little outside the outermost breakpoints; 0 dB down to 110 dB below mid-band, so the
    // -70 dB stop-band limit and an 80 dB design's side lobes both show.
    Axes ax{10.0, std::min(r.rows.back().hz * 1.25, r.sampleRateHz / 2.0), 120.0, r.rows.front().hz / 1.25};

    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    SetUpPainter(p);
    const QRectF& plot = kPlotArea;
    p.setClipRect(plot);

    // Forbidden regions: above the upper limits and below the lower ones, a step per breakpoint
    // interval (the limit of the breakpoint nearer mid-band holds up to the next breakpoint).
    const QColor forbidden(250, 215, 215);
    const std::size_t centre = r.rows.size() / 2;
    for (std::size_t i = 0; i + 1 < r.rows.size(); ++i) {
        const MaskRow& inner = i < centre ? r.rows[i + 1] : r.rows[i];
        const double x0 = ax.X(std::max(r.rows[i].hz, ax.minHz)), x1 = ax.X(std::min(r.rows[i + 1].hz, ax.maxHz));
        if (x1 <= x0) continue;
        p.fillRect(QRectF(x0, plot.top(), x1 - x0, ax.Y(inner.limit.upperDb) - plot.top()), forbidden);
        if (inner.limit.lowerDb) {
            const MaskRow& outer = i < centre ? r.rows[i] : r.rows[i + 1];
            const double lower = outer.limit.lowerDb ? std::min(*outer.limit.lowerDb, *inner.limit.lowerDb) : -1e9;
            if (lower > -1e9) p.fillRect(QRectF(x0, ax.Y(lower), x1 - x0, plot.bottom() - ax.Y(lower)), forbidden);
        }
    }
    // Beyond the outermost breakpoints the stop-band limit goes on.
    const double left = ax.X(r.rows.front().hz), right = ax.X(r.rows.back().hz);
    p.fillRect(QRectF(plot.left(), plot.top(), left - plot.left(), ax.Y(r.rows.front().limit.upperDb) - plot.top()), forbidden);
    p.fillRect(QRectF(right, plot.top(), plot.right() - right, ax.Y(r.rows.back().limit.upperDb) - plot.top()), forbidden);

    p.setClipping(false);
    DrawLevelGrid(p, ax);
    p.setClipRect(plot);
    p.setPen(QColor(225, 225, 225));
    for (const MaskRow& row : r.rows)
        if (!row.aboveNyquist) p.drawLine(QPointF(ax.X(row.hz), plot.top()), QPointF(ax.X(row.hz), plot.bottom()));

    QPainterPath curve;
    bool started = false;
    for (const auto& [hz, db] : r.curve) {
        if (hz < ax.minHz || hz > ax.maxHz) continue;
        const QPointF pt(ax.X(hz), ax.Y(db));
        if (!started) curve.moveTo(pt);
        else curve.lineTo(pt);
        started = true;
    }
    p.setPen(QPen(QColor(20, 40, 120), 1.6));
    p.drawPath(curve);

    for (const MaskRow& row : r.rows) {
        if (row.aboveNyquist) continue;
        const QColor mark = row.pass ? QColor(0, 150, 60) : QColor(210, 0, 0);
        p.setPen(QPen(mark, 1.5));
        p.setBrush(mark);
        p.drawEllipse(QPointF(ax.X(row.hz), ax.Y(row.gainDb)), 3.5, 3.5);
    }
    p.setBrush(Qt::NoBrush);
    p.setClipping(false);

    p.setPen(Qt::black);
    for (const MaskRow& row : r.rows) {
        // The breakpoints inside the band are too close together to label.
        if (row.aboveNyquist || (row.limit.ratio != 1.0 && std::fabs(std::log10(row.limit.ratio)) < 0.06)) continue;
        const double x = ax.X(row.hz);
        const QString hz = row.hz >= 1000.0 ? QString::number(row.hz / 1000.0, 'f', 2) + "k"
                                             : QString::number(row.hz, 'f', row.hz < 100.0 ? 1 : 0);
        p.drawText(QRectF(x - 30, plot.bottom() + 4, 60, 16), Qt::AlignCenter, hz);
    }
    DrawFrame(p, "frequency, Hz (marks: the mask's breakpoints; shaded: outside the class 1 limits)",
              "gain dB re mid-band", QString::fromStdString(r.title), QString::fromStdString(r.subtitle));
    p.end();
    return SavePng(image, pngPath);
}

} // namespace tools
