#include "program/rtwindow/BandBars.h"

#include "program/rtwindow/Texts.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace rtwin {

BandBars::BandBars(QWidget* parent) : QWidget(parent)
{
    setAccessibleName(Tr(L"帯域レベル"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void BandBars::Show(const std::vector<QString>& labels, const std::vector<double>& levelsDbfs,
                    const std::vector<double>& leqDbfs)
{
    m_labels = labels;
    m_levels = levelsDbfs;
    m_leqs = leqDbfs;
    update();
}

void BandBars::SetSplOffset(std::optional<double> offsetDb)
{
    m_splOffset = offsetDb;
    update();
}

QSize BandBars::sizeHint() const
{
    const int h = fontMetrics().height();
    return {h * 44, h * 20};
}

QSize BandBars::minimumSizeHint() const
{
    const int h = fontMetrics().height();
    return {h * 24, h * 10};
}

void BandBars::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QFontMetrics fm = fontMetrics();
    const double offset = m_splOffset.value_or(0.0);
    // The scale's top: full scale in the unit shown, up to whole tens.
    const double top = std::ceil(offset / 10.0) * 10.0, bottom = top - kRangeDb;
    const int left = fm.horizontalAdvance(QStringLiteral("-100 ")) + 4;
    // The unit above the scale, the bands' names below the plot.
    const int top0 = fm.height() * 3 / 2;
    const QRect plot(left, top0, std::max(10, width() - left - 4), std::max(10, height() - top0 - fm.height() - 4));
    const auto y = [&](double db) {
        const double u = std::clamp((db - bottom) / kRangeDb, 0.0, 1.0);
        return plot.bottom() - u * plot.height();
    };
    p.fillRect(plot, palette().color(QPalette::Base));
    p.setPen(palette().color(QPalette::Midlight));
    for (double db = bottom; db <= top; db += 10.0) p.drawLine(QPointF(plot.left(), y(db)), QPointF(plot.right(), y(db)));
    p.setPen(palette().color(QPalette::WindowText));
    for (double db = bottom; db <= top; db += 20.0)
        p.drawText(QRectF(0, y(db) - fm.height() / 2.0, left - 4, fm.height()), Qt::AlignRight | Qt::AlignVCenter,
                   QString::number(db, 'f', 0));
    p.drawText(QRectF(0, 0, left + 40, fm.height()), Qt::AlignLeft,
               m_splOffset ? QStringLiteral("dB SPL") : QStringLiteral("dBFS"));

    const std::size_t n = m_labels.size();
    if (n == 0) {
        p.setPen(palette().color(QPalette::Mid));
        p.drawRect(plot.adjusted(0, 0, -1, -1));
        return;
    }
    const double width = static_cast<double>(plot.width()) / static_cast<double>(n);
    const QColor bar(0x2e, 0x8b, 0x57), mark(0x1f, 0x4e, 0x99);
    for (std::size_t i = 0; i < n; ++i) {
        const double x0 = plot.left() + width * static_cast<double>(i);
        if (i < m_levels.size() && std::isfinite(m_levels[i]) && m_levels[i] + offset > bottom) {
            const double t = y(m_levels[i] + offset);
            p.fillRect(QRectF(x0 + width * 0.15, t, width * 0.7, plot.bottom() - t), bar);
        }
        if (i < m_leqs.size() && std::isfinite(m_leqs[i]) && m_leqs[i] + offset > bottom) {
            p.setPen(QPen(mark, 2));
            const double t = y(m_leqs[i] + offset);
            p.drawLine(QPointF(x0 + width * 0.05, t), QPointF(x0 + width * 0.95, t));
        }
        // Every band's name where there is room, else every third (the octaves' names among them).
        const bool room = fm.horizontalAdvance(QStringLiteral("1.25k")) < width;
        if (room || i % 3 == 1) {
            p.setPen(palette().color(QPalette::WindowText));
            const double w = room ? width : width * 3;
            p.drawText(QRectF(x0 + width / 2 - w / 2, plot.bottom() + 2, w, fm.height()), Qt::AlignCenter, m_labels[i]);
        }
    }
    p.setPen(palette().color(QPalette::Mid));
    p.drawRect(plot.adjusted(0, 0, -1, -1));
}

} // namespace rtwin
