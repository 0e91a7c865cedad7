#include "tools/common/LevelPlot.h"

#include "tools/common/PlotDrawing.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace tools {

bool SaveLevelPlot(const level::Result& result, const std::string& title, const std::string& pngPath)
{
    using namespace drawing;
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    SetUpPainter(p);
    const char* unit = result.spl ? "dB SPL" : "dBFS";
    std::vector<double> nominal;
    double lowest = INFINITY, highest = -INFINITY;
    for (const level::Band& b : result.bands) {
        nominal.push_back(b.nominalHz);
        if (!std::isfinite(b.leqDb)) continue;
        lowest = std::min(lowest, b.leqDb);
        highest = std::max(highest, b.leqDb);
    }
    for (double broadband : {result.laeqDb, result.lceqDb, result.lzeqDb})
        if (std::isfinite(broadband)) highest = std::max(highest, broadband);
    if (!std::isfinite(lowest)) lowest = highest = std::isfinite(highest) ? highest : 0.0;
    // Room above the highest bar for the broadband levels' lines.
    const BandAxes axes(result.bands.size(), lowest, highest, 30.0);
    DrawBandGrid(p, axes, nominal);

    const double halfWidth = 0.36 * 2.0 * axes.HalfWidth();
    for (std::size_t i = 0; i < result.bands.size(); ++i) {
        const double db = result.bands[i].leqDb;
        if (!std::isfinite(db)) continue;
        const double top = axes.Y(std::max(db, axes.bottomDb));
        p.fillRect(QRectF(axes.X(i) - halfWidth, top, 2 * halfWidth, kPlotArea.bottom() - top), QColor(0, 110, 200));
        if (result.bands.size() <= 12) {
            p.setPen(Qt::black);
            p.drawText(QRectF(axes.X(i) - 30, top - 16, 60, 14), Qt::AlignCenter, QString::number(db, 'f', 1));
        }
    }

    QFont bold = p.font();
    bold.setBold(true);
    bold.setPixelSize(15);
    p.setFont(bold);
    p.setPen(Qt::black);
    const auto number = [](double db) { return std::isfinite(db) ? QString::number(db, 'f', 1) : QStringLiteral("-"); };
    p.drawText(QPointF(kPlotArea.left() + 14, kPlotArea.top() + 24),
               QStringLiteral("LAeq %1   LCeq %2   LZeq %3 %4")
                   .arg(number(result.laeqDb), number(result.lceqDb), number(result.lzeqDb), QString::fromLatin1(unit)));
    QFont plain = bold;
    plain.setBold(false);
    plain.setPixelSize(12);
    p.setFont(plain);

    QString subtitle = result.fraction == 1 ? QStringLiteral("Leq of octave bands") : QStringLiteral("Leq of one-third octave bands");
    if (result.positions.size() > 1)
        subtitle += QStringLiteral(", energy mean of %1 positions").arg(result.positions.size());
    else if (result.positions.size() == 1)
        subtitle += QStringLiteral(", %1 s").arg(result.positions.front().seconds, 0, 'f', 1);
    DrawFrame(p, QStringLiteral("frequency (Hz)"), QString::fromLatin1(unit), QString::fromStdString(title), subtitle);
    p.end();
    return SavePng(image, pngPath);
}

} // namespace tools
