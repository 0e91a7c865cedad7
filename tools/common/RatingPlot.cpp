#include "tools/common/RatingPlot.h"

#include "tools/common/PlotDrawing.h"

#include "platform/i18n/Translate.h"
#include "platform/sys/Sys.h"

#include <QPainterPath>
#include <QPolygonF>

#include <algorithm>
#include <cmath>

namespace tools {

namespace {

QString Tr(const wchar_t* original) { return QString::fromStdWString(i18n::Tr(original)); }

} // namespace

std::string RatingTitle(rating::Kind kind)
{
    return sys::WideToUtf8(i18n::Tr(kind == rating::Kind::Airborne ? L"空気音遮断" : L"床衝撃音遮断"));
}

void DrawRatingPlot(QPainter& p, const rating::Result& result, const std::string& quantity, const std::string& title,
                    const RatingPlotMarks& marks)
{
    using namespace drawing;
    SetUpPainter(p);
    const std::vector<rating::CurvePoint>& curve = result.curve;
    const std::size_t n = curve.size();
    double lowest = curve.front().db, highest = curve.front().db;
    std::vector<double> nominal;
    for (const rating::CurvePoint& c : curve) {
        lowest = std::min({lowest, c.db, c.referenceDb});
        highest = std::max({highest, c.db, c.referenceDb});
        nominal.push_back(c.nominalHz);
    }
    // Room for the rating's line at the top.
    const BandAxes axes(n, lowest, highest);
    const auto x = [&](std::size_t i) { return axes.X(i); };
    const auto y = [&](double db) { return axes.Y(db); };
    DrawBandGrid(p, axes, nominal);

    // The unfavourable deviations: the area between the values and the moved curve, band by band
    // as a bar of the band's width where the values fall short (airborne) or exceed it (impact).
    const double halfWidth = axes.HalfWidth();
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
    // A limit of measurement: the true value lies beyond the point, up for insulation, down for
    // an impact level.
    const double pointing = result.kind == rating::Kind::Airborne ? -1.0 : 1.0;
    const auto isLimit = [&](double hz) {
        return std::find(marks.limitHz.begin(), marks.limitHz.end(), hz) != marks.limitHz.end();
    };
    const auto triangle = [&](QPointF at) {
        const QPointF tip(at.x(), at.y() + pointing * 16.0);
        p.drawPolygon(QPolygonF({tip, QPointF(at.x() - 5.5, at.y() + pointing * 6.0), QPointF(at.x() + 5.5, at.y() + pointing * 6.0)}));
    };
    p.setPen(QPen(QColor(200, 40, 30), 1.6));
    for (std::size_t i = 0; i < n; ++i)
        if (isLimit(curve[i].nominalHz)) triangle(QPointF(x(i), y(curve[i].db)));

    // The legend and the rating, in the upper corner away from a wall's rising curve.
    const QString rated =
        QString::fromStdString(marks.ratingLine.empty() ? rating::RatingText(result, quantity) : marks.ratingLine);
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
    p.drawText(QPointF(legendX + 34, ly + 22), Tr(L"移動した基準曲線"));
    p.fillRect(QRectF(legendX, ly + 30, 26, 10), QColor(230, 70, 50, 90));
    p.drawText(QPointF(legendX + 34, ly + 40),
               Tr(L"不利なずれの和: %1 dB").arg(result.unfavourableSumDb, 0, 'f', 1));
    if (!marks.limitHz.empty()) {
        p.setPen(QPen(QColor(200, 40, 30), 1.6));
        triangle(QPointF(legendX + 13, ly + 56 - pointing * 8.0));
        p.setPen(Qt::black);
        p.drawText(QPointF(legendX + 34, ly + 60), Tr(L"測定限界 (暗騒音)"));
    }

    DrawFrame(p, Tr(L"周波数 (Hz)"), QStringLiteral("dB"), QString::fromStdString(title),
              result.fraction == 1 ? Tr(L"オクターブ帯域") : Tr(L"1/3 オクターブ帯域"));
}

bool SaveRatingPlot(const rating::Result& result, const std::string& quantity, const std::string& title,
                    const std::string& pngPath, const RatingPlotMarks& marks)
{
    using namespace drawing;
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    DrawRatingPlot(p, result, quantity, title, marks);
    p.end();
    return SavePng(image, pngPath);
}

} // namespace tools
