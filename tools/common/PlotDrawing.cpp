#include "tools/common/PlotDrawing.h"

#include "tools/common/Plot.h"

#include "platform/sys/AtomicFile.h"

#include <QBuffer>
#include <QByteArray>
#include <QFont>
#include <QGuiApplication>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace tools {
namespace drawing {

bool SavePng(const QImage& image, const std::string& pngPath)
{
    QByteArray png;
    QBuffer buffer(&png);
    if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG"))
        return false;
    return sys::WriteWholeFile(pngPath, png.constData(), static_cast<std::size_t>(png.size()));
}

void DrawFrame(QPainter& p, const QString& xName, const QString& yName, const QString& title, const QString& subtitle)
{
    p.setPen(Qt::black);
    p.drawRect(kPlotArea);
    p.drawText(QRectF(0, kPlotArea.bottom() + 24, kWidth, 16), Qt::AlignCenter, xName);
    p.save();
    p.translate(14, kTop + kPlotArea.height() / 2);
    p.rotate(-90);
    p.drawText(QRectF(-100, -8, 200, 16), Qt::AlignCenter, yName);
    p.restore();
    const QFont font = p.font();
    QFont bold = font;
    bold.setBold(true);
    bold.setPixelSize(14);
    p.setFont(bold);
    p.drawText(QPointF(kLeft, 22), title);
    p.setFont(font);
    p.drawText(QPointF(kLeft, 42), subtitle);
}

BandAxes::BandAxes(std::size_t count, double lowestDb, double highestDb, double headroomDb)
    : bands(count), bottomDb(std::floor(lowestDb / 10.0) * 10.0 - 10.0),
      topDb(std::ceil((highestDb + headroomDb) / 10.0) * 10.0)
{
}

double BandAxes::X(std::size_t band) const
{
    return kPlotArea.left() + (static_cast<double>(band) + 0.5) / static_cast<double>(bands) * kPlotArea.width();
}

double BandAxes::Y(double db) const { return kPlotArea.top() + (topDb - db) / (topDb - bottomDb) * kPlotArea.height(); }

double BandAxes::HalfWidth() const { return 0.5 * kPlotArea.width() / static_cast<double>(bands); }

void DrawBandGrid(QPainter& p, const BandAxes& axes, const std::vector<double>& nominalHz)
{
    p.setPen(QColor(225, 225, 225));
    for (double db = axes.bottomDb; db <= axes.topDb; db += 10.0)
        p.drawLine(QPointF(kPlotArea.left(), axes.Y(db)), QPointF(kPlotArea.right(), axes.Y(db)));
    p.setPen(Qt::black);
    for (double db = axes.bottomDb; db <= axes.topDb; db += 10.0)
        p.drawText(QRectF(0, axes.Y(db) - 8, kLeft - 6, 16), Qt::AlignRight | Qt::AlignVCenter, QString::number(db, 'f', 0));
    for (std::size_t i = 0; i < nominalHz.size(); ++i) {
        const double hz = nominalHz[i];
        const QString label = hz >= 1000 ? QString::number(hz / 1000.0, 'g', 3) + "k" : QString::number(hz, 'g', 4);
        p.drawText(QRectF(axes.X(i) - 24, kPlotArea.bottom() + 4, 48, 14), Qt::AlignCenter, label);
    }
}

void SetUpPainter(QPainter& p)
{
    p.setRenderHint(QPainter::Antialiasing);
    QFont font = p.font();
    font.setPixelSize(12);
    p.setFont(font);
}

} // namespace drawing

namespace {

// Qt's own notes ("XDG_RUNTIME_DIR not set", font database remarks) say nothing to the user of a
// command-line tool, whose every line starts with the tool's name: they are dropped. A fatal one
// is still said, under the tool's name, before Qt ends the process.
const char* g_programName = "";

void QuietQtMessages(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type == QtFatalMsg)
        std::fprintf(stderr, "%s: %s\n", g_programName, message.toLocal8Bit().constData());
}

} // namespace

ImageApplication::ImageApplication(char* programName) : m_argv{programName, nullptr}
{
    const char* slash = std::strrchr(programName, '/');
    g_programName = slash ? slash + 1 : programName;
    qInstallMessageHandler(QuietQtMessages);
    // Only images are drawn: the offscreen platform gives Qt its fonts without a display.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    m_pApp = std::make_unique<QGuiApplication>(m_nArgc, m_argv);
}

ImageApplication::~ImageApplication() = default;

} // namespace tools
