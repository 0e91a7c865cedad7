#include "tools/common/RatingPlot.h"

#include "tools/common/PlotDrawing.h"

#include <QPainterPath>
#include <QPolygonF>

#include <algorithm>
#include <cmath>

namespace tools {

bool SaveRatingPlot(const rating::Result& result, const std::string& quantity, const std::string& title,
                    const std::string& pngPath)
{
    using namespace drawing;
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    SetUpPainter(p);
    const std::vector<rating::CurvePoint>& curve = result.curve;
    const std::size_t n = curve.size();
    double lowest = curve.front().db, highest = curve.front().db;
    for (const rating::CurvePoint& c : curve) {
        lowest = std::min({lowest, c.db, c.referenceDb});
        highest = std::max({highest, c.db, c.referenceDb});
    }
    // Whole tens of decibels around both curves, with room for the rating's line at the top.
    const double bottomDb = std::floor(lowest / 10.0) * 10.0 - 10.0, topDb = std::ceil(highest / 10.0) * 10.0 + 10.0;
    // Bands equally spaced, as the standards' figures and every report draw them.
    const auto x = [&](std::size_t i) {
        return kPlotArea.left() + (static_cast<double>(i) + 0.5) / static_cast<double>(n) * kPlotArea.width();
    };
    const auto y = [&](double db) { return kPlotArea.top() + (topDb - db) / (topDb - bottomDb) * kPlotArea.height(); };

    p.setPen(QColor(225, 225, 225));
    for (double db = bottomDb; db <= topDb; db += 10.0)
        p.drawLine(QPointF(kPlotArea.left(), y(db)), QPointF(kPlotArea.right(), y(db)));
    p.setPen(Qt::black);
    for (double db = bottomDb; db <= topDb; db += 10.0)
        p.drawText(QRectF(0, y(db) - 8, kLeft - 6, 16), Qt::AlignRight | Qt::AlignVCenter, QString::number(db, 'f', 0));
    for (std::size_t i = 0; i < n; ++i) {
        const double hz = curve[i].nominalHz;
        const QString label = hz >= 1000 ? QString::number(hz / 1000.0, 'g', 3) + "k" : QString::number(hz, 'g', 4);
        p.drawText(QRectF(x(i) - 24, kPlotArea.bottom() + 4, 48, 14), Qt::AlignCenter, label);
    }

    // The unfavourable deviations: the area between the values and the moved curve, band by band
    // as a bar of the band's width where the values fall short (airborne) or exceed it (impact).
    const double halfWidth = 0.5 * kPlotArea.width() / static_cast<double>(n);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(230, 70, 50, 90));
    for (std::size_t i = 0; i < n; ++i) {
        if (curve[i].unfavourableDb <= 0) continue;
        const double a = y(curve[i].db), b = y(curve[i].referenceDb);
        p.drawRect(QRectF(x(i) - halfWidth, std::min(a, b), 2 * halfWidth, std::fabs(a - b)));
    }
    p.setBrush(Qt::NoBrush);
    QPainterPath reference, values;
    for (std::size_t i = 0; i < n; ++i) {
        const QPointF r(x(i), y(curve[i].referenceDb)), v(x(i), y(curve[i].db));
        if (i == 0) {
            reference.moveTo(r);
            values.moveTo(v);
        } else {
            reference.lineTo(r);
            values.lineTo(v);
        }
    }
    p.setPen(QPen(QColor(0, 110, 200), 1.6, Qt::DashLine));
    p.drawPath(reference);
    p.setPen(QPen(Qt::black, 1.8));
    p.drawPath(values);
    p.setBrush(Qt::black);
    for (std::size_t i = 0; i < n; ++i) p.drawEllipse(QPointF(x(i), y(curve[i].db)), 2.8, 2.8);
    p.setBrush(Qt::NoBrush);

    // The legend and the rating, in the upper corner away from a wall's rising curve.
    const QString rated = QString::fromStdString(rating::RatingText(result, quantity));
    const double legendX = result.kind == rating::Kind::Airborne ? kPlotArea.left() + 14 : kPlotArea.right() - 330;
    QFont bold = p.font();
    bold.setBold(true);
    bold.setPixelSize(15);
    p.setFont(bold);
    p.setPen(Qt::black);
    p.drawText(QPointF(legendX, kPlotArea.top() + 24), rated);
    QFont plain = bold;
    plain.setBold(false);
    plain.setPixelSize(12);
    p.setFont(plain);
    const double ly = kPlotArea.top() + 44;
    p.setPen(QPen(Qt::black, 1.8));
    p.drawLine(QPointF(legendX, ly), QPointF(legendX + 26, ly));
    p.drawText(QPointF(legendX + 34, ly + 4), QString::fromStdString(quantity));
    p.setPen(QPen(QColor(0, 110, 200), 1.6, Qt::DashLine));
    p.drawLine(QPointF(legendX, ly + 18), QPointF(legendX + 26, ly + 18));
    p.setPen(Qt::black);
    p.drawText(QPointF(legendX + 34, ly + 22), QStringLiteral("reference curve, moved"));
    p.fillRect(QRectF(legendX, ly + 30, 26, 10), QColor(230, 70, 50, 90));
    p.drawText(QPointF(legendX + 34, ly + 40),
               QStringLiteral("unfavourable deviations: %1 dB").arg(result.unfavourableSumDb, 0, 'f', 1));

    DrawFrame(p, QStringLiteral("frequency (Hz)"), QStringLiteral("dB"), QString::fromStdString(title),
              result.fraction == 1 ? QStringLiteral("octave bands") : QStringLiteral("one-third octave bands"));
    p.end();
    return SavePng(image, pngPath);
}

} // namespace tools
