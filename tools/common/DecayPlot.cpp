#include "tools/common/DecayPlot.h"

#include "platform/sys/AtomicFile.h"

#include <QBuffer>
#include <QByteArray>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QString>

#include <algorithm>
#include <cmath>

namespace tools {
namespace {

constexpr int kColumns = 3;
constexpr int kPanelWidth = 420, kPanelHeight = 270;
constexpr int kLeft = 46, kRight = 12, kTop = 44, kBottom = 30;   // inside a panel
constexpr int kHeader = 50;                                        // above the panels

QString Seconds(const std::optional<double>& v)
{
    return v ? QString::number(*v, 'f', 2) + " s" : QString("-");
}

void DrawPanel(QPainter& p, const QRectF& cell, const reverb::BandResult& band, const QString& unit)
{
    const reverb::DecayCurve& c = band.curve;
    const QRectF plot(cell.left() + kLeft, cell.top() + kTop, cell.width() - kLeft - kRight,
                      cell.height() - kTop - kBottom);
    const double t0 = c.startSeconds;
    const double t1 = c.startSeconds + c.stepSeconds * static_cast<double>(std::max<std::size_t>(c.levelDb.size(), 2) - 1);
    // From 5 dB above the steady level to 10 dB below the background, at most 80 dB down.
    const double topDb = 5.0, bottomDb = std::max(-80.0, std::floor((c.backgroundDb - 10.0) / 10.0) * 10.0);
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
        p.drawText(QRectF(cell.left(), y(db) - 8, kLeft - 4, 16), Qt::AlignRight | Qt::AlignVCenter, QString::number(db, 'f', 0));
    for (double t = 0.0; t <= t1; t += 2 * tick)
        p.drawText(QRectF(x(t) - 20, plot.bottom() + 2, 40, 14), Qt::AlignCenter, QString::number(t, 'g', 3));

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
    p.drawLine(QPointF(plot.left(), y(c.backgroundDb)), QPointF(plot.right(), y(c.backgroundDb)));
    const struct {
        const std::optional<reverb::Fit>& fit;
        QColor colour;
    } fits[] = {{c.edt, QColor(150, 0, 170)}, {c.t20, QColor(0, 150, 60)}, {c.t30, QColor(230, 120, 0)}};
    for (const auto& f : fits) {
        if (!f.fit) continue;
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
    QFont font = p.font();
    QFont bold = font;
    bold.setBold(true);
    p.setFont(bold);
    p.drawText(QPointF(cell.left() + 8, cell.top() + 16), QString::fromStdString(reverb::BandLabel(band.fraction, band.exponent)) + " Hz");
    p.setFont(font);
    QString flags;
    for (const std::string& f : reverb::FlagNames(band.flags)) flags += (flags.isEmpty() ? "" : ", ") + QString::fromStdString(f);
    p.drawText(QPointF(cell.left() + 70, cell.top() + 16),
               "EDT " + Seconds(band.edtSeconds) + "   T20 " + Seconds(band.t20Seconds) + "   T30 " + Seconds(band.t30Seconds));
    p.drawText(QPointF(cell.left() + 70, cell.top() + 32),
               "steady " + QString::number(band.steadyDb, 'f', 1) + " " + unit + "   range " +
                   QString::number(band.rangeDb, 'f', 1) + " dB   n " + QString::number(band.decays) +
                   (flags.isEmpty() ? QString() : "   " + flags));
}

} // namespace

bool SaveDecayPlot(const reverb::PositionResult& position, bool splLevels, const std::string& pngPath)
{
    if (position.bands.empty()) return false;
    const int rows = (static_cast<int>(position.bands.size()) + kColumns - 1) / kColumns;
    QImage image(kColumns * kPanelWidth, kHeader + rows * kPanelHeight, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QFont font = p.font();
    font.setPixelSize(12);
    p.setFont(font);
    QFont bold = font;
    bold.setBold(true);
    bold.setPixelSize(14);
    p.setFont(bold);
    p.drawText(QPointF(10, 22), QString::fromStdString(position.name));
    p.setFont(font);
    p.drawText(QPointF(10, 42),
               QString("level dB re steady over time s after switch-off; grey measured, blue minus background, ") +
                   "red background; fits EDT violet, T20 green, T30 orange");
    for (std::size_t i = 0; i < position.bands.size(); ++i) {
        if (position.bands[i].curve.levelDb.size() < 2) continue;
        const QRectF cell(static_cast<double>(static_cast<int>(i) % kColumns * kPanelWidth),
                          kHeader + static_cast<double>(static_cast<int>(i) / kColumns * kPanelHeight), kPanelWidth, kPanelHeight);
        DrawPanel(p, cell, position.bands[i], splLevels ? "dB SPL" : "dBFS");
    }
    p.end();
    // Encoded in memory and written through the atomic file: a failed save leaves no truncated
    // picture under the name.
    QByteArray png;
    QBuffer buffer(&png);
    if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG")) return false;
    return sys::WriteWholeFile(pngPath, png.constData(), static_cast<std::size_t>(png.size()));
}

} // namespace tools
