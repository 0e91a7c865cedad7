// A saved set of results: written to a folder and opened again.
#include "program/rtwindow/MeasureWindow.h"

#include "program/rtwindow/DecayPlot.h"
#include "program/rtwindow/Texts.h"
#include "platform/sys/AtomicFile.h"

#include <QBuffer>
#include <QFileDialog>
#include <QImage>
#include <QStatusBar>

#include <fstream>
#include <iterator>

namespace rtwin {

bool MeasureWindow::SaveTo(const std::filesystem::path& folder)
{
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    ec.clear();
    const std::string json = reverb::FormatJson(m_result);
    const std::string csv = reverb::FormatCsv(m_result);
    bool ok = sys::WriteWholeFile((folder / "results.json").string(), json) &&
              sys::WriteWholeFile((folder / "results.csv").string(), csv);
    const QSize size(m_plot->fontMetrics().height() * 40, m_plot->fontMetrics().height() * 24);
    DecayPlot painter;
    painter.setFont(m_plot->font());
    for (const reverb::BandResult& b : m_result.bands) {
        painter.SetBand(WithCurve(b));
        QByteArray png;
        {
            QImage image = painter.Render(size);
            QBuffer buffer(&png);
            buffer.open(QIODevice::WriteOnly);
            ok = ok && image.save(&buffer, "PNG");
        }
        const auto name = "decay-" + reverb::BandLabel(b.fraction, b.exponent) + ".png";
        ok = ok && sys::WriteWholeFile((folder / name).string(), png.constData(), std::size_t(png.size()));
    }
    // The recordings of every position, so the set can be analysed again.
    std::error_code none;
    if (std::filesystem::is_directory(m_sessionFolder, none) && folder != m_sessionFolder)
        for (const auto& entry : std::filesystem::directory_iterator(m_sessionFolder, none))
            if (entry.is_directory())
                std::filesystem::copy(entry.path(), folder / entry.path().filename(),
                                      std::filesystem::copy_options::recursive |
                                          std::filesystem::copy_options::overwrite_existing,
                                      ec);
    if (!ok || ec) {
        ShowMessage(Tr(L"保存できませんでした: %1").arg(QString::fromStdString(folder.string())));
        return false;
    }
    statusBar()->showMessage(Tr(L"保存しました: %1").arg(QString::fromStdString(folder.string())));
    return true;
}

bool MeasureWindow::OpenFrom(const std::filesystem::path& resultsJson)
{
    std::ifstream in(resultsJson, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    const auto table = in || in.eof() ? reverb::ParseJson(text) : std::nullopt;
    if (!table) {
        ShowMessage(Tr(L"測定結果のファイルではありません: %1").arg(QString::fromStdString(resultsJson.string())));
        return false;
    }
    m_positions.clear();
    m_current = {};
    ShowTable(*table);
    UpdateEnabled();
    return true;
}

void MeasureWindow::SaveWithDialog()
{
    const QString folder = QFileDialog::getExistingDirectory(this, Tr(L"保存先のフォルダ"));
    if (!folder.isEmpty())
        SaveTo(folder.toStdString());
}

void MeasureWindow::OpenWithDialog()
{
    const QString file = QFileDialog::getOpenFileName(this, Tr(L"測定結果を開く"), QString(),
                                                      Tr(L"測定結果 (*.json)"));
    if (!file.isEmpty())
        OpenFrom(file.toStdString());
}

} // namespace rtwin
