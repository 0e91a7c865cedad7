// A saved set of results: written to a folder and opened again.
#include "program/rtwindow/MeasureWindow.h"

#include "program/report/Report.h"
#include "program/rtwindow/Texts.h"
#include "platform/sys/AtomicFile.h"
#include "platform/sys/FileIdentity.h"
#include "platform/sys/Sys.h"

#include <QBuffer>
#include <QFileDialog>
#include <QImage>
#include <QStatusBar>

namespace rtwin {

namespace {

namespace fs = std::filesystem;

// A folder that holds a saved set, or a measurement of the command line's: saving into it would
// mix two sets under one results.json.
bool HoldsSet(const fs::path& folder)
{
    if (measure::HoldsMeasurement(folder)) return true;
    std::error_code ec;
    for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name == "results.csv" || name.starts_with("position-") || name.starts_with("decay-")) return true;
    }
    return false;
}

QString Shown(const fs::path& path) { return QString::fromStdString(path.string()); }

} // namespace

bool MeasureWindow::SaveTo(const fs::path& folder)
{
    // Inside the session's folder the copy of the recordings would go into what it copies.
    if (sys::IsWithinFolder(folder, m_sessionFolder)) {
        ShowMessage(Tr(L"測定中の録音のフォルダには保存できません。別のフォルダを選んでください: %1").arg(Shown(folder)));
        return false;
    }
    const bool sameAsBefore = m_savedTo && sys::SameFile(folder, *m_savedTo);
    if (!sameAsBefore && HoldsSet(folder)) {
        ShowMessage(Tr(L"このフォルダには別の測定結果があります。空のフォルダを選んでください: %1").arg(Shown(folder)));
        return false;
    }
    std::optional<fs::path> failed;
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (!fs::is_directory(folder, ec)) failed = folder;
    auto write = [&](const fs::path& file, const void* data, std::size_t bytes) {
        if (!failed && !sys::WriteWholeFile(file.string(), data, bytes)) failed = file;
    };

    // The recordings of every position first, so the set can be analysed again; results.json
    // comes last, so that a set with it is whole.
    // A position continued after a Stop has a folder for each run, oldest first: a later run's
    // files (its results.json, which holds the bands before it) take the place of an earlier's.
    std::vector<std::vector<fs::path>> recordings = m_positionFolders;
    if (!m_current.bands.empty()) recordings.push_back(m_currentFolders);
    for (std::size_t i = 0; i < recordings.size() && !failed; ++i) {
        if (recordings[i].empty()) continue;
        const fs::path to = folder / ("position-" + std::to_string(i + 1));
        fs::create_directory(to, ec);
        if (!fs::is_directory(to, ec)) {
            failed = to;
            break;
        }
        for (const fs::path& from : recordings[i]) {
            for (auto it = fs::directory_iterator(from, ec); !failed && !ec && it != fs::directory_iterator();
                 it.increment(ec))
                if (it->is_regular_file(ec) && !sys::CopyWholeFile(it->path().string(), (to / it->path().filename()).string()))
                    failed = to / it->path().filename();
            if (ec && !failed) failed = from;
        }
        if (!failed) WriteKeptDecays(to, int(i), failed);
    }

    // The report's decay panel, at a size that reads on paper: three pixels a panel unit.
    const QSize size = report::kPanelSize * 3;
    const QString date = m_result.setUp ? QString::fromStdString(m_result.setUp->dateTime) : QString();
    for (const reverb::BandResult& b : m_result.bands) {
        if (failed) break;
        QByteArray png;
        QImage image = report::DecayImage(WithCurve(b), m_result.splLevels, date, size);
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        const fs::path file = folder / ("decay-" + reverb::BandLabel(b.fraction, b.exponent) + ".png");
        if (!image.save(&buffer, "PNG")) failed = file;
        write(file, png.constData(), std::size_t(png.size()));
    }
    const std::string csv = reverb::FormatCsv(m_result);
    write(folder / "results.csv", csv.data(), csv.size());
    const std::string json = reverb::FormatJson(m_result);
    write(folder / "results.json", json.data(), json.size());
    if (failed) {
        ShowMessage(Tr(L"保存できませんでした: %1").arg(Shown(*failed)));
        return false;
    }
    m_savedTo = folder;
    statusBar()->showMessage(Tr(L"保存しました: %1").arg(Shown(folder)));
    return true;
}

void MeasureWindow::OpenFrom(const fs::path& resultsJson)
{
    if (m_opening || Running()) return;
    if (m_openThread.joinable()) m_openThread.join();
    m_opening = true;
    UpdateEnabled();
    // Off the window's thread: a file on a slow or hung file system must not freeze the window.
    m_openThread = std::thread([this, resultsJson] {
        std::optional<OpenedSet> set = ReadSavedSet(resultsJson, kMaxResultsBytes);
        QMetaObject::invokeMethod(this, [this, resultsJson, set = std::move(set)] { OpenEnded(resultsJson, set); },
                                  Qt::QueuedConnection);
    });
}

void MeasureWindow::OpenEnded(const fs::path& resultsJson, const std::optional<OpenedSet>& set)
{
    m_opening = false;
    UpdateEnabled();
    if (!set) {
        ShowMessage(Tr(L"測定結果のファイルではありません: %1").arg(Shown(resultsJson)));
        return;
    }
    // What is shown now is that set, not this session's: its positions are the set's, read back
    // from the recordings saved with it, and another position measured now is added to them.
    m_positions = set->positions;
    m_positionFolders.clear();
    for (const fs::path& folder : set->folders)
        m_positionFolders.push_back(folder.empty() ? std::vector<fs::path>{} : std::vector<fs::path>{folder});
    m_positionSources = set->sources;
    m_current = {};
    m_currentFolders.clear();
    m_savedTo.reset();
    m_decaysKept.clear();
    m_opened = OpenedFrom{resultsJson, set->table.splLevels, set->table.calibration};
    m_setUp = set->table.setUp;
    ShowTable(set->table);
    UpdateEnabled();
}

bool MeasureWindow::ReportTo(const std::filesystem::path& pdf)
{
    if (!report::WritePdf(m_result, pdf.string())) {
        ShowMessage(Tr(L"報告書を書き込めませんでした: %1").arg(QString::fromStdString(pdf.string())));
        return false;
    }
    statusBar()->showMessage(Tr(L"報告書を書き込みました: %1").arg(QString::fromStdString(pdf.string())));
    return true;
}

void MeasureWindow::ReportWithDialog()
{
    const QString file = QFileDialog::getSaveFileName(this, Tr(L"報告書の保存先"), QString(), Tr(L"PDF (*.pdf)"));
    if (!file.isEmpty())
        ReportTo(file.toStdString());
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
