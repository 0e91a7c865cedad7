// The decays of a band: each seen on its own, and a bad one (a door slammed, a cough) left out of
// the position's average, the band then analysed again from its recording without it.
#include "program/rtwindow/MeasureWindow.h"

#include "program/rtwindow/DecayPlot.h"
#include "program/rtwindow/Texts.h"
#include "platform/sys/AtomicFile.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace rtwin {

namespace {

QString SecondsOf(const std::optional<reverb::Fit>& fit)
{
    return fit ? QString::number(fit->seconds, 'f', 3) : QStringLiteral("—");
}

} // namespace

std::optional<reverb::Calibration> MeasureWindow::SetCalibration() const
{
    return m_result.splLevels ? m_result.calibration : std::nullopt;
}

const std::vector<std::filesystem::path>& MeasureWindow::FoldersOf(int position) const
{
    static const std::vector<std::filesystem::path> none;
    if (position >= 0 && position < int(m_positionFolders.size())) return m_positionFolders[std::size_t(position)];
    if (position == int(m_positions.size()) && !m_current.bands.empty()) return m_currentFolders;
    return none;
}

std::vector<MeasureWindow::Decay> MeasureWindow::DecaysOf(int fraction, int exponent) const
{
    std::vector<Decay> decays;
    const int positions = int(m_positions.size()) + (m_current.bands.empty() ? 0 : 1);
    for (int p = 0; p < positions; ++p) {
        // A later run of a position (a Start after a Stop) holds the bands it measured.
        const auto& folders = FoldersOf(p);
        for (auto folder = folders.rbegin(); folder != folders.rend(); ++folder) {
            const std::filesystem::path wav = measure::RecordingIn(*folder, {fraction, exponent});
            std::error_code ec;
            if (!std::filesystem::is_regular_file(wav, ec)) continue;
            const std::optional<std::vector<double>> offs = measure::ReadOffsBeside(wav);
            if (!offs) break;
            const auto kept = m_decaysKept.find({p, fraction, exponent});
            for (std::size_t i = 0; i < offs->size(); ++i)
                decays.push_back({p, int(i), (*offs)[i],
                                  kept == m_decaysKept.end() || i >= kept->second.size() || kept->second[i], wav});
            break;
        }
    }
    return decays;
}

std::optional<reverb::BandResult> MeasureWindow::DecayAlone(const Decay& decay) const
{
    return measure::AnalyzeRecording(decay.recording, {decay.offSeconds}, SetCalibration());
}

bool MeasureWindow::KeepDecay(const Decay& decay, bool keep)
{
    if (Running()) return false;
    const std::optional<bands::Band> band = measure::BandOfRecording(decay.recording);
    const std::optional<std::vector<double>> offs = measure::ReadOffsBeside(decay.recording);
    if (!band || !offs || decay.index < 0 || decay.index >= int(offs->size())) {
        ShowMessage(Tr(L"録音を読めません: %1").arg(QString::fromStdString(decay.recording.string())));
        return false;
    }
    const std::tuple<int, int, int> key{decay.position, band->fraction, band->exponent};
    std::vector<bool> kept = m_decaysKept.contains(key) ? m_decaysKept[key] : std::vector<bool>(offs->size(), true);
    kept.resize(offs->size(), true);
    kept[std::size_t(decay.index)] = keep;
    std::vector<double> used;
    for (std::size_t i = 0; i < offs->size(); ++i)
        if (kept[i]) used.push_back((*offs)[i]);
    if (used.empty()) {
        ShowMessage(Tr(L"この位置の最後の減衰は除けません"));
        return false;
    }
    std::optional<reverb::BandResult> analysed = measure::AnalyzeRecording(decay.recording, used, SetCalibration());
    if (!analysed) {
        ShowMessage(Tr(L"録音を読めません: %1").arg(QString::fromStdString(decay.recording.string())));
        return false;
    }
    reverb::PositionResult& position =
        decay.position < int(m_positions.size()) ? m_positions[std::size_t(decay.position)] : m_current;
    for (reverb::BandResult& b : position.bands)
        if (b.fraction == band->fraction && b.exponent == band->exponent) b = *analysed;
    m_decaysKept[key] = kept;
    // The set is this window's now: what it shows follows from its positions.
    m_opened.reset();
    const bool spl = m_result.splLevels;
    const std::optional<reverb::Calibration> calibration = m_result.calibration;
    reverb::Result table = CombinePositions(AllPositions(), AllSources(), spl);
    table.calibration = calibration;
    ShowTable(table);
    return true;
}

// Where a Save puts the choice: the switch-offs kept, and the position's own results of them.
bool MeasureWindow::WriteKeptDecays(const std::filesystem::path& folder, int position, std::optional<std::filesystem::path>& failed) const
{
    const auto& positions = AllPositions();
    const auto& sources = AllSources();
    bool any = false;
    for (const auto& [key, kept] : m_decaysKept) {
        const auto [p, fraction, exponent] = key;
        if (p != position || std::all_of(kept.begin(), kept.end(), [](bool k) { return k; })) continue;
        const std::filesystem::path wav = measure::RecordingIn(folder, {fraction, exponent});
        const std::optional<std::vector<double>> offs = measure::ReadOffsBeside(wav);
        if (!offs) continue;
        std::vector<double> used;
        for (std::size_t i = 0; i < offs->size() && i < kept.size(); ++i)
            if (kept[i]) used.push_back((*offs)[i]);
        const std::string text = measure::OffsText(used);
        if (!sys::WriteWholeFile(measure::OffsFileBeside(wav).string(), text)) {
            failed = measure::OffsFileBeside(wav);
            return false;
        }
        any = true;
    }
    if (any && position < int(positions.size())) {
        const int source = position < int(sources.size()) ? sources[std::size_t(position)] : 1;
        reverb::Result one = CombinePositions({positions[std::size_t(position)]}, {source}, m_result.splLevels);
        one.calibration = m_result.calibration;
        const std::string json = measure::ResultsJson(one, source);
        if (!sys::WriteWholeFile((folder / measure::kResultsFileName).string(), json)) {
            failed = folder / measure::kResultsFileName;
            return false;
        }
    }
    return true;
}

void MeasureWindow::ShowDecays()
{
    const int row = m_tableWidget->currentRow();
    if (Running() || row < 0 || row >= int(m_result.bands.size())) return;
    const reverb::BandResult band = m_result.bands[std::size_t(row)];
    const QString label = QString::fromStdString(reverb::BandLabel(band.fraction, band.exponent));

    QDialog dialog(this);
    dialog.setObjectName(QStringLiteral("decaysDialog"));
    dialog.setWindowTitle(Tr(L"%1 Hz 帯域の減衰").arg(label));
    auto* v = new QVBoxLayout(&dialog);
    auto* hint = new QLabel(Tr(L"減衰を選ぶと、その減衰だけの曲線を表示します。チェックをはずした減衰は平均から除きます。"));
    hint->setWordWrap(true);
    v->addWidget(hint);
    auto* list = new QTableWidget(0, 5);
    list->setHorizontalHeaderLabels({Tr(L"位置"), Tr(L"減衰"), Tr(L"遮断 (秒)"), QStringLiteral("T20 (s)"),
                                     QStringLiteral("T30 (s)")});
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->verticalHeader()->hide();
    list->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    list->horizontalHeader()->setStretchLastSection(true);
    v->addWidget(list, 1);
    auto* plot = new DecayPlot;
    v->addWidget(plot, 2);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close);
    SayButtons(buttons);
    v->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);

    std::vector<Decay> decays = DecaysOf(band.fraction, band.exponent);
    std::vector<std::optional<reverb::BandResult>> alone;
    for (const Decay& d : decays) alone.push_back(DecayAlone(d));
    bool filling = true;
    list->setRowCount(int(decays.size()));
    for (int r = 0; r < int(decays.size()); ++r) {
        const Decay& d = decays[std::size_t(r)];
        const std::optional<reverb::BandResult>& a = alone[std::size_t(r)];
        const QString cells[] = {QString::number(d.position + 1), QString::number(d.index + 1),
                                 QString::number(d.offSeconds, 'f', 2), a ? SecondsOf(a->curve.t20) : QStringLiteral("—"),
                                 a ? SecondsOf(a->curve.t30) : QStringLiteral("—")};
        for (int c = 0; c < 5; ++c) {
            auto* item = new QTableWidgetItem(cells[c]);
            item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            if (c == 0) {
                item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
                item->setCheckState(d.kept ? Qt::Checked : Qt::Unchecked);
                item->setToolTip(Tr(L"チェックをはずすと、この減衰を平均から除きます"));
            }
            list->setItem(r, c, item);
        }
    }
    filling = false;
    connect(list, &QTableWidget::itemSelectionChanged, &dialog, [&] {
        const int r = list->currentRow();
        plot->SetBand(r >= 0 && r < int(alone.size()) ? alone[std::size_t(r)] : std::nullopt);
    });
    connect(list, &QTableWidget::itemChanged, &dialog, [&](QTableWidgetItem* item) {
        if (filling || item->column() != 0) return;
        const int r = item->row();
        const bool keep = item->checkState() == Qt::Checked;
        if (keep == decays[std::size_t(r)].kept) return;
        if (KeepDecay(decays[std::size_t(r)], keep)) {
            decays[std::size_t(r)].kept = keep;
        } else {
            const QSignalBlocker block(list);
            item->setCheckState(keep ? Qt::Unchecked : Qt::Checked);
        }
    });
    if (!decays.empty()) list->selectRow(0);
    else plot->SetBand(std::nullopt);
    dialog.resize(dialog.sizeHint().expandedTo(QSize(fontMetrics().height() * 36, fontMetrics().height() * 30)));
    dialog.exec();
}

} // namespace rtwin
