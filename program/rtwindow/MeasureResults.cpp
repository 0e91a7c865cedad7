// The results: the table of the positions combined, the grade, and the decay of the band chosen.
#include "program/rtwindow/MeasureWindow.h"

#include "program/rtwindow/DecayPlot.h"
#include "program/rtwindow/Texts.h"

#include <QAction>
#include <QComboBox>
#include <QHeaderView>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSplitter>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace rtwin {

namespace {

// Times in ms and levels in hundredths of a dB, as the analysis's writers keep them: the table
// is what a saved set holds and shows again when it is opened.
constexpr int kSecondsDecimals = 3;
constexpr int kDbDecimals = 2;
// The background of the reported value's column.
const QColor kReportedColour(0xff, 0xf1, 0xc8);

QString Seconds(const std::optional<double>& v)
{
    return v ? QString::number(*v, 'f', kSecondsDecimals) : QStringLiteral("—");
}

QString GradeText(const std::optional<reverb::Grade>& grade)
{
    if (!grade)
        return Tr(L"等級なし (2 位置以上で簡易級)");
    return QString::fromStdWString(measure::GradeText(*grade));
}

QString LabelOf(const reverb::BandResult& band)
{
    return QString::fromStdString(reverb::BandLabel(band.fraction, band.exponent));
}

} // namespace

QWidget* MeasureWindow::BuildResults()
{
    auto* split = new QSplitter(Qt::Vertical);
    auto* top = new QWidget;
    auto* v = new QVBoxLayout(top);
    v->setContentsMargins(0, 0, 0, 0);
    m_tableWidget = new QTableWidget(0, kColumns);
    m_tableWidget->setHorizontalHeaderLabels({Tr(L"帯域 (Hz)"), QStringLiteral("EDT (s)"), QStringLiteral("T20 (s)"),
                                              QStringLiteral("T30 (s)"), QStringLiteral("σT20 (s)"),
                                              QStringLiteral("σT30 (s)"), Tr(L"暗騒音との差 (dB)"), Tr(L"減衰数"),
                                              Tr(L"位置数"), Tr(L"フラグ")});
    m_tableWidget->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_tableWidget->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_tableWidget->setSelectionMode(QAbstractItemView::SingleSelection);
    m_tableWidget->verticalHeader()->hide();
    m_tableWidget->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    m_tableWidget->horizontalHeader()->setStretchLastSection(true);
    m_tableWidget->setAccessibleName(Tr(L"帯域ごとの結果"));
    m_tableWidget->horizontalHeaderItem(kRange)->setToolTip(Tr(L"定常レベルと暗騒音の差"));
    m_tableWidget->horizontalHeaderItem(kFlags)->setToolTip(Tr(L"値を制限しているもの (フラグに合わせると意味を表示します)"));
    connect(m_tableWidget, &QTableWidget::itemSelectionChanged, this, [this] { SelectedBandChanged(); });
    auto* tableLabel = new QLabel(Tr(L"結果(&E):"));
    tableLabel->setBuddy(m_tableWidget);
    v->addWidget(tableLabel);
    v->addWidget(m_tableWidget, 1);
    m_gradeLabel = new QLabel;
    m_decaysButton = new QPushButton(Tr(L"帯域の減衰(&Y)..."));
    m_decaysButton->setToolTip(Tr(L"選んだ帯域の減衰を一つずつ見て、悪い減衰を平均から除きます"));
    connect(m_decaysButton, &QPushButton::clicked, this, [this] { ShowDecays(); });
    connect(m_tableWidget, &QTableWidget::cellDoubleClicked, this, [this] { ShowDecays(); });
    auto* below = new QHBoxLayout;
    below->addWidget(m_gradeLabel, 1);
    below->addWidget(m_decaysButton);
    v->addLayout(below);
    // The chosen band at each position on its own, and how far the positions lie apart.
    m_positionsTable = new QTableWidget(0, kPositionColumns);
    m_positionsTable->setHorizontalHeaderLabels({Tr(L"位置"), Tr(L"音源"), QStringLiteral("EDT (s)"),
                                                 QStringLiteral("T20 (s)"), QStringLiteral("T30 (s)")});
    m_positionsTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_positionsTable->setSelectionMode(QAbstractItemView::NoSelection);
    m_positionsTable->verticalHeader()->hide();
    m_positionsTable->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    m_positionsTable->horizontalHeader()->setStretchLastSection(true);
    m_positionsTable->setAccessibleName(Tr(L"位置ごとの結果"));
    m_positionsTable->setMaximumHeight(m_positionsTable->fontMetrics().height() * 8);
    v->addWidget(new QLabel(Tr(L"選んだ帯域の位置ごとの値:")));
    v->addWidget(m_positionsTable);
    m_spreadLabel = new QLabel;
    v->addWidget(m_spreadLabel);
    split->addWidget(top);
    m_plot = new DecayPlot;
    split->addWidget(m_plot);
    split->setStretchFactor(0, 1);
    split->setStretchFactor(1, 1);
    ShowTable({});
    return split;
}

void MeasureWindow::ShowTable(const reverb::Result& table)
{
    const int selected = m_tableWidget->currentRow();
    m_result = table;
    // Saved with the results, so that the recordings read later in the same dB SPL: the
    // calibration the run used (a set opened again keeps its own).
    if (m_result.splLevels && !m_result.calibration) m_result.calibration = m_calibration;
    if (!m_result.setUp) m_result.setUp = m_setUp;
    m_tableWidget->setRowCount(static_cast<int>(table.bands.size()));
    for (int r = 0; r < static_cast<int>(table.bands.size()); ++r) {
        const reverb::BandResult& b = table.bands[std::size_t(r)];
        const QString cells[kColumns] = {
            LabelOf(b), Seconds(b.edtSeconds), Seconds(b.t20Seconds), Seconds(b.t30Seconds),
            Seconds(b.sigmaT20Seconds), Seconds(b.sigmaT30Seconds),
            std::isfinite(b.rangeDb) ? QString::number(b.rangeDb, 'f', kDbDecimals) : QStringLiteral("—"),
            QString::number(b.decays), QString::number(b.positions), QString()};
        for (int c = 0; c < kColumns; ++c) {
            auto* item = new QTableWidgetItem(cells[c]);
            item->setTextAlignment(c == kFlags ? Qt::AlignLeft | Qt::AlignVCenter : Qt::AlignRight | Qt::AlignVCenter);
            m_tableWidget->setItem(r, c, item);
        }
        QStringList flags, meanings;
        for (const std::string& f : reverb::FlagNames(b.flags)) {
            flags << QString::fromStdString(f);
            meanings << QString::fromStdWString(measure::FlagMeaning(f));  // shown when the pointer rests on it
        }
        m_tableWidget->item(r, kFlags)->setText(flags.join(QStringLiteral(", ")));
        m_tableWidget->item(r, kFlags)->setToolTip(meanings.join(QStringLiteral("\n")));
    }
    const QString unit = table.splLevels ? QStringLiteral("dB SPL") : QStringLiteral("dBFS");
    m_gradeLabel->setText(Tr(L"等級: %1    レベルの単位: %2").arg(GradeText(table.grade), unit));
    if (!table.bands.empty())
        m_tableWidget->selectRow(selected >= 0 && selected < int(table.bands.size()) ? selected
                                                                                  : int(table.bands.size()) - 1);
    ShowReported();
    SelectedBandChanged();
    if (m_saveAction)
        m_saveAction->setEnabled(!Running() && !table.bands.empty());
    if (m_decaysAction) {
        m_decaysAction->setEnabled(!Running() && !table.bands.empty());
        m_decaysButton->setEnabled(m_decaysAction->isEnabled());
    }
}

reverb::BandResult MeasureWindow::WithCurve(reverb::BandResult band) const
{
    // A combined band has no curve of its own: the decay shown is the latest position's.
    if (band.curve.levelDb.empty())
        for (auto p = m_result.positions.rbegin(); p != m_result.positions.rend(); ++p)
            for (const reverb::BandResult& b : p->bands)
                if (b.fraction == band.fraction && b.exponent == band.exponent && !b.curve.levelDb.empty()) {
                    band.curve = b.curve;
                    return band;
                }
    return band;
}

void MeasureWindow::SelectedBandChanged()
{
    const int r = m_tableWidget->currentRow();
    if (r >= 0 && r < int(m_result.bands.size()))
        m_plot->SetBand(WithCurve(m_result.bands[std::size_t(r)]));
    else
        m_plot->SetBand(std::nullopt);
    ShowPositionsOfBand();
}

void MeasureWindow::ShowPositionsOfBand()
{
    m_positionsTable->setRowCount(0);
    m_spreadLabel->clear();
    const int r = m_tableWidget->currentRow();
    if (r < 0 || r >= int(m_result.bands.size())) return;
    const reverb::BandResult& band = m_result.bands[std::size_t(r)];
    const std::vector<int> sources = m_result.positions.size() == m_positionSources.size() ? m_positionSources
                                                                                             : AllSources();
    std::vector<double> values;
    const bool t30 = ReportedValue() == Reported::T30;
    for (std::size_t p = 0; p < m_result.positions.size(); ++p)
        for (const reverb::BandResult& b : m_result.positions[p].bands) {
            if (b.fraction != band.fraction || b.exponent != band.exponent) continue;
            const int row = m_positionsTable->rowCount();
            m_positionsTable->insertRow(row);
            const QString cells[kPositionColumns] = {
                QString::number(p + 1), p < sources.size() ? QString::number(sources[p]) : QStringLiteral("—"),
                Seconds(b.edtSeconds), Seconds(b.t20Seconds), Seconds(b.t30Seconds)};
            for (int c = 0; c < kPositionColumns; ++c) {
                auto* item = new QTableWidgetItem(cells[c]);
                item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
                m_positionsTable->setItem(row, c, item);
            }
            if (const std::optional<double>& v = t30 ? b.t30Seconds : b.t20Seconds) values.push_back(*v);
        }
    // The spread between positions: the range, and the standard deviation of the positions'
    // values (n - 1), for two positions or more.
    auto spread = [](const QString& name, const std::vector<double>& v) -> QString {
        if (v.size() < 2) return {};
        const auto [lo, hi] = std::minmax_element(v.begin(), v.end());
        double mean = 0;
        for (double x : v) mean += x / double(v.size());
        double square = 0;
        for (double x : v) square += (x - mean) * (x - mean);
        return Tr(L"%1: %2 – %3 s (標準偏差 %4 s)")
            .arg(name, QString::number(*lo, 'f', kSecondsDecimals), QString::number(*hi, 'f', kSecondsDecimals),
                 QString::number(std::sqrt(square / double(v.size() - 1)), 'f', kSecondsDecimals));
    };
    const QString part = spread(t30 ? QStringLiteral("T30") : QStringLiteral("T20"), values);
    if (!part.isEmpty()) m_spreadLabel->setText(Tr(L"位置間のばらつき: %1").arg(part));
}

Reported MeasureWindow::ReportedValue() const
{
    return m_reported && m_reported->currentData().toInt() == int(Reported::T30) ? Reported::T30 : Reported::T20;
}

void MeasureWindow::ShowReported()
{
    const Reported reported = ReportedValue();
    for (const auto& [column, value] : {std::pair{kT20, Reported::T20}, std::pair{kT30, Reported::T30}}) {
        QTableWidgetItem* head = m_tableWidget->horizontalHeaderItem(column);
        QFont font = head->font();
        font.setBold(value == reported);
        head->setFont(font);
        head->setToolTip(value == reported ? Tr(L"報告する値") : QString());
    }
    // The reported value's cells stand out (a header's font alone does not: every style makes
    // the heads bold already).
    for (int r = 0; r < m_tableWidget->rowCount(); ++r)
        for (const int column : {int(kT20), int(kT30)})
            if (QTableWidgetItem* item = m_tableWidget->item(r, column))
                item->setBackground(column == (reported == Reported::T30 ? kT30 : kT20) ? QBrush(kReportedColour)
                                                                                        : QBrush());
    ShowPositionsOfBand();
}

} // namespace rtwin
