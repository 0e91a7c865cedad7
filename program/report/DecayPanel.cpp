// A band's decay panel: the tools' decay pictures, the window's saved decay pictures and the
// report's decay pages all draw this one.
#include "program/report/Report.h"

#include "platform/i18n/Translate.h"

#include <QFont>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace report {
namespace {

// Inside the logical panel (kPanelSize): room for the three text lines above and the time
// labels below.
constexpr double kLeft = 46, kRight = 12, kTop = 62, kBottom = 30;

QString Tr(const wchar_t* original)
{
    return QString::fromStdWString(i18n::Tr(original));
}

QString Seconds(const std::optional<double>& v)
{
    return v ? QString::number(*v, 'f', 2) + " s" : QString("-");
}

} // namespace

void DrawDecayPanel(QPainter& p, const QRectF& cell, const reverb::BandResult& band, bool splLevels,
                    const QString& caption)
{
    p.save();
    p.translate(cell.topLeft());
    p.scale(cell.width() / kPanelSize.width(), cell.height() / kPanelSize.height());
    QFont font = p.font();
    font.setPixelSize(12);
    p.setFont(font);
    const reverb::DecayCurve& c = band.curve;
    const QRectF plot(kLeft, kTop, kPanelSize.width() - kLeft - kRight, kPanelSize.height() - kTop - kBottom);

    QFont bold = font;
    bold.setBold(true);
    bold.setPixelSize(14);
    p.setFont(bold);
    p.setPen(Qt::black);
    p.drawText(QPointF(6, 16), QString::fromStdString(reverb::BandLabel(band.fraction, band.exponent)) + " Hz");
    p.drawText(QPointF(76, 16), "T20 " + Seconds(band.t20Seconds) + "   T30 " + Seconds(band.t30Seconds));
    p.setFont(font);
    p.drawText(QPointF(300, 16), "EDT " + Seconds(band.edtSeconds));
    QString flags;
    for (const std::string& f : reverb::FlagNames(band.flags)) flags += (flags.isEmpty() ? "" : ", ") + QString::fromStdString(f);
    const QString unit = splLevels ? "dB SPL" : "dBFS";
    const QString steady = std::isfinite(band.steadyDb) ? QString::number(band.steadyDb, 'f', 1) + " " + unit : "-";
    const QString range = std::isfinite(band.rangeDb) ? QString::number(band.rangeDb, 'f', 1) + " dB" : "-";
    p.drawText(QPointF(6, 34), Tr(L"定常 %1   余裕 %2   減衰 %3").arg(steady, range, QString::number(band.decays)) +
                                   (flags.isEmpty() ? QString() : "   " + flags));
    p.setPen(QColor(90, 90, 90));
    p.drawText(QRectF(6, 38, kPanelSize.width() - 12, 16), Qt::AlignLeft | Qt::AlignVCenter, caption);

    if (c.levelDb.size() < 2 || !(c.stepSeconds > 0.0)) {
        p.setPen(Qt::black);
        p.drawRect(plot);
        p.drawText(plot, Qt::AlignCenter, Tr(L"減衰なし"));
        p.restore();
        return;
    }
    const double t0 = c.startSeconds;
    const double t1 = c.startSeconds + c.stepSeconds * static_cast<double>(c.levelDb.size() - 1);
    // From 5 dB above the steady level to 10 dB below the background, at most 80 dB down.
    const double background = std::isfinite(c.backgroundDb) ? c.backgroundDb : -60.0;
    const double topDb = 5.0, bottomDb = std::max(-80.0, std::floor((background - 10.0) / 10.0) * 10.0);
    const auto x = [&](double t) { return plot.left() + (t - t0) / (t1 - t0) * plot.width(); };
    const auto y = [&](double db) {
        return plot.top() + (topDb - std::clamp(db, bottomDb, topDb)) / (topDb - bottomDb) * plot.height();
    };

    p.setPen(QColor(225, 225, 225));
    for (double db = 0.0; db >= bottomDb; db -= 10.0) p.drawLine(QPointF(plot.left(), y(db)), QPointF(plot.right(), y(db)));
    const double tick = t1 - t0 > 4.0 ? 1.0 : t1 - t0 > 2.0 ? 0.5 : t1 - t0 > 0.8 ? 0.2 : 0.1;
    for (double t = 0.0; t <= t1; t += tick) p.drawLine(QPointF(x(t), plot.top()), QPointF(x(t), plot.bottom()));
    p.setPen(Qt::black);
    for (double db = 0.0; db >= bottomDb; db -= 20.0)
        p.drawText(QRectF(0, y(db) - 8, kLeft - 4, 16), Qt::AlignRight | Qt::AlignVCenter, QString::number(db, 'f', 0));
    for (double t = 0.0; t <= t1; t += 2 * tick)
        p.drawText(QRectF(x(t) - 20, plot.bottom() + 2, 40, 14), Qt::AlignCenter, QString::number(t, 'g', 3));
    p.drawText(QRectF(plot.right() + 1, plot.bottom() + 2, kRight, 14), Qt::AlignLeft, "s");
    p.save();
    p.translate(8, plot.center().y());
    p.rotate(-90);
    p.drawText(QRectF(-20, -7, 40, 14), Qt::AlignCenter, "dB");
    p.restore();

    p.save();
    p.setClipRect(plot);
    const auto path = [&](const std::vector<float>& levels) {
        QPainterPath curve;
        bool started = false;
        for (std::size_t j = 0; j < levels.size(); ++j) {
            if (std::isnan(levels[j])) {
                started = false;
                continue;
            }
            const QPointF pt(x(t0 + c.stepSeconds * static_cast<double>(j)), y(levels[j]));
            if (started) curve.lineTo(pt);
            else curve.moveTo(pt);
            started = true;
        }
        return curve;
    };
    p.setPen(QPen(QColor(170, 170, 170), 1.0));
    p.drawPath(path(c.levelDb));
    p.setPen(QPen(QColor(20, 40, 120), 1.3));
    p.drawPath(path(c.compensatedDb));
    p.setPen(QPen(QColor(200, 0, 0), 1.2, Qt::DashLine));
    p.drawLine(QPointF(plot.left(), y(background)), QPointF(plot.right(), y(background)));
    const struct {
        const std::optional<reverb::Fit>& fit;
        QColor colour;
    } fits[] = {{c.edt, QColor(150, 0, 170)}, {c.t20, QColor(0, 150, 60)}, {c.t30, QColor(230, 120, 0)}};
    for (const auto& f : fits) {
        if (!f.fit || !(f.fit->slopeDbPerSecond < 0.0)) continue;
        // The line over its fitted span, drawn on from 0 dB to where it reaches 60 dB down.
        const double from = std::max(0.0, (0.0 - f.fit->interceptDb) / f.fit->slopeDbPerSecond);
        const double to = (-60.0 - f.fit->interceptDb) / f.fit->slopeDbPerSecond;
        p.setPen(QPen(f.colour, 0.8, Qt::DotLine));
        p.drawLine(QPointF(x(from), y(f.fit->interceptDb + f.fit->slopeDbPerSecond * from)),
                   QPointF(x(to), y(f.fit->interceptDb + f.fit->slopeDbPerSecond * to)));
        p.setPen(QPen(f.colour, 2.0));
        p.drawLine(QPointF(x(f.fit->fromSeconds), y(f.fit->interceptDb + f.fit->slopeDbPerSecond * f.fit->fromSeconds)),
                   QPointF(x(f.fit->toSeconds), y(f.fit->interceptDb + f.fit->slopeDbPerSecond * f.fit->toSeconds)));
    }
    p.restore();
    p.setPen(Qt::black);
    p.drawRect(plot);
    p.restore();
}

QImage DecayImage(const reverb::BandResult& band, bool splLevels, const QString& caption, QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    DrawDecayPanel(p, QRectF(QPointF(0, 0), QSizeF(size)), band, splLevels, caption);
    p.end();
    return image;
}

} // namespace report
