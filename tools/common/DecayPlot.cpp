#include "tools/common/DecayPlot.h"

#include "program/report/Report.h"
#include "platform/sys/AtomicFile.h"

#include <QBuffer>
#include <QByteArray>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QString>

namespace tools {
namespace {

constexpr int kColumns = 3;
constexpr int kPanelWidth = report::kPanelSize.width(), kPanelHeight = report::kPanelSize.height();
constexpr int kHeader = 50;   // above the panels

} // namespace

bool SaveDecayPlot(const reverb::PositionResult& position, bool splLevels, const std::string& pngPath,
                   const std::string& caption)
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
        report::DrawDecayPanel(p, cell, position.bands[i], splLevels, QString::fromStdString(caption));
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
