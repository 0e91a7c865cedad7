#include "program/ui/TessivandrelDlg.h"

#include "program/ui/AboutDlg.h"
#include "platform/afx/AfxMessageBox.h"
#include "program/ui/DialogBandFilter.h"
#include "program/ui/DialogPlay.h"
#include "platform/afx/Archive.h"
#include "platform/afx/File.h"
#include "program/engine/Generation.h"
#include "program/engine/Limits.h"
#include "platform/afx/AfxMessageBox.h"
#include "sound/PlaySound.h"
#include "platform/sys/Sys.h"
#include "platform/win/Renderer.h"
#include "platform/win/Signals.h"
#include "platform/i18n/Translate.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>

namespace {

using engine::BandSelection;
using engine::kAllPassIndex;
using engine::kBandFlagCount;

// Band buttons and range lists share the band index: 0..8 the octave bands, 9 All Pass.
constexpr const wchar_t* kRangeItems[kBandFlagCount] = {
    L"31.5Hz帯域", L"63Hz帯域", L"125Hz帯域", L"250Hz帯域", L"500Hz帯域",
    L"1kHz帯域",   L"2kHz帯域", L"4kHz帯域",  L"8kHz帯域",  L"All Pass",
};
// The ON/OFF lists' item i is engine::kBurstMinSec + i seconds, the level list's item i is
// -engine::kLevelStepDb * i dB.
constexpr int kBandOn = 0;
constexpr int kBandOff = 1;
constexpr int kArchiveBufferBytes = 4096;
constexpr UINT kWmTerminationSignal = WM_USER + 0x100;
constexpr UINT_PTR kCloseTimer = 0x7100;
constexpr UINT kCloseRetryMs = 50;
constexpr const wchar_t* kDeviceMenuTitle = L"出力デバイス";
constexpr const wchar_t* kDefaultDeviceText = L"既定のデバイス";
constexpr const wchar_t* kChannelMenuTitle = L"出力チャンネル";
struct ChannelItem {
    UINT command;
    snd::ChannelChoice channels;
    const wchar_t* text;
};
constexpr ChannelItem kChannelItems[] = {
    {IDM_CHANNEL_BOTH, snd::ChannelChoice::Both, L"左右両方"},
    {IDM_CHANNEL_LEFT, snd::ChannelChoice::Left, L"左のみ"},
    {IDM_CHANNEL_RIGHT, snd::ChannelChoice::Right, L"右のみ"},
};
constexpr const wchar_t* kMeasureMenuText = L"残響時間の測定...";
// The measurement window's program file, beside this program's.
constexpr const wchar_t* kMeasureProgramName = L"tess-measure";

void FillList(CWnd* pList, int count, const auto& itemText)
{
    if (pList == nullptr)
        return;
    for (int i = 0; i < count; ++i) {
        const CString text = itemText(i);
        pList->SendMessage(CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(static_cast<const wchar_t*>(text)));
    }
}

} // namespace

const afx::MessageMap CTessivandrelDlg::messageMap = afx::MessageMap::Of<CTessivandrelDlg, CDialogEx>(
    afx::WmSysCommand(&CTessivandrelDlg::OnSysCommand),
    afx::WmInitMenu(&CTessivandrelDlg::OnInitMenu),
    afx::WmPaint(&CTessivandrelDlg::OnPaint),
    afx::WmQueryDragIcon(&CTessivandrelDlg::OnQueryDragIcon),
    afx::BnClickedRange(IDC_RADIO_BAND_FIRST, IDC_RADIO_BAND_AP, &CTessivandrelDlg::OnBandClicked),
    afx::CbnSelchange(IDC_COMBO_RANGE_FROM, &CTessivandrelDlg::OnCbnSelchangeBandRange),
    afx::CbnSelchange(IDC_COMBO_RANGE_TO, &CTessivandrelDlg::OnCbnSelchangeBandRange),
    afx::BnClicked(IDC_BUTTON_PLAY, &CTessivandrelDlg::OnBnClickedPlay),
    afx::WmTimer(&CTessivandrelDlg::OnTimer),
    afx::Message(kWmTerminationSignal, &CTessivandrelDlg::OnTerminationSignal),
    afx::WmDestroy(&CTessivandrelDlg::OnDestroy));

CTessivandrelDlg::CTessivandrelDlg(CWnd* pParent)
    : CDialogEx(MainDialogTemplate(), pParent), m_hIcon(IconFromResourceId(IDR_MAINFRAME))
{
}

void CTessivandrelDlg::DoDataExchange(CDataExchange* pDX)
{
    CDialogEx::DoDataExchange(pDX);
    for (int k = 0; k < kBandFlagCount; ++k)
        DDX_Radio(pDX, IDC_RADIO_BAND_FIRST + k, m_nBandSel[k]);
    DDX_Radio(pDX, IDC_RADIO_PINK, m_nSourceSel);
    DDX_Radio(pDX, IDC_RADIO_CONTINUOUS, m_nPlayModeSel);
    DDX_CBIndex(pDX, IDC_COMBO_ON_SEC, m_nOnIndex);
    DDX_CBIndex(pDX, IDC_COMBO_OFF_SEC, m_nOffIndex);
    DDX_CBIndex(pDX, IDC_COMBO_LEVEL, m_nLevelIndex);
    DDX_CBIndex(pDX, IDC_COMBO_RANGE_FROM, m_nRangeFrom);
    DDX_CBIndex(pDX, IDC_COMBO_RANGE_TO, m_nRangeTo);
    // Last, so that a refused minutes value leaves every other selection read.
    DDX_Text(pDX, IDC_EDIT_MINUTES, m_nMinutes);
    DDV_MinMaxInt(pDX, m_nMinutes, engine::kPlayMinMinutes, engine::kPlayMaxMinutes);
}

BOOL CTessivandrelDlg::OnInitDialog()
{
    CDialogEx::OnInitDialog();
    // First, before the sound system is asked for its devices: from the moment the program is a
    // client of the sound server a session may well end it, and it must then close as a window.
    plat::PostTerminationSignals(m_hWnd, kWmTerminationSignal);

    // On Linux the system menu is the window's context menu.
    if (CMenu* pSysMenu = GetSystemMenu(FALSE)) {
        CString strAboutMenu;
        LoadResourceString(IDS_ABOUTBOX, strAboutMenu);
        if (!strAboutMenu.IsEmpty()) {
            pSysMenu->AppendMenu(MF_SEPARATOR);
            pSysMenu->AppendMenu(MF_STRING, IDM_ABOUTBOX, strAboutMenu);
        }
        // The default device first; the devices follow once the choice is read, and are listed
        // anew whenever the menu opens.
        pSysMenu->AppendSubMenuItem(kDeviceMenuTitle, IDM_DEVICE_DEFAULT, kDefaultDeviceText);
        for (const ChannelItem& item : kChannelItems)
            pSysMenu->AppendSubMenuItem(kChannelMenuTitle, item.command, item.text);
        pSysMenu->AppendMenu(MF_STRING, IDM_MEASURE, kMeasureMenuText);
    }
    SetIcon(m_hIcon, TRUE);
    SetIcon(m_hIcon, FALSE);

    // The folder and source messages below belong over a visible main window.
    ShowWindow(SW_SHOWNORMAL);

    m_main.PrepareFolders();
    if (!m_main.CheckSourceFiles()) {
        if (CWnd* pPlay = GetDlgItem(IDC_BUTTON_PLAY))
            pPlay->EnableWindow(FALSE);
    }

    CFile file;
    if (file.Open(SettingsPath(), CFile::modeRead)) {
        CArchive ar(&file, CArchive::load, kArchiveBufferBytes);
        m_main.Serialize(ar);
        ar.Close();
        file.Close();
    }
    // The device choice lives beside the settings file, in the folder known from here on.
    m_output.emplace(OutputDevicePath());
    ListOutputDevices();

    m_nSourceSel = m_main.m_nSource;
    for (int k = 0; k < kBandFlagCount; ++k)
        m_nBandSel[k] = m_main.m_nBand[k];
    m_nPlayModeSel = m_main.m_nPlayMode;
    m_nOnIndex = m_main.m_nBurstOnSec - engine::kBurstMinSec;
    m_nOffIndex = m_main.m_nBurstOffSec - engine::kBurstMinSec;
    m_nLevelIndex = -(m_main.m_nLevelDb / engine::kLevelStepDb);
    const BandSelection bands = m_main.GetSelection().bands;
    m_nRangeFrom = bands.FirstIndex();
    m_nRangeTo = bands.LastIndex();
    m_nMinutes = m_main.m_nPlayMinutes;

    const auto rangeItem = [](int i) { return CString(kRangeItems[i]); };
    FillList(GetDlgItem(IDC_COMBO_RANGE_FROM), kBandFlagCount, rangeItem);
    FillList(GetDlgItem(IDC_COMBO_RANGE_TO), kBandFlagCount, rangeItem);
    const auto secondsItem = [](int i) {
        CString s;
        s.Format(i18n::Tr(L"%d 秒").c_str(), engine::kBurstMinSec + i);
        return s;
    };
    FillList(GetDlgItem(IDC_COMBO_ON_SEC), engine::kBurstChoices, secondsItem);
    FillList(GetDlgItem(IDC_COMBO_OFF_SEC), engine::kBurstChoices, secondsItem);
    FillList(GetDlgItem(IDC_COMBO_LEVEL), engine::kLevelCount, [](int i) {
        CString s;
        s.Format(L"%d dB", i * -engine::kLevelStepDb);
        return s;
    });

    UpdateData(FALSE);
    return TRUE;
}

void CTessivandrelDlg::OnOK() {}

void CTessivandrelDlg::OnCancel() {}

void CTessivandrelDlg::OnSysCommand(UINT nID, LPARAM lParam)
{
    if ((nID & 0xFFF0) == IDM_ABOUTBOX) {
        CAboutDlg dlgAbout;
        dlgAbout.DoModal();
    } else if ((nID & 0xFFF0) == IDM_MEASURE) {
        StartMeasurementWindow();
    } else if (nID == SC_CLOSE) {
        EndDialog(IDCANCEL);
    } else if (const int index = DeviceIndexOf(nID);
               m_output && (nID == IDM_DEVICE_DEFAULT ||
                            (index >= 0 && static_cast<std::size_t>(index) < m_menuDevices.size()))) {
        std::string error;
        if (!m_output->Choose(index >= 0 ? m_menuDevices[static_cast<std::size_t>(index)] : std::string(), error))
            std::fprintf(stderr, "Tessivandrel: the output device choice cannot be saved: %s\n", error.c_str());
        ShowOutputDeviceChoice();
    } else if (const auto item = std::find_if(std::begin(kChannelItems), std::end(kChannelItems),
                                              [nID](const ChannelItem& c) { return c.command == nID; });
               m_output && item != std::end(kChannelItems)) {
        std::string error;
        if (!m_output->ChooseChannels(item->channels, error))
            std::fprintf(stderr, "Tessivandrel: the output channel choice cannot be saved: %s\n", error.c_str());
        ShowOutputDeviceChoice();
    } else {
        CDialogEx::OnSysCommand(nID, lParam);
    }
}

void CTessivandrelDlg::StartMeasurementWindow()
{
    const std::wstring program = sys::SiblingProgramPath(kMeasureProgramName);
    if (!sys::StartProgram(program, {})) {
        const std::wstring text = i18n::Tr(L"残響時間の測定を開始できません:\n%s");
        CString message;
        message.Format(text.c_str(), program.c_str());
        AfxMessageBox(message, MB_ICONEXCLAMATION);
    }
}

// A minimised window's icon is drawn by the window manager here, so there is nothing of our own
// to paint in either state.
void CTessivandrelDlg::OnPaint()
{
    CDialogEx::OnPaint();
}

HICON CTessivandrelDlg::OnQueryDragIcon()
{
    return m_hIcon;
}

void CTessivandrelDlg::OnBandClicked(UINT nID)
{
    const bool bShift = (GetKeyState(VK_SHIFT) & 0x8000) != 0;
    UpdateData(TRUE);

    const int k = static_cast<int>(nID) - IDC_RADIO_BAND_FIRST;
    BandSelection bands = BandSelection::Octaves(k, k);
    if (k == kAllPassIndex) {
        bands = BandSelection::AllPass();
    } else if (bShift) {
        // The run from the lowest to the highest band now on, the clicked one included.
        m_nBandSel[kAllPassIndex] = kBandOff;
        bands = BandSelection::FromFlags(m_nBandSel);
    }
    bands.ToFlags(m_nBandSel, kBandOn, kBandOff);
    m_nRangeFrom = bands.FirstIndex();
    m_nRangeTo = bands.LastIndex();
    UpdateData(FALSE);
}

void CTessivandrelDlg::OnCbnSelchangeBandRange()
{
    UpdateData(TRUE);
    const int nLow = std::min(m_nRangeFrom, m_nRangeTo);
    const int nHigh = std::max(m_nRangeFrom, m_nRangeTo);
    if (nHigh < 0) {
        // Neither list has an item chosen: no band.
        for (int& band : m_nBandSel)
            band = kBandOff;
    } else if (nHigh >= kAllPassIndex) {
        BandSelection::AllPass().ToFlags(m_nBandSel, kBandOn, kBandOff);
    } else {
        BandSelection::Octaves(std::max(0, nLow), nHigh).ToFlags(m_nBandSel, kBandOn, kBandOff);
    }
    UpdateData(FALSE);
}

void CTessivandrelDlg::OnBnClickedPlay()
{
    UpdateData(TRUE);

    // The snapshot: the controls' values as they are, so that the settings file keeps them.
    m_main.m_nSource = m_nSourceSel;
    for (int k = 0; k < kBandFlagCount; ++k)
        m_main.m_nBand[k] = m_nBandSel[k];
    m_main.m_nPlayMode = m_nPlayModeSel;
    m_main.m_nBurstOnSec = m_nOnIndex + engine::kBurstMinSec;
    m_main.m_nBurstOffSec = m_nOffIndex + engine::kBurstMinSec;
    m_main.m_nLevelDb = m_nLevelIndex * -engine::kLevelStepDb;
    m_main.m_nPlayMinutes = m_nMinutes;

    const auto pFilter = std::make_unique<CDialogBandFilter>();
    const generation::End end =
        generation::Generate(m_main, generation::RequestFor(m_main, m_main.GetSelection()), *pFilter, m_hWnd);
    if (!end.Finished())
        return;

    CDialogPlay dlgPlay;
    dlgPlay.m_pMain = &m_main;
    dlgPlay.m_strPath = end.path;
    dlgPlay.DoModal();
    // A play that reached no device, or lost it, ends at once with a word naming the device.
    if (dlgPlay.m_fault.kind != snd::Fault::None) {
        const std::wstring device = dlgPlay.m_fault.device.empty() ? i18n::Tr(kDefaultDeviceText)
                                                                   : sys::Utf8ToWide(dlgPlay.m_fault.device);
        CString message;
        message.Format(i18n::Tr(dlgPlay.m_fault.kind == snd::Fault::Lost
                                    ? L"出力デバイス「%s」が使えなくなったため、再生を止めました。"
                                    : L"出力デバイス「%s」に音を出せないため、再生できません。")
                           .c_str(),
                       device.c_str());
        AfxMessageBox(message, MB_OK | MB_ICONERROR);
    }
}

void CTessivandrelDlg::OnInitMenu()
{
    ListOutputDevices();
}

void CTessivandrelDlg::ListOutputDevices()
{
    CMenu* pSysMenu = GetSystemMenu(FALSE);
    if (pSysMenu == nullptr || !m_output)
        return;
    for (std::size_t i = 0; i < m_menuDevices.size(); ++i)
        pSysMenu->DeleteMenu(DeviceCommand(i), MF_BYCOMMAND);
    m_menuDevices = m_output->List();
    if (m_menuDevices.size() > kMaxDeviceItems)
        m_menuDevices.resize(kMaxDeviceItems);
    for (std::size_t i = 0; i < m_menuDevices.size(); ++i)
        pSysMenu->AppendSubMenuItem(kDeviceMenuTitle, DeviceCommand(i), sys::Utf8ToWide(m_menuDevices[i]).c_str());
    ShowOutputDeviceChoice();
}

void CTessivandrelDlg::ShowOutputDeviceChoice()
{
    CMenu* pSysMenu = GetSystemMenu(FALSE);
    if (pSysMenu == nullptr)
        return;
    if (pSysMenu == nullptr || !m_output)
        return;
    // The device a play would open now: a kept device that is not listed (unplugged) plays on
    // the default, so that is shown, and the kept one again once it is back.
    const std::string inUse = m_output->InUse();
    const auto it = std::find(m_menuDevices.begin(), m_menuDevices.end(), inUse);
    const UINT current = inUse.empty() || it == m_menuDevices.end()
                             ? IDM_DEVICE_DEFAULT
                             : DeviceCommand(static_cast<std::size_t>(it - m_menuDevices.begin()));
    pSysMenu->CheckMenuItem(IDM_DEVICE_DEFAULT, current == IDM_DEVICE_DEFAULT ? MF_CHECKED : MF_UNCHECKED);
    for (std::size_t i = 0; i < m_menuDevices.size(); ++i)
        pSysMenu->CheckMenuItem(DeviceCommand(i), DeviceCommand(i) == current ? MF_CHECKED : MF_UNCHECKED);
    for (const ChannelItem& item : kChannelItems)
        pSysMenu->CheckMenuItem(item.command,
                                item.channels == m_output->Choice().channels ? MF_CHECKED : MF_UNCHECKED);
}

LRESULT CTessivandrelDlg::OnTerminationSignal(WPARAM, LPARAM)
{
    m_bClosing = true;
    CloseStep();
    return 0;
}

// One step of a close by signal: the innermost open dialog is cancelled (a job dialog stops its
// job and ends when the job has; a message box is answered), and the step comes again until
// this window is the one taking input, which then ends.
void CTessivandrelDlg::CloseStep()
{
    const HWND active = plat::GetActiveDialog();
    if (active != nullptr && active != m_hWnd) {
        ::SendMessageW(active, WM_COMMAND, IDCANCEL, 0);
        SetTimer(kCloseTimer, kCloseRetryMs, nullptr);
        return;
    }
    KillTimer(kCloseTimer);
    EndDialog(IDCANCEL);
}

void CTessivandrelDlg::OnTimer(UINT_PTR nIDEvent)
{
    if (nIDEvent == kCloseTimer && m_bClosing) {
        CloseStep();
        return;
    }
    CDialogEx::OnTimer(nIDEvent);
}

void CTessivandrelDlg::OnDestroy()
{
    plat::StopPostingTerminationSignals();
    CDialogEx::OnDestroy();

    CFile file;
    if (file.Open(SettingsPath(), CFile::modeCreate | CFile::modeWrite)) {
        CArchive ar(&file, CArchive::store, kArchiveBufferBytes);
        m_main.Serialize(ar);
        ar.Close();
        file.Close();
    }
}

std::string CTessivandrelDlg::OutputDevicePath() const
{
    const std::filesystem::path settings(sys::WideToUtf8(std::wstring(static_cast<const wchar_t*>(SettingsPath()))));
    return (settings.parent_path() / snd::kOutputDeviceFileName).string();
}

CString CTessivandrelDlg::SettingsPath() const
{
    CString path;
    path.Format(L"%sTessivandrel.dat", static_cast<const wchar_t*>(m_main.m_strAppFolder));
    return path;
}
