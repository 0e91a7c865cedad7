#include "program/rtwindow/InsulationView.h"

#include "program/rtwindow/Texts.h"

#include "bands/Bands.h"
#include "level/Level.h"
#include "platform/sys/AtomicFile.h"
#include "platform/sys/Sys.h"
#include "program/engine/Limits.h"
#include "program/measure/BandRun.h"
#include "program/measure/Recordings.h"
#include "reverb/Reverb.h"
#include "wavio/FloatWaveFile.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QMetaObject>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>

#include <cmath>
#include <fstream>
#include <memory>

namespace rtwin {

namespace fs = std::filesystem;

namespace {

// The default range, as insulation analyze takes it: 100-3150 Hz (the rated range of ISO 717-1).
constexpr int kThird100 = -10, kThird3150 = 5;

QString Number(double v, int decimals) { return QString::number(v, 'f', decimals); }

QString Formatted(const wchar_t* original, double a)
{
    wchar_t buffer[256];
    std::swprintf(buffer, 256, i18n::Tr(original).c_str(), a);
    return QString::fromWCharArray(buffer);
}

} // namespace

InsulationView::InsulationView(fs::path folder, measure::StreamOptions devices, std::optional<reverb::Calibration> calibration,
                               SteadyNoiseProvider noise, NoiseProvider bandNoise, std::optional<fs::path> settingsFile,
                               std::shared_ptr<DeviceUse> deviceUse, QWidget* parent)
    : QDialog(parent), m_folder(std::move(folder)), m_devices(std::move(devices)), m_calibration(std::move(calibration)),
      m_noise(std::move(noise)), m_bandNoise(std::move(bandNoise)), m_settingsFile(std::move(settingsFile)),
      m_deviceUse(std::move(deviceUse))
{
    setWindowTitle(Tr(L"遮音測定"));
    auto* layout = new QHBoxLayout(this);

    // The set-up.
    auto* setUpBox = new QGroupBox(Tr(L"設定"));
    auto* form = new QFormLayout(setUpBox);
    m_kind = new QComboBox;
    m_kind->addItem(Tr(L"空気音 (D, DnT, Dn, R')"));
    m_kind->addItem(Tr(L"床衝撃音 (L'nT, L'n)"));
    form->addRow(Tr(L"種類:"), m_kind);
    m_sourceChannel = new QSpinBox;
    m_sourceChannel->setRange(0, kMaxInsulationChannel);
    m_sourceChannel->setSpecialValueText(Tr(L"なし (1 チャンネル)"));
    form->addRow(Tr(L"音源室のチャンネル:"), m_sourceChannel);
    m_receiveChannel = new QSpinBox;
    m_receiveChannel->setRange(0, kMaxInsulationChannel);
    m_receiveChannel->setSpecialValueText(Tr(L"入力のまま"));
    form->addRow(Tr(L"受音室のチャンネル:"), m_receiveChannel);
    m_seconds = new QDoubleSpinBox;
    m_seconds->setRange(kMinPositionSeconds, kMaxPositionSeconds);
    m_seconds->setDecimals(0);
    m_seconds->setValue(10);
    m_seconds->setSuffix(Tr(L" 秒"));
    form->addRow(Tr(L"測定点ごとの時間:"), m_seconds);
    m_positions = new QSpinBox;
    m_positions->setRange(1, kMaxInsulationPositions);
    m_positions->setValue(5);
    form->addRow(Tr(L"測定点の数:"), m_positions);
    m_volume = new QDoubleSpinBox;
    m_volume->setRange(0, kMaxVolumeM3);
    m_volume->setDecimals(1);
    m_volume->setSpecialValueText(Tr(L"なし"));
    m_volume->setSuffix(QStringLiteral(" m³"));
    form->addRow(Tr(L"受音室の容積:"), m_volume);
    m_area = new QDoubleSpinBox;
    m_area->setRange(0, kMaxAreaM2);
    m_area->setDecimals(1);
    m_area->setSpecialValueText(Tr(L"なし"));
    m_area->setSuffix(QStringLiteral(" m²"));
    form->addRow(Tr(L"界壁の面積:"), m_area);
    m_fraction = new QComboBox;
    m_fraction->addItem(Tr(L"1/3 オクターブ"), 3);
    m_fraction->addItem(Tr(L"オクターブ"), 1);
    form->addRow(Tr(L"帯域:"), m_fraction);
    auto* range = new QHBoxLayout;
    m_from = new QComboBox;
    m_to = new QComboBox;
    range->addWidget(m_from);
    range->addWidget(new QLabel(QStringLiteral("–")));
    range->addWidget(m_to);
    form->addRow(Tr(L"帯域の範囲 (Hz):"), range);
    m_level = new QComboBox;
    for (int db = engine::kLevelMaxDb; db >= engine::kLevelMinDb; db -= engine::kLevelStepDb)
        m_level->addItem(QStringLiteral("%1 dB").arg(db), db);
    form->addRow(Tr(L"レベル:"), m_level);
    m_shaped = new QCheckBox(Tr(L"音源を整形 (ピンクノイズの下測定から)"));
    form->addRow(m_shaped);
    m_decays = new QSpinBox;
    m_decays->setRange(1, kMaxDecays);
    m_decays->setValue(3);
    form->addRow(Tr(L"T2 の帯域ごとの減衰の数:"), m_decays);
    m_measureT2 = new QPushButton(Tr(L"受音室の T2 を測る"));
    form->addRow(m_measureT2);
    m_openT2 = new QPushButton(Tr(L"残響時間の結果を開く..."));
    m_t2Label = new QLabel(Tr(L"T2: なし"));
    m_t2Label->setWordWrap(true);
    m_t2Label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    form->addRow(m_openT2);
    form->addRow(m_t2Label);
    layout->addWidget(setUpBox);

    // The positions and their buttons.
    auto* middle = new QVBoxLayout;
    middle->addWidget(new QLabel(Tr(L"測定点:")));
    m_stepList = new QListWidget;
    m_stepList->setSelectionMode(QAbstractItemView::NoSelection);
    m_stepList->setWordWrap(true);
    middle->addWidget(m_stepList, 1);
    auto* buttons = new QHBoxLayout;
    m_record = new QPushButton(Tr(L"録音"));
    m_repeat = new QPushButton(Tr(L"やり直す"));
    m_discard = new QPushButton(Tr(L"取り消す"));
    buttons->addWidget(m_record);
    buttons->addWidget(m_repeat);
    buttons->addWidget(m_discard);
    middle->addLayout(buttons);
    m_countdown = new QLabel;
    middle->addWidget(m_countdown);
    m_message = new QLabel;
    m_message->setWordWrap(true);
    middle->addWidget(m_message);
    layout->addLayout(middle, 1);

    // The table and the ratings.
    auto* right = new QVBoxLayout;
    m_table = new QTableWidget(0, kColumns);
    m_table->verticalHeader()->hide();
    m_table->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    right->addWidget(m_table, 1);
    m_ratings = new QLabel;
    m_ratings->setTextInteractionFlags(Qt::TextSelectableByMouse);
    right->addWidget(m_ratings);
    layout->addLayout(right, 3);

    connect(m_record, &QPushButton::clicked, this, [this] { Record(); });
    connect(m_repeat, &QPushButton::clicked, this, [this] { Repeat(); });
    connect(m_discard, &QPushButton::clicked, this, [this] { Discard(); });
    connect(m_openT2, &QPushButton::clicked, this, [this] { OpenT2WithDialog(); });
    connect(m_measureT2, &QPushButton::clicked, this, [this] { MeasureT2(); });
    connect(m_fraction, &QComboBox::currentIndexChanged, this, [this] { FillBands(); });
    connect(m_shaped, &QCheckBox::toggled, this, [this] { SetUpChanged(); });
    for (QComboBox* combo : {m_kind, m_from, m_to})
        connect(combo, &QComboBox::currentIndexChanged, this, [this] { SetUpChanged(); });
    for (QSpinBox* box : {m_sourceChannel, m_receiveChannel, m_positions})
        connect(box, &QSpinBox::valueChanged, this, [this] { SetUpChanged(); });
    for (QDoubleSpinBox* box : {m_volume, m_area})
        connect(box, &QDoubleSpinBox::valueChanged, this, [this] { SetUpChanged(); });
    FillBands();
    if (m_settingsFile)
        if (const std::optional<measure::InsulationSetup> kept = ReadInsulationViewSetup(*m_settingsFile)) ApplySetup(*kept);
    // Connected after the kept set-up is shown, so that opening the view writes nothing.
    for (QComboBox* combo : {m_kind, m_fraction, m_from, m_to, m_level})
        connect(combo, &QComboBox::currentIndexChanged, this, [this] { KeepSettings(); });
    for (QSpinBox* box : {m_sourceChannel, m_receiveChannel, m_positions, m_decays})
        connect(box, &QSpinBox::valueChanged, this, [this] { KeepSettings(); });
    for (QDoubleSpinBox* box : {m_seconds, m_volume, m_area})
        connect(box, &QDoubleSpinBox::valueChanged, this, [this] { KeepSettings(); });
    connect(m_shaped, &QCheckBox::toggled, this, [this] { KeepSettings(); });
    if (m_deviceUse) m_deviceListener = m_deviceUse->Listen([this] { Refresh(); });
    Refresh();
    resize(1380, 620);
}

InsulationView::~InsulationView()
{
    m_stop = true;
    if (m_t2Run) m_t2Run->Stop();
    if (m_thread.joinable()) m_thread.join();
    if (m_deviceUse) {
        m_deviceUse->Unlisten(m_deviceListener);
        ReleaseDevices();
    }
}

void InsulationView::KeepSettings()
{
    // While the range lists are filled anew they hold no band.
    if (!m_settingsFile || m_from->currentIndex() < 0 || m_to->currentIndex() < 0) return;
    if (!measure::WriteInsulationSetup(*m_settingsFile, Setup()))
        ShowMessage(Tr(L"設定を保存できません: %1").arg(QString::fromStdString(m_settingsFile->string())));
}

bool InsulationView::TakeDevices()
{
    if (!m_deviceUse || m_deviceUse->Take(DeviceUse::User::Insulation)) return true;
    ShowMessage(Tr(L"残響時間の測定中です: 終わってから録音してください"));
    return false;
}

void InsulationView::ReleaseDevices()
{
    if (m_deviceUse) m_deviceUse->Release(DeviceUse::User::Insulation);
}

void InsulationView::closeEvent(QCloseEvent* event)
{
    // A position recording goes on only while the view shows it.
    m_stop = true;
    if (m_t2Run) m_t2Run->Stop();
    QDialog::closeEvent(event);
}

void InsulationView::FillBands()
{
    const bool thirds = m_fraction->currentData().toInt() == 3;
    const QSignalBlocker blockFrom(m_from), blockTo(m_to);
    m_from->clear();
    m_to->clear();
    for (int e = thirds ? kInsulationThirdLow : kInsulationOctaveLow; e <= (thirds ? kInsulationThirdHigh : kInsulationOctaveHigh); ++e) {
        const QString label = QString::fromStdString(bands::Band{thirds ? 3 : 1, e}.Label());
        m_from->addItem(label, e);
        m_to->addItem(label, e);
    }
    m_from->setCurrentIndex(m_from->findData(thirds ? kThird100 : -3));
    m_to->setCurrentIndex(m_to->findData(thirds ? kThird3150 : 1));
    SetUpChanged();
}

measure::InsulationPlan InsulationView::Plan() const
{
    measure::InsulationPlan plan;
    plan.impact = m_kind->currentIndex() == 1;
    plan.positions = m_positions->value();
    plan.sourceChannel = plan.impact ? 0 : m_sourceChannel->value();
    plan.receiveChannel = m_receiveChannel->value();
    plan.shaped = !plan.impact && m_shaped->isChecked();
    if (m_volume->value() > 0) plan.volumeM3 = m_volume->value();
    plan.fraction = m_fraction->currentData().toInt();
    plan.first = m_from->currentData().toInt();
    plan.last = m_to->currentData().toInt();
    return plan;
}

insulation::Options InsulationView::AnalysisOptions() const
{
    insulation::Options o;
    o.kind = m_kind->currentIndex() == 1 ? insulation::Kind::Impact : insulation::Kind::Airborne;
    o.fraction = m_fraction->currentData().toInt();
    o.first = m_from->currentData().toInt();
    o.last = m_to->currentData().toInt();
    if (m_volume->value() > 0) o.volumeM3 = m_volume->value();
    if (m_area->value() > 0) o.areaM2 = m_area->value();
    o.calibration = m_calibration;
    return o;
}

void InsulationView::SetUpChanged()
{
    // The positions follow the set-up until the first is recorded; the set-up then stays.
    if (m_recorded.empty()) m_steps = measure::InsulationSteps(Plan());
    m_sourceChannel->setEnabled(m_kind->currentIndex() == 0);
    m_area->setEnabled(m_kind->currentIndex() == 0);
    Refresh();
}

measure::InsulationSetup InsulationView::Setup() const
{
    measure::InsulationSetup s;
    s.plan = Plan();
    s.seconds = m_seconds->value();
    s.fraction = m_fraction->currentData().toInt();
    s.first = m_from->currentData().toInt();
    s.last = m_to->currentData().toInt();
    s.levelDb = m_level->currentData().toInt();
    s.decays = m_decays->value();
    if (m_volume->value() > 0) s.volumeM3 = m_volume->value();
    if (m_area->value() > 0) s.areaM2 = m_area->value();
    return s;
}

void InsulationView::ApplySetup(const measure::InsulationSetup& s)
{
    m_kind->setCurrentIndex(s.plan.impact ? 1 : 0);
    m_shaped->setChecked(s.plan.shaped);
    m_sourceChannel->setValue(s.plan.sourceChannel);
    m_receiveChannel->setValue(s.plan.receiveChannel);
    m_positions->setValue(s.plan.positions);
    m_seconds->setValue(s.seconds);
    m_fraction->setCurrentIndex(m_fraction->findData(s.fraction));   // fills the band range
    m_from->setCurrentIndex(std::max(0, m_from->findData(s.first)));
    m_to->setCurrentIndex(std::max(0, m_to->findData(s.last)));
    m_level->setCurrentIndex(std::max(0, m_level->findData(s.levelDb)));
    m_decays->setValue(s.decays);
    m_volume->setValue(s.volumeM3.value_or(0.0));
    m_area->setValue(s.areaM2.value_or(0.0));
}

bool InsulationView::OpenSession(const fs::path& folder)
{
    if (Recording()) return false;
    const std::optional<measure::InsulationSetup> setup = measure::ReadInsulationSetup(folder / measure::kInsulationSetupFileName);
    if (!setup) {
        ShowMessage(Tr(L"遮音測定のフォルダーではありません (設定 %1 がないか壊れています): %2")
                        .arg(QString::fromUtf8(measure::kInsulationSetupFileName), QString::fromStdString(folder.string())));
        return false;
    }
    // The positions in their order up to the first not recorded; a later one recorded after a
    // gap is recorded again in its turn.
    const std::vector<measure::InsulationStep> steps = measure::InsulationSteps(setup->plan);
    std::vector<Kept> recorded;
    int rate = 0;
    for (const measure::InsulationStep& step : steps) {
        std::string damaged;
        std::optional<measure::KeptStep> kept = measure::ReadKeptStep(folder, step, rate, &damaged);
        if (!damaged.empty()) {
            ShowMessage(Tr(L"録音を読めません: %1").arg(QString::fromStdString((folder / damaged).string())));
            return false;
        }
        if (!kept) break;
        rate = kept->rate;
        recorded.push_back({std::move(kept->first), std::move(kept->second), kept->rate});
    }
    m_recorded.clear();   // the set-up follows the session's, then stays
    ApplySetup(*setup);
    m_folder = folder;
    m_steps = steps;
    m_recorded = std::move(recorded);
    m_t2.reset();
    m_result.reset();
    m_t2Label->setText(Tr(L"T2: なし"));
    ShowMessage({});
    std::error_code error;
    if (fs::exists(m_folder / "t2" / measure::kResultsFileName, error)) OpenT2(m_folder / "t2" / measure::kResultsFileName);
    setWindowTitle(Tr(L"遮音測定") + QStringLiteral(" - ") + QString::fromStdString(m_folder.filename().string()));
    Refresh();
    return true;
}

insulation::Input InsulationView::Input(bool firstPass) const
{
    insulation::Input input;
    for (std::size_t i = 0; i < m_recorded.size(); ++i) {
        const measure::InsulationStep& step = m_steps[i];
        if (step.firstPass != firstPass) continue;
        const Kept& kept = m_recorded[i];
        const int rate = kept.rate;
        const measure::InsulationStepLists lists = measure::InsulationStepInput(input, step);
        lists.first->push_back({kept.first, static_cast<double>(rate), {}, step.firstName});
        if (lists.second) lists.second->push_back({kept.second, static_cast<double>(rate), {}, step.secondName});
    }
    if (m_t2) input.t2 = *m_t2;
    return input;
}

void InsulationView::Record()
{
    if (m_t2Run) return;
    if (Recording()) {
        m_stop = true;
        return;
    }
    if (m_recorded.size() >= m_steps.size() || !TakeDevices()) return;
    const measure::InsulationStep step = m_steps[m_recorded.size()];
    if (Plan().shaped && !step.firstPass && !m_shaping && !ShapeFromFirstPass()) return;
    std::optional<engine::BandGains> gains;
    if (m_shaping && !step.firstPass)
        gains = engine::BandGains::Rounded(m_shaping->fraction, m_shaping->bands.front().exponent, m_shaping->Gains());
    measure::SteadyOptions steady;
    steady.streams = m_devices;
    measure::InsulationStepChannels(Plan(), step, steady.streams);
    steady.seconds = m_seconds->value();
    const int levelDb = m_level->currentData().toInt();
    m_stop = false;
    ShowMessage(gains ? ShapingText() : QString());
    m_countdown->setText(Tr(L"準備中"));
    m_thread = std::thread([this, steady, step, levelDb, gains]() mutable {
        measure::SteadyRecording r;
        const BandNoise made = gains ? m_shapedNoise(*gains, levelDb, m_stop) : m_noise(levelDb, m_stop);
        auto samples = std::make_shared<std::vector<float>>();
        int rate = 0;
        if (!made.path || !measure::ReadNoise(*made.path, *samples, rate)) {
            r.end = m_stop.load() ? measure::SteadyEnd::Stopped : measure::SteadyEnd::NoDevice;
            r.detail = sys::WideToUtf8(made.problem);
        } else {
            steady.streams.rate = rate;
            if (step.play) steady.noise = samples;
            measure::SoundStreams streams;
            r = measure::RecordSteady(streams, steady, m_stop, [this](const measure::SteadyProgress& p) {
                QMetaObject::invokeMethod(this, [this, p] { OnProgress(p); }, Qt::QueuedConnection);
            });
        }
        QMetaObject::invokeMethod(this, [this, r = std::move(r), rate]() mutable { OnEnded(std::move(r), rate); },
                                  Qt::QueuedConnection);
    });
    Refresh();
}

QString InsulationView::ShapingText() const
{
    QStringList gains;
    if (m_shaping)
        for (const insulation::ShapingBand& b : m_shaping->bands)
            gains << QString::fromStdString(b.label) + QStringLiteral(" ") + Number(b.gainDb, 1);
    return Tr(L"音源の整形の利得 (dB): ") + gains.join(QStringLiteral(", "));
}

bool InsulationView::ShapeFromFirstPass()
{
    const insulation::ShapingOutcome shaped = insulation::ShapeSource(Input(true), AnalysisOptions());
    if (!shaped.shaping) {
        ShowMessage(QString::fromStdWString(insulation::ErrorText(*shaped.error, shaped.detail)));
        return false;
    }
    const fs::path kept = m_folder / "shaping.json";
    if (!sys::WriteWholeFile(kept.string(), insulation::FormatShapingJson(*shaped.shaping))) {
        ShowMessage(Tr(L"書き込めません: ") + QString::fromStdString(kept.string()));
        return false;
    }
    m_shaping = shaped.shaping;
    return true;
}

void InsulationView::OnProgress(const measure::SteadyProgress& p)
{
    if (!Recording()) return;
    QString text = p.settling ? Tr(L"準備中") : Formatted(L"残り %.1f 秒", p.secondsLeft);
    text += QStringLiteral("   ") + Formatted(L"入力 %.1f dBFS", std::max(p.firstDbfs, -120.0));
    if (!m_steps.empty() && m_recorded.size() < m_steps.size() && m_steps[m_recorded.size()].room == measure::InsulationRoom::Both)
        text += Formatted(L" / %.1f dBFS", std::max(p.secondDbfs, -120.0));
    m_countdown->setText(text);
}

void InsulationView::OnEnded(measure::SteadyRecording r, int rate)
{
    if (m_thread.joinable()) m_thread.join();
    ReleaseDevices();
    m_countdown->clear();
    if (r.end != measure::SteadyEnd::Recorded) {
        QString text = QString::fromStdWString(measure::SteadyEndText(r));
        if (r.end == measure::SteadyEnd::NoDevice && text.isEmpty()) text = Tr(L"測定用のノイズを用意できません");
        if (!r.detail.empty()) text += QStringLiteral("\n") + QString::fromStdString(r.detail);
        ShowMessage(text);
        Refresh();
        return;
    }
    const measure::InsulationStep& step = m_steps[m_recorded.size()];
    std::error_code error;
    fs::create_directories(m_folder, error);
    for (const auto& [name, samples] : {std::pair{step.firstName, &r.first}, std::pair{step.secondName, &r.second}}) {
        if (name.empty()) continue;
        const fs::path path = m_folder / name;
        fs::create_directories(path.parent_path(), error);
        if (wavio::WriteMonoFloatWave(path.string(), static_cast<std::uint32_t>(rate), samples->data(), samples->size()) !=
            wavio::FloatWaveResult::Ok) {
            ShowMessage(Tr(L"書き込めません: ") + QString::fromStdString(path.string()));
            Refresh();
            return;
        }
    }
    // The session's set-up beside its first recording: the folder can then be opened again.
    if (m_recorded.empty() && !measure::WriteInsulationSetup(m_folder / measure::kInsulationSetupFileName, Setup()))
        ShowMessage(Tr(L"書き込めません: ") + QString::fromStdString((m_folder / measure::kInsulationSetupFileName).string()));
    m_recorded.push_back({std::move(r.first), std::move(r.second), rate});
    Refresh();
}

void InsulationView::Discard()
{
    if (Recording() || m_recorded.empty()) return;
    const measure::InsulationStep& step = m_steps[m_recorded.size() - 1];
    std::error_code error;
    for (const std::string& name : {step.firstName, step.secondName})
        if (!name.empty()) fs::remove(m_folder / name, error);
    // A result of every position is no longer one.
    fs::remove(m_folder / "insulation.json", error);
    // Nor are gains of a first pass that is no longer whole.
    if (step.firstPass) {
        m_shaping.reset();
        fs::remove(m_folder / "shaping.json", error);
    }
    m_recorded.pop_back();
    if (m_recorded.empty()) m_steps = measure::InsulationSteps(Plan());
    Refresh();
}

void InsulationView::Repeat()
{
    if (Recording() || m_recorded.empty()) return;
    Discard();
    Record();
}

void InsulationView::MeasureT2()
{
    if (m_t2Run) {
        m_t2Run->Stop();
        return;
    }
    if (Recording()) return;
    measure::Settings settings;
    const int fraction = m_fraction->currentData().toInt();
    for (int e = m_from->currentData().toInt(); e <= m_to->currentData().toInt(); ++e)
        settings.bands.push_back(measure::BandId(bands::Band{fraction, e}));
    settings.outputDevice = m_devices.outputDevice;
    settings.outputChannels = m_devices.outputChannels;
    settings.inputDevice = m_devices.inputDevice;
    settings.inputChannel = m_receiveChannel->value() != 0 ? m_receiveChannel->value() : m_devices.inputChannel;
    settings.decays = m_decays->value();
    settings.outFolder = m_folder / "t2";
    settings.program = "tess-measure";
    settings.levelDb = m_level->currentData().toInt();
    std::error_code error;
    fs::create_directories(settings.outFolder, error);
    if (error) {
        ShowMessage(Tr(L"書き込めません: ") + QString::fromStdString(settings.outFolder.string()));
        return;
    }
    if (!TakeDevices()) return;
    ShowMessage({});
    m_stop = false;
    m_t2Run = std::make_unique<measure::Measurement>(settings);
    const int levelDb = m_level->currentData().toInt();
    m_thread = std::thread([this, levelDb] {
        measure::Report report = m_t2Run->Run(
            [this, levelDb](const measure::BandId& id) { return m_bandNoise(id, levelDb, m_stop).path; },
            [this](const measure::Progress& p) {
                QMetaObject::invokeMethod(this, [this, p] { OnT2Progress(p); }, Qt::QueuedConnection);
            });
        QMetaObject::invokeMethod(this, [this, report = std::move(report)]() mutable { OnT2Ended(std::move(report)); },
                                  Qt::QueuedConnection);
    });
    m_countdown->setText(Tr(L"準備中"));
    Refresh();
}

void InsulationView::OnT2Progress(const measure::Progress& p)
{
    if (!m_t2Run) return;
    m_countdown->setText(Tr(L"T2: ") + QString::fromStdString(p.id.label) + QStringLiteral(" Hz  ") +
                         QStringLiteral("%1/%2  ").arg(p.band + 1).arg(p.bands) + Formatted(L"残り %.1f 秒", p.secondsLeft));
}

void InsulationView::OnT2Ended(measure::Report report)
{
    if (m_thread.joinable()) m_thread.join();
    m_t2Run.reset();
    ReleaseDevices();
    m_countdown->clear();
    if (report.end != measure::RunEnd::Done) {
        QStringList lines;
        for (const measure::BandOutcome& b : report.bands)
            if (const std::wstring text = measure::OutcomeText(b); !text.empty()) lines << QString::fromStdWString(text);
        lines << QString::fromStdWString(measure::RunEndText(report));
        ShowMessage(lines.join(QStringLiteral("\n")));
        Refresh();
        return;
    }
    OpenT2(m_folder / "t2" / "results.json");
}

bool InsulationView::OpenT2(const fs::path& resultsJson)
{
    std::optional<reverb::Result> result;
    if (std::string text; sys::ReadSmallFile(resultsJson.string(), measure::kResultsFileCap, text)) result = reverb::ParseJson(text);
    if (!result) {
        ShowMessage(Tr(L"残響時間の結果 (results.json) ではありません: ") + QString::fromStdString(resultsJson.string()));
        return false;
    }
    m_t2 = insulation::T2FromReverb(*result);
    m_t2Label->setText(Tr(L"T2: ") + QString::fromStdString(resultsJson.string()));
    ShowMessage({});
    Refresh();
    return true;
}

void InsulationView::OpenT2WithDialog()
{
    const QString file = QFileDialog::getOpenFileName(this, Tr(L"残響時間の結果を開く"), QString(),
                                                      Tr(L"残響時間の結果 (results.json *.json)"));
    if (!file.isEmpty()) OpenT2(file.toStdString());
}

void InsulationView::ShowMessage(const QString& text)
{
    m_lastMessage = text;
    m_message->setText(text);
}

void InsulationView::Refresh()
{
    const bool recording = Recording();
    const bool impact = m_kind->currentIndex() == 1;
    const std::size_t current = m_recorded.size();

    // The positions, the current one highlighted and those recorded ticked.
    m_stepList->clear();
    for (std::size_t i = 0; i < m_steps.size(); ++i) {
        auto* item = new QListWidgetItem((i < current ? QStringLiteral("✔ ") : QStringLiteral("    ")) +
                                         QString::fromStdWString(measure::InsulationStepText(m_steps[i], impact)));
        if (i == current) {
            QFont font = item->font();
            font.setBold(true);
            item->setFont(font);
            item->setBackground(palette().highlight());
            item->setForeground(palette().highlightedText());
        }
        m_stepList->addItem(item);
    }
    for (QWidget* w : std::initializer_list<QWidget*>{m_kind, m_sourceChannel, m_receiveChannel, m_positions, m_fraction, m_from,
                                                      m_to, m_shaped})
        w->setEnabled(!recording && m_recorded.empty() && ((w != m_sourceChannel && w != m_shaped) || !impact));
    m_seconds->setEnabled(!recording);
    m_level->setEnabled(!recording);
    m_record->setText(recording ? Tr(L"中止") : Tr(L"録音"));
    // One channel for both rooms would measure no wall at all.
    const bool sameChannel = !impact && m_sourceChannel->value() != 0 && m_sourceChannel->value() == m_receiveChannel->value();
    if (sameChannel) ShowMessage(Tr(L"音源室と受音室には別のチャンネルを指定してください"));
    else if (m_lastMessage == Tr(L"音源室と受音室には別のチャンネルを指定してください")) ShowMessage({});
    // The window's run has the devices: nothing of the view's may start until it ends.
    const bool devicesTaken = m_deviceUse && m_deviceUse->TakenFrom(DeviceUse::User::Insulation);
    m_record->setEnabled(recording || (current < m_steps.size() && !sameChannel && !devicesTaken));
    m_repeat->setEnabled(!recording && current > 0);
    m_discard->setEnabled(!recording && current > 0);
    m_openT2->setEnabled(!recording);
    m_measureT2->setText(m_t2Run ? Tr(L"中止") : Tr(L"受音室の T2 を測る"));
    m_measureT2->setEnabled(m_t2Run || (!recording && !devicesTaken));
    m_decays->setEnabled(!recording);
    if (m_t2Run) m_record->setEnabled(false);

    // The heads in the kind's quantities.
    const QStringList heads = impact ? QStringList{Tr(L"帯域 (Hz)"), QString(), QStringLiteral("Li"), QStringLiteral("B"),
                                                   Tr(L"補正後"), QStringLiteral("T2 (s)"), QString(), QStringLiteral("L'nT"),
                                                   QStringLiteral("L'n"), QString()}
                                     : QStringList{Tr(L"帯域 (Hz)"), QStringLiteral("L1"), QStringLiteral("L2"), QStringLiteral("B"),
                                                   Tr(L"補正後"), QStringLiteral("T2 (s)"), QStringLiteral("D"),
                                                   QStringLiteral("DnT"), QStringLiteral("Dn"), QStringLiteral("R'")};
    m_table->setHorizontalHeaderLabels(heads);
    m_table->setColumnHidden(kL1, impact);
    m_table->setColumnHidden(kD, impact);
    m_table->setColumnHidden(kRPrime, impact);
    m_table->setRowCount(0);
    m_ratings->clear();
    m_result.reset();

    const insulation::Input input = Input();
    const insulation::Options options = AnalysisOptions();
    const auto set = [this](int row, int column, const QString& text) {
        auto* item = new QTableWidgetItem(text);
        item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        m_table->setItem(row, column, item);
    };
    if (current == m_steps.size() && m_t2 && !recording) {
        const insulation::Outcome outcome = insulation::Analyze(input, options);
        if (!outcome.result) {
            ShowMessage(QString::fromStdWString(insulation::ErrorText(*outcome.error, outcome.detail)));
            return;
        }
        m_result = *outcome.result;
        m_result->shaping = m_shaping;
        const bool airborne = !impact;
        const QString bound = airborne ? QStringLiteral(">") : QStringLiteral("<");
        m_table->setRowCount(static_cast<int>(m_result->bands.size()));
        for (int row = 0; row < static_cast<int>(m_result->bands.size()); ++row) {
            const insulation::Band& b = m_result->bands[static_cast<std::size_t>(row)];
            const QString mark = b.correction == insulation::Correction::Limit ? bound : QString();
            const auto marked = [&](double v) { return mark + Number(v, 1); };
            set(row, kBand, QString::fromStdString(b.label) + (b.lowFrequency ? QStringLiteral("~") : QString()));
            if (airborne) set(row, kL1, Number(b.l1Db, 1));
            set(row, kL2, Number(b.l2Db, 1));
            set(row, kBackground, Number(b.backgroundDb, 1));
            set(row, kCorrected, Number(b.l2CorrectedDb, 1) +
                                     (b.correction == insulation::Correction::Corrected ? QStringLiteral("*")
                                      : b.correction == insulation::Correction::Limit   ? bound
                                                                                        : QString()));
            set(row, kT2, Number(b.t2Seconds, 2));
            if (airborne) {
                set(row, kD, marked(b.dDb));
                set(row, kDnT, marked(b.dntDb));
                set(row, kDn, b.dnDb ? marked(*b.dnDb) : QStringLiteral("-"));
                set(row, kRPrime, b.rPrimeDb ? marked(*b.rPrimeDb) : QStringLiteral("-"));
            } else {
                set(row, kDnT, marked(b.lPrimeNtDb));
                set(row, kDn, b.lPrimeNDb ? marked(*b.lPrimeNDb) : QStringLiteral("-"));
            }
        }
        // A source that leaves most bands at the limit of measurement is said, beside the result
        // whose values it bounds: Repeat with a higher level records the positions again.
        if (const std::vector<std::string> weak = insulation::WeakBands(input, options); !weak.empty()) {
            QStringList list;
            for (const std::string& band : weak) list << QString::fromStdString(band);
            ShowMessage((impact ? Tr(L"タッピングマシンの音が暗騒音より 6 dB 以上大きくない帯域が大半です: %1 Hz")
                                : Tr(L"音源が弱すぎます: 受音室で暗騒音より 6 dB 以上大きくない帯域が大半です: %1 Hz。レベルを上げるか、スピーカーを近づけてください"))
                            .arg(list.join(QStringLiteral(", "))));
        }
        QStringList lines;
        for (const std::string& line : insulation::RatingLines(*m_result)) lines << QString::fromStdString(line);
        if (m_shaping) lines << ShapingText();
        lines << Tr(L"* 暗騒音で補正した帯域、> < 測定の限界の帯域 (値は限界)");
        m_ratings->setText(lines.join(QStringLiteral("\n")));
        if (!sys::WriteWholeFile((m_folder / "insulation.json").string(), insulation::FormatJson(*m_result)))
            ShowMessage(Tr(L"書き込めません: ") + QString::fromStdString((m_folder / "insulation.json").string()));
        return;
    }

    // The band levels so far, each room's as its recordings give them.
    level::Options levels;
    levels.fraction = options.fraction;
    levels.first = options.first;
    levels.last = options.last;
    levels.calibration = options.calibration;
    const struct {
        const std::vector<reverb::Recording>& recordings;
        int column;
    } rooms[] = {{input.source, kL1}, {input.receive, kL2}, {input.background, kBackground}};
    for (const auto& room : rooms) {
        if (room.recordings.empty()) continue;
        const level::Outcome outcome = level::Analyze(room.recordings, levels);
        if (!outcome.result) continue;
        const auto& bandsOfRoom = outcome.result->bands;
        if (m_table->rowCount() < static_cast<int>(bandsOfRoom.size())) m_table->setRowCount(static_cast<int>(bandsOfRoom.size()));
        for (int row = 0; row < static_cast<int>(bandsOfRoom.size()); ++row) {
            set(row, kBand, QString::fromStdString(bandsOfRoom[static_cast<std::size_t>(row)].label));
            set(row, room.column, Number(bandsOfRoom[static_cast<std::size_t>(row)].leqDb, 1));
        }
    }
    if (current == m_steps.size() && !m_t2 && !recording)
        m_ratings->setText(Tr(L"受音室の残響時間 (T2) の結果を開くと、遮音の結果が出ます"));
}

} // namespace rtwin
