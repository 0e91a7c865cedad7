#include "tools/common/Plot.h"

#include "tools/common/PlotDrawing.h"

#include <QByteArray>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QString>

#include <algorithm>
#include <cmath>

namespace tools {

using namespace drawing;

namespace {

// One panel of the response picture: log frequency across, gain up, values outside the gain
// range held at its edge (and drawn as clipped, see DrawCurve).
struct Panel {
    QRectF area;
    double minHz, maxHz;
    double topDb, bottomDb;
    double X(double hz) const { return area.left() + std::log(hz / minHz) / std::log(maxHz / minHz) * area.width(); }
    double Y(double db) const
    {
        return area.top() + (topDb - std::clamp(db, bottomDb, topDb)) / (topDb - bottomDb) * area.height();
    }
    bool Clipped(double db) const { return db < bottomDb || db > topDb; }
};

QString RoundHz(double hz)
{
    return hz >= 1000.0 ? QString::number(hz / 1000.0, 'g', 3) + "k" : QString::number(hz, 'g', 3);
}

// Grid lines at the round frequencies 1, 2 and 5 x 10^k inside the panel; a label only where it
// keeps clear of the one before, so labels never run into each other.
void DrawFrequencyTicks(QPainter& p, const Panel& panel)
{
    std::vector<double> ticks;
    for (double decade = std::pow(10.0, std::floor(std::log10(panel.minHz))); decade <= panel.maxHz; decade *= 10.0)
        for (double m : {1.0, 2.0, 5.0})
            if (m * decade >= panel.minHz && m * decade <= panel.maxHz) ticks.push_back(m * decade);
    // Too few round values on a narrow span (the zoomed pass band): a 1, 2 or 5 step that gives
    // five or more ticks across it.
    if (ticks.size() < 3) {
        ticks.clear();
        const double span = panel.maxHz - panel.minHz;
        const double decade = std::pow(10.0, std::floor(std::log10(span)));
        double step = decade;
        for (double m : {1.0, 0.5, 0.2, 0.1}) {
            step = decade * m;
            if (span / step >= 5.0) break;
        }
        for (double hz = std::ceil(panel.minHz / step) * step; hz <= panel.maxHz; hz += step) ticks.push_back(hz);
    }
    double clearFrom = -1e9;
    for (double hz : ticks) {
        const double x = panel.X(hz);
        p.setPen(QColor(225, 225, 225));
        p.drawLine(QPointF(x, panel.area.top()), QPointF(x, panel.area.bottom()));
        const QString label = RoundHz(hz);
        const double half = p.fontMetrics().horizontalAdvance(label) / 2.0 + 3.0;
        if (x - half < clearFrom) continue;
        p.setPen(Qt::black);
        p.drawText(QRectF(x - half, panel.area.bottom() + 4, 2 * half, 16), Qt::AlignCenter, label);
        clearFrom = x + half;
    }
}

void DrawLevelTicks(QPainter& p, const Panel& panel, double stepDb)
{
    for (double db = panel.topDb; db >= panel.bottomDb - 1e-9; db -= stepDb) {
        p.setPen(QColor(225, 225, 225));
        p.drawLine(QPointF(panel.area.left(), panel.Y(db)), QPointF(panel.area.right(), panel.Y(db)));
        p.setPen(Qt::black);
        p.drawText(QRectF(0, panel.Y(db) - 8, panel.area.left() - 6, 16), Qt::AlignRight | Qt::AlignVCenter,
                   QString::number(db, 'f', 0));
    }
}

// The regions the class 1 limits forbid: above the upper limits and below the lower ones, a step
// per breakpoint interval (the limit of the breakpoint nearer mid-band holds up to the next one),
// and the stop-band limit beyond the outermost breakpoints.
void DrawForbidden(QPainter& p, const Panel& panel, const std::vector<MaskRow>& rows)
{
    const QColor forbidden(250, 215, 215);
    const QRectF& area = panel.area;
    const std::size_t centre = rows.size() / 2;
    for (std::size_t i = 0; i + 1 < rows.size(); ++i) {
        const MaskRow& inner = i < centre ? rows[i + 1] : rows[i];
        const double x0 = panel.X(std::max(rows[i].hz, panel.minHz)), x1 = panel.X(std::min(rows[i + 1].hz, panel.maxHz));
        if (x1 <= x0) continue;
        p.fillRect(QRectF(x0, area.top(), x1 - x0, panel.Y(inner.limit.upperDb) - area.top()), forbidden);
        if (inner.limit.lowerDb) {
            const MaskRow& outer = i < centre ? rows[i] : rows[i + 1];
            if (outer.limit.lowerDb) {
                const double lower = std::min(*outer.limit.lowerDb, *inner.limit.lowerDb);
                p.fillRect(QRectF(x0, panel.Y(lower), x1 - x0, area.bottom() - panel.Y(lower)), forbidden);
            }
        }
    }
    const double left = panel.X(std::max(rows.front().hz, panel.minHz));
    const double right = panel.X(std::min(rows.back().hz, panel.maxHz));
    p.fillRect(QRectF(area.left(), area.top(), left - area.left(), panel.Y(rows.front().limit.upperDb) - area.top()),
               forbidden);
    p.fillRect(QRectF(right, area.top(), area.right() - right, panel.Y(rows.back().limit.upperDb) - area.top()),
               forbidden);
}

// The response as a line; where it leaves the panel's gain range it is drawn dashed and grey
// along the edge, so a clipped value never reads as a value. True when anything was clipped.
bool DrawCurve(QPainter& p, const Panel& panel, const std::vector<std::pair<double, double>>& curve)
{
    QPainterPath inside, clipped;
    bool wasInside = false, wasClipped = false, anyClipped = false;
    for (const auto& [hz, db] : curve) {
        if (hz < panel.minHz || hz > panel.maxHz) continue;
        const bool out = panel.Clipped(db);
        // A clipped value runs just inside the edge, clear of the frame.
        const double inset = !out ? 0.0 : db < panel.bottomDb ? -3.0 : 3.0;
        const QPointF pt(panel.X(hz), panel.Y(db) + inset);
        QPainterPath& path = out ? clipped : inside;
        const bool continues = out ? wasClipped : wasInside;
        if (continues) path.lineTo(pt);
        else path.moveTo(pt);
        wasClipped = out;
        wasInside = !out;
        anyClipped = anyClipped || out;
    }
    p.setPen(QPen(QColor(20, 40, 120), 1.6));
    p.drawPath(inside);
    p.setPen(QPen(QColor(150, 150, 150), 2.0, Qt::DashLine));
    p.drawPath(clipped);
    return anyClipped;
}

void DrawMarks(QPainter& p, const Panel& panel, const std::vector<MaskRow>& rows)
{
    for (const MaskRow& row : rows) {
        if (row.aboveNyquist || row.hz < panel.minHz || row.hz > panel.maxHz) continue;
        const QColor mark = row.pass ? QColor(0, 150, 60) : QColor(210, 0, 0);
        p.setPen(QPen(mark, 1.5));
        p.setBrush(mark);
        p.drawEllipse(QPointF(panel.X(row.hz), panel.Y(row.gainDb)), 3.5, 3.5);
    }
    p.setBrush(Qt::NoBrush);
}

// One panel whole: limits, grid, curve and marks, clipped to its area; its frame and names.
bool DrawResponsePanel(QPainter& p, const Panel& panel, const ResponsePlot& r, double stepDb)
{
    p.setClipRect(panel.area);
    DrawForbidden(p, panel, r.rows);
    p.setClipping(false);
    DrawLevelTicks(p, panel, stepDb);
    DrawFrequencyTicks(p, panel);
    p.setClipRect(panel.area);
    const bool clipped = DrawCurve(p, panel, r.curve);
    DrawMarks(p, panel, r.rows);
    p.setClipping(false);
    p.setPen(Qt::black);
    p.drawRect(panel.area);
    return clipped;
}

} // namespace

bool SaveResponsePlot(const ResponsePlot& r, const std::string& pngPath)
{
    if (r.curve.empty() || r.rows.empty()) return false;
    constexpr int kZoomTop = kHeight + 20, kZoomHeight = 220, kImageHeight = kZoomTop + kZoomHeight + 60;
    // The whole response: from a little outside the outermost breakpoints; +10 dB down to 110 dB
    // below mid-band, so the -70 dB stop-band limit and an 80 dB design's side lobes both show.
    const Panel whole{kPlotArea, r.rows.front().hz / 1.25, std::min(r.rows.back().hz * 1.25, r.sampleRateHz / 2.0),
                      10.0, -110.0};
    // The pass band zoomed: the breakpoints that have a lower limit (inside the band and its
    // edges), +1 .. -6 dB, so the +-0.3 dB limits can be seen.
    double passLow = r.midHz, passHigh = r.midHz;
    for (const MaskRow& row : r.rows)
        if (row.limit.lowerDb && !row.aboveNyquist) {
            passLow = std::min(passLow, row.hz);
            passHigh = std::max(passHigh, row.hz);
        }
    const Panel zoom{QRectF(kLeft, kZoomTop, kWidth - kLeft - kRight, kZoomHeight), passLow / 1.03,
                     std::min(passHigh * 1.03, r.sampleRateHz / 2.0), 1.0, -6.0};

    QImage image(kWidth, kImageHeight, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    SetUpPainter(p);
    const bool clipped = DrawResponsePanel(p, whole, r, 10.0);
    const bool zoomClipped = DrawResponsePanel(p, zoom, r, 1.0);

    DrawFrame(p, "frequency, Hz (marks: the mask's breakpoints; shaded: outside the class 1 limits)",
              "gain dB re mid-band", QString::fromStdString(r.title), QString::fromStdString(r.subtitle));
    p.setPen(Qt::black);
    p.drawText(QRectF(0, kZoomTop + kZoomHeight + 24, kWidth, 16), Qt::AlignCenter,
               "the pass band and its edges, zoomed (limits +0.3 .. -0.3 dB inside, -2 .. -5 dB at the edges)");
    if (clipped || zoomClipped)
        p.drawText(QRectF(kLeft, kImageHeight - 20, kWidth - kLeft - kRight, 16), Qt::AlignRight,
                   "grey dashes: values beyond the panel's range, drawn at its edge");
    p.end();
    return drawing::SavePng(image, pngPath);
}

} // namespace tools
