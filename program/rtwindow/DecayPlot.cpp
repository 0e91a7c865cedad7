#include "program/rtwindow/DecayPlot.h"

#include "program/rtwindow/Texts.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace rtwin {

namespace {
// The plot's floor (DecayPlot::kBottomDb) lies below every fit's range and a good background.
constexpr double kBottomDb = DecayPlot::kBottomDb;

const QColor kCurveColour(0x20, 0x50, 0xa0);
const QColor kEdtColour(0x2e, 0x8b, 0x57);
const QColor kT20Colour(0xd0, 0x7a, 0x10);
const QColor kT30Colour(0xb0, 0x20, 0x60);
const QColor kBackgroundColour(0x70, 0x70, 0x70);

// The line of a decay time's slope from 0 dB at the switch-off (a band read from a table keeps
// no fit of its own).
std::optional<reverb::Fit> LineOf(std::optional<double> seconds)
{
    if (!seconds || *seconds <= 0)
        return std::nullopt;
    reverb::Fit f;
    f.seconds = *seconds;
    f.slopeDbPerSecond = -60.0 / *seconds;
    f.fromSeconds = 0;
    f.toSeconds = kBottomDb / f.slopeDbPerSecond;
    return f;
}
} // namespace

DecayPlot::DecayPlot(QWidget* parent) : QWidget(parent)
{
    setAccessibleName(Tr(L"減衰曲線"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setBackgroundRole(QPalette::Base);
    setAutoFillBackground(true);
}

void DecayPlot::SetBand(std::optional<reverb::BandResult> band)
{
    m_band = std::move(band);
    update();
}

QSize DecayPlot::sizeHint() const
{
    const int h = fontMetrics().height();
    return {h * 30, h * 16};
}

QSize DecayPlot::minimumSizeHint() const
{
    const int h = fontMetrics().height();
    return {h * 16, h * 10};
}

void DecayPlot::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    Draw(p, rect());
}

QImage DecayPlot::Render(QSize size) const
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(palette().color(QPalette::Base));
    QPainter p(&image);
    p.setFont(font());
    Draw(p, image.rect());
    return image;
}

void DecayPlot::Draw(QPainter& p, QRect area) const
{
    p.setRenderHint(QPainter::Antialiasing, true);
    const QFontMetrics fm(p.font());
    const int margin = fm.height() / 2;
    const int left = area.left() + fm.horizontalAdvance(QStringLiteral("-70 dB")) + margin * 2;
    const int bottom = area.bottom() - fm.height() * 2 - margin;
    const QRect plot(QPoint(left, area.top() + fm.height() + margin), QPoint(area.right() - margin * 2, bottom));
    const QColor text = palette().color(QPalette::WindowText);
    const QColor grid = palette().color(QPalette::Midlight);

    if (!m_band) {
        m_drewBand = false;
        m_drewBackground = false;
        p.setPen(text);
        p.drawText(area, Qt::AlignCenter, Tr(L"帯域を選ぶと減衰曲線を表示します"));
        return;
    }
    const reverb::BandResult& b = *m_band;
    const reverb::DecayCurve& c = b.curve;
    const bool measured = !c.levelDb.empty();
    const std::optional<reverb::Fit> edt = measured ? c.edt : LineOf(b.edtSeconds);
    const std::optional<reverb::Fit> t20 = measured ? c.t20 : LineOf(b.t20Seconds);
    const std::optional<reverb::Fit> t30 = measured ? c.t30 : LineOf(b.t30Seconds);

    // Time axis: the measured curve's length, else the longest fit's reach to the bottom.
    double t0 = c.levelDb.empty() ? -0.1 : c.startSeconds;
    double t1 = c.levelDb.empty() ? 0.0 : c.startSeconds + c.stepSeconds * double(c.levelDb.size() - 1);
    for (const auto& f : {edt, t20, t30})
        if (f)
            t1 = std::max(t1, kBottomDb / f->slopeDbPerSecond);
    if (t1 <= t0)
        t1 = t0 + 1.0;
    auto px = [&](double t) { return plot.left() + (t - t0) / (t1 - t0) * plot.width(); };
    auto py = [&](double db) { return plot.top() + (std::clamp(db, kBottomDb, 5.0) - 5.0) / (kBottomDb - 5.0) * plot.height(); };

    // Grid: every 10 dB, and a time step of 1, 2 or 5 times a power of ten.
    p.setPen(QPen(grid, 1));
    p.setFont(p.font());
    for (int db = 0; db >= int(kBottomDb); db -= 10) {
        p.setPen(QPen(grid, 1));
        p.drawLine(QPointF(plot.left(), py(db)), QPointF(plot.right(), py(db)));
        p.setPen(text);
        const QString label = QStringLiteral("%1 dB").arg(db);
        p.drawText(QRectF(area.left(), py(db) - fm.height() / 2.0, left - margin, fm.height()),
                   Qt::AlignRight | Qt::AlignVCenter, label);
    }
    const double span = t1 - t0;
    double step = std::pow(10.0, std::floor(std::log10(span / 5)));
    if (span / step > 20) step *= 5;
    else if (span / step > 10) step *= 2;
    for (double t = std::ceil(t0 / step) * step; t <= t1 + 1e-9; t += step) {
        p.setPen(QPen(grid, 1));
        p.drawLine(QPointF(px(t), plot.top()), QPointF(px(t), plot.bottom()));
        p.setPen(text);
        const QString label = QString::number(std::abs(t) < step / 100 ? 0.0 : t, 'g', 3);
        p.drawText(QRectF(px(t) - 40, plot.bottom() + 2, 80, fm.height()), Qt::AlignHCenter | Qt::AlignTop, label);
    }
    p.drawText(QRect(plot.left(), plot.bottom() + fm.height() + 2, plot.width(), fm.height()), Qt::AlignHCenter,
               Tr(L"遮断からの時間 (秒)"));
    p.setPen(QPen(text, 1));
    p.drawRect(plot);

    p.setClipRect(plot);
    // The background, re the steady level.
    const double background = c.levelDb.empty() ? -b.rangeDb : c.backgroundDb;
    // Below the floor a line at the floor would claim a background there.
    m_drewBackground = ((std::isfinite(b.rangeDb) && b.rangeDb > 0) || !c.levelDb.empty()) &&
                       std::isfinite(background) && background >= kBottomDb;
    if (m_drewBackground) {
        p.setPen(QPen(kBackgroundColour, 1.5, Qt::DashLine));
        p.drawLine(QPointF(plot.left(), py(background)), QPointF(plot.right(), py(background)));
    }
    if (!c.levelDb.empty()) {
        QPainterPath path;
        for (std::size_t i = 0; i < c.levelDb.size(); ++i) {
            const QPointF pt(px(c.startSeconds + c.stepSeconds * double(i)), py(c.levelDb[i]));
            if (i == 0) path.moveTo(pt);
            else path.lineTo(pt);
        }
        p.setPen(QPen(kCurveColour, 1.2));
        p.drawPath(path);
    }
    auto drawFit = [&](const std::optional<reverb::Fit>& f, const QColor& colour, double width) {
        if (!f)
            return;
        p.setPen(QPen(colour, width));
        const double a = f->interceptDb + f->slopeDbPerSecond * f->fromSeconds;
        const double z = f->interceptDb + f->slopeDbPerSecond * f->toSeconds;
        p.drawLine(QPointF(px(f->fromSeconds), py(a)), QPointF(px(f->toSeconds), py(z)));
    };
    drawFit(t30, kT30Colour, 2.5);
    drawFit(t20, kT20Colour, 2.5);
    drawFit(edt, kEdtColour, 2.5);
    p.setClipping(false);

    // Legend, and the band in the top line.
    int x = plot.left();
    const int y = area.top() + margin / 2;
    p.setPen(text);
    const QString title = QStringLiteral("%1 Hz").arg(QString::fromStdString(reverb::BandLabel(b.fraction, b.exponent)));
    p.drawText(QPoint(x, y + fm.ascent()), title);
    x += fm.horizontalAdvance(title) + fm.height();
    auto legend = [&](const QString& name, const QColor& colour, Qt::PenStyle style) {
        p.setPen(QPen(colour, 2.5, style));
        p.drawLine(x, y + fm.height() / 2, x + fm.height(), y + fm.height() / 2);
        x += fm.height() + 4;
        p.setPen(text);
        p.drawText(QPoint(x, y + fm.ascent()), name);
        x += fm.horizontalAdvance(name) + fm.height();
    };
    if (!c.levelDb.empty()) legend(Tr(L"減衰"), kCurveColour, Qt::SolidLine);
    if (edt) legend(QStringLiteral("EDT"), kEdtColour, Qt::SolidLine);
    if (t20) legend(QStringLiteral("T20"), kT20Colour, Qt::SolidLine);
    if (t30) legend(QStringLiteral("T30"), kT30Colour, Qt::SolidLine);
    if (m_drewBackground) legend(Tr(L"暗騒音"), kBackgroundColour, Qt::DashLine);
    m_drewBand = true;
}

} // namespace rtwin
