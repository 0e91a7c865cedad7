// The program's main window on the Qt renderer (QT_QPA_PLATFORM=offscreen): real widgets, input
// through Qt events. Built into an output folder of its own, which is its program folder (see
// ProgramFolder.h); the source noises are written there so the window opens without messages.
#include "program/ui/TessivandrelDlg.h"

#include "program/tests/ProgramFolder.h"
#include "platform/qt/QtApplication.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>

#include "testsupport/PulseServer.h"
#include "sound/PlaySound.h"

#include <csignal>
#include <functional>
#include <memory>
#include <vector>

namespace {

plat::qt::QtApplication* g_ui = nullptr;

class QtEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        // The window lists the output devices when it opens: no sound server of the machine's
        // (nor one started on demand) takes part unless a test starts its own.
        ::setenv("SDL_AUDIODRIVER", "dummy", 0);
        static int argc = 1;
        static char name[] = "tessivandrel_qt_test";
        static char* argv[] = {name, nullptr};
        g_ui = new plat::qt::QtApplication(argc, argv);
    }
    void TearDown() override
    {
        delete g_ui;
        g_ui = nullptr;
    }
};
[[maybe_unused]] const auto* const g_environment = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

// The main window with its band clicks observed: the Shift state each click is handled with.
class ObservedDlg : public CTessivandrelDlg {
public:
    std::vector<std::pair<UINT, bool>> bandClicks; // id, Shift down

    static const afx::MessageMap messageMap;
    const afx::MessageMap& GetMessageMap() const override { return messageMap; }

private:
    void Band(UINT nID)
    {
        bandClicks.emplace_back(nID, (GetKeyState(VK_SHIFT) & 0x8000) != 0);
        OnBandClicked(nID);
    }
};
const afx::MessageMap ObservedDlg::messageMap = afx::MessageMap::Of<ObservedDlg, CTessivandrelDlg>(
    afx::BnClickedRange(IDC_RADIO_BAND_FIRST, IDC_RADIO_BAND_AP, &ObservedDlg::Band));

// Runs the steps one after the other from Qt's event loop while the window's modal loop waits,
// each a little after the previous one so that queued input has been delivered; the last closes
// the window as the window manager would. A window still open after a minute is ended.
void RunSteps(ObservedDlg& dlg, std::vector<std::function<void()>> steps)
{
    steps.push_back([&dlg] { g_ui->Renderer().WidgetOf(dlg.m_hWnd)->close(); });
    // The chain holds itself only weakly (a strong self-reference would never be freed); this
    // function keeps it alive until the modal run has ended.
    auto next = std::make_shared<std::function<void(std::size_t)>>();
    std::weak_ptr<std::function<void(std::size_t)>> weak = next;
    *next = [&dlg, steps, weak](std::size_t i) {
        if (i >= steps.size() || dlg.m_hWnd == nullptr)
            return;
        steps[i]();
        QTimer::singleShot(100, [weak, i] {
            if (auto step = weak.lock())
                (*step)(i + 1);
        });
    };
    QTimer::singleShot(200, [next] { (*next)(0); });
    QTimer::singleShot(60'000, [&dlg] {
        if (dlg.m_hWnd != nullptr)
            ::EndDialog(dlg.m_hWnd, -5);
    });
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
}

template <class W>
W* Widget(const ObservedDlg& dlg, int id)
{
    return dynamic_cast<W*>(g_ui->Renderer().WidgetOf(::GetDlgItem(dlg.m_hWnd, id)));
}

TEST(ProgramQtTest, ShiftClickThroughQtReachesTheBandHandlerWithShiftDown)
{
    apptest::ResetProgramFolder();
    ObservedDlg dlg;
    RunSteps(dlg, {
        [&] { QTest::mouseClick(Widget<QRadioButton>(dlg, 1013), Qt::LeftButton); },
        [&] { QTest::mouseClick(Widget<QRadioButton>(dlg, 1016), Qt::LeftButton, Qt::ShiftModifier); },
        [&] {
            for (int id = 1011; id <= 1020; ++id)
                EXPECT_EQ(plat::GetButtonChecked(::GetDlgItem(dlg.m_hWnd, id)), id >= 1013 && id <= 1016) << id;
            EXPECT_TRUE(Widget<QRadioButton>(dlg, 1014)->isChecked());
            EXPECT_FALSE(Widget<QRadioButton>(dlg, 1020)->isChecked());
            EXPECT_EQ(Widget<QComboBox>(dlg, IDC_COMBO_RANGE_FROM)->currentText(), QStringLiteral("125Hz帯域"));
            EXPECT_EQ(Widget<QComboBox>(dlg, IDC_COMBO_RANGE_TO)->currentText(), QStringLiteral("1kHz帯域"));
        },
    });
    EXPECT_EQ(dlg.bandClicks, (std::vector<std::pair<UINT, bool>>{{1013u, false}, {1016u, true}}));
    // The window manager's close ended it and the settings were saved.
    EXPECT_EQ(std::filesystem::file_size(apptest::SettingsFile()), 96u);
}

TEST(ProgramQtTest, WindowFollowsTheTemplateWithJapaneseTexts)
{
    apptest::ResetProgramFolder();
    ObservedDlg dlg;
    RunSteps(dlg, {[&] {
        QWidget* window = g_ui->Renderer().WidgetOf(dlg.m_hWnd);
        ASSERT_NE(window, nullptr);
        const auto base = plat::qt::BaseUnitsOf(plat::qt::TemplateFont(L"MS UI Gothic", 9));
        EXPECT_EQ(window->size(), QSize(plat::qt::DialogXToPixels(271, base), plat::qt::DialogYToPixels(159, base)));
        EXPECT_EQ(window->windowTitle(), QStringLiteral("Tessivandrel"));
        EXPECT_FALSE(window->windowFlags().testFlag(Qt::WindowMaximizeButtonHint));

        QStringList groups;
        for (QGroupBox* g : window->findChildren<QGroupBox*>())
            groups << g->title();
        EXPECT_TRUE(groups.contains(QStringLiteral("音源ノイズ")));
        EXPECT_TRUE(groups.contains(QStringLiteral("周波数帯域(SHIFTキー+クリックで範囲指定)")));
        EXPECT_TRUE(groups.contains(QStringLiteral("再生方法")));
        EXPECT_EQ(Widget<QPushButton>(dlg, IDC_BUTTON_PLAY)->text(), QStringLiteral("再生..."));
        EXPECT_EQ(Widget<QRadioButton>(dlg, IDC_RADIO_BURST)->text(), QStringLiteral("バースト"));
        EXPECT_EQ(Widget<QComboBox>(dlg, IDC_COMBO_ON_SEC)->currentText(), QStringLiteral("3 秒"));
        EXPECT_EQ(Widget<QComboBox>(dlg, IDC_COMBO_RANGE_TO)->currentText(), QStringLiteral("All Pass"));

        // A control's geometry comes from its dialog units: the Play button at 179,129, 86 x 24.
        const QRect play = Widget<QPushButton>(dlg, IDC_BUTTON_PLAY)->geometry();
        EXPECT_EQ(play.topLeft(), QPoint(plat::qt::DialogXToPixels(179, base), plat::qt::DialogYToPixels(129, base)));
        EXPECT_EQ(play.size(), QSize(plat::qt::DialogXToPixels(86, base), plat::qt::DialogYToPixels(24, base)));
    }});
}

// After a real playback (SDL's pulseaudio driver on a private server), SIGTERM still reaches
// the window: the playback dialog is cancelled, the window ends as by its close box and the
// settings of the Play are saved. Qt widgets, the real player, the real signal.
TEST(ProgramQtTest, SigtermAfterAPlaybackClosesTheWindowAndSavesTheSettings)
{
    apptest::ResetProgramFolder();
    soundtest::PulseServer server(apptest::kSourceRate);
    ASSERT_TRUE(server.Available()) << server.Error();
    snd::ReleaseSoundDevice();
    std::filesystem::create_directories(apptest::DataFolder());
    apptest::WriteWave(apptest::DataFolder() / "Pink_Band5_0dB.wav", apptest::Noise(apptest::kSourceRate, 4));

    ObservedDlg dlg;
    bool heard = false;
    QTimer::singleShot(200, [&] { QTest::mouseClick(Widget<QRadioButton>(dlg, 1016), Qt::LeftButton); });
    QTimer::singleShot(400, [&] { QTest::mouseClick(Widget<QPushButton>(dlg, IDC_BUTTON_PLAY), Qt::LeftButton); });
    // Once the server hears the sound, the signal; the window must end by itself.
    auto poll = std::make_shared<QTimer>();
    QObject::connect(poll.get(), &QTimer::timeout, [&] {
        if (heard || server.Size() == 0) return;
        const auto c = server.Capture();
        if (std::any_of(c.begin(), c.end(), [](float v) { return v != 0.0f; })) {
            heard = true;
            ::raise(SIGTERM);
        }
    });
    poll->start(50);
    QTimer::singleShot(60'000, [&dlg] {
        if (dlg.m_hWnd != nullptr) ::EndDialog(dlg.m_hWnd, -5);
    });
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    poll->stop();
    EXPECT_TRUE(heard);
    ASSERT_TRUE(std::filesystem::is_regular_file(apptest::SettingsFile()));
    EXPECT_EQ(std::filesystem::file_size(apptest::SettingsFile()), 96u);
    // The sound stopped with the playback dialog.
    const std::size_t end = server.Size();
    ASSERT_TRUE(server.WaitForMore(apptest::kSourceRate));
    const auto c = server.Capture();
    EXPECT_TRUE(std::all_of(c.begin() + static_cast<std::ptrdiff_t>(end) + apptest::kSourceRate / 2, c.end(),
                            [](float v) { return v == 0.0f; }));
    snd::ReleaseSoundDevice();
}

} // namespace
