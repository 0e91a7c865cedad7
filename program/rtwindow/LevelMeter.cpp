#include "program/rtwindow/LevelMeter.h"

#include "program/rtwindow/Texts.h"

#include <QPainter>
#include <QPaintEvent>

#include <algorithm>
#include <cmath>

namespace rtwin {

namespace {
// Above this the bar turns amber: less than 6 dB of headroom left for the loudest burst.
constexpr double kHotDbfs = -6.0;
} // namespace

LevelMeter::LevelMeter(QWidget* parent) : QWidget(parent)
{
    setAccessibleName(Tr(L"入力レベル"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void LevelMeter::Show(double levelDbfs, double peakDbfs, bool clipped)
{
    m_level = levelDbfs;
    const auto now = std::chrono::steady_clock::now();
    if (peakDbfs >= m_peak || std::chrono::duration<double>(now - m_peakTime).count() > kHoldSeconds) {
        m_peak = peakDbfs;
        m_peakTime = now;
    }
    m_clipped = m_clipped || clipped;
    update();
}

void LevelMeter::Reset()
{
    m_level = m_peak = -300;
    m_clipped = false;
    update();
}

void LevelMeter::SetSplOffset(std::optional<double> offsetDb)
{
    m_splOffset = offsetDb;
    update();
}

QString LevelMeter::ReadingText() const
{
    if (m_level < -200)
        return QStringLiteral("—");
    if (m_splOffset)
        return QStringLiteral("%1 dB SPL").arg(m_level + *m_splOffset, 0, 'f', 1);
    return QStringLiteral("%1 dBFS").arg(m_level, 0, 'f', 1);
}

std::vector<LevelMeter::Tick> LevelMeter::Ticks() const
{
    // Round numbers of the unit read: 40, 60, 80 dB SPL, not the dBFS grid moved by the offset.
    const double offset = m_splOffset.value_or(0.0);
    std::vector<Tick> ticks;
    for (int v = int(std::ceil((kFloorDbfs + offset) / 10.0)) * 10; v <= offset + 1e-9; v += 10)
        ticks.push_back({v, v - offset, v % 20 == 0});
    return ticks;
}

QSize LevelMeter::sizeHint() const
{
    const int h = fontMetrics().height();
    return {h * 24, h * 2 + 6};
}

QSize LevelMeter::minimumSizeHint() const
{
    const int h = fontMetrics().height();
    return {h * 12, h * 2 + 6};
}

void LevelMeter::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, false);
    const QFontMetrics fm = fontMetrics();
    const int textW = fm.horizontalAdvance(QStringLiteral("-100.0 dB SPL ")) + fm.horizontalAdvance(Tr(L"クリップ")) + 8;
    const QRect bar(0, 0, std::max(10, width() - textW), height() / 2);
    const QRect scale(bar.left(), bar.bottom() + 1, bar.width(), height() - bar.height() - 1);
    auto x = [&](double db) {
        const double u = std::clamp((db - kFloorDbfs) / -kFloorDbfs, 0.0, 1.0);
        return bar.left() + int(std::lround(u * (bar.width() - 1)));
    };
    p.fillRect(bar, palette().color(QPalette::Base));
    p.setPen(palette().color(QPalette::Mid));
    p.drawRect(bar.adjusted(0, 0, -1, -1));
    if (m_level > kFloorDbfs) {
        const QColor fill = m_level > kHotDbfs ? QColor(0xd0, 0x8a, 0x10) : QColor(0x2e, 0x8b, 0x57);
        p.fillRect(QRect(QPoint(bar.left() + 1, bar.top() + 1), QPoint(x(m_level), bar.bottom() - 1)), fill);
    }
    if (m_peak > kFloorDbfs) {
        p.setPen(QPen(palette().color(QPalette::WindowText), 2));
        p.drawLine(x(m_peak), bar.top() + 1, x(m_peak), bar.bottom() - 1);
    }
    p.setPen(palette().color(QPalette::WindowText));
    for (const Tick& tick : Ticks()) {
        const int tx = x(tick.dbfs);
        p.drawLine(tx, scale.top(), tx, scale.top() + 3);
        if (tick.labelled) {
            const QString label = QString::number(tick.value);
            const int w = fm.horizontalAdvance(label);
            const int lx = std::clamp(tx - w / 2, scale.left(), scale.right() - w);
            p.drawText(lx, scale.top() + 4 + fm.ascent(), label);
        }
    }
    QRect text(bar.right() + 8, 0, width() - bar.right() - 8, bar.height());
    p.drawText(text, Qt::AlignLeft | Qt::AlignVCenter, ReadingText());
    if (m_clipped) {
        QRect warn(bar.right() + 8, bar.height(), width() - bar.right() - 8, height() - bar.height());
        p.setPen(QColor(0xc0, 0x20, 0x20));
        QFont bold = font();
        bold.setBold(true);
        p.setFont(bold);
        p.drawText(warn, Qt::AlignLeft | Qt::AlignVCenter, Tr(L"クリップ"));
    }
}

} // namespace rtwin
