#include "program/engine/Main.h"

#include "siltharrow/Siltharrow.h"
#include "platform/afx/AfxMessageBox.h"
#include "wavio/FloatWaveFile.h"
#include "platform/sys/Sys.h"
#include "platform/i18n/Translate.h"

#include <memory>

namespace {

// The working folder folder + name, created when it is not a folder yet; returns it with its
// trailing separator whether or not that worked (later file operations in it fail on their own).
CString MakeWorkFolder(const std::wstring& folder, const wchar_t* name, const wchar_t* failureMessage)
{
    CString path(folder + name);
    if (!sys::IsDirectory(path.Str()) && !sys::CreateFolder(path.Str()))
        AfxMessageBox(failureMessage, MB_OK);
    path += L'/';
    return path;
}

constexpr const wchar_t* kUserFolderName = L"tessivandrel";
// Installed beside the program by a system-wide install (see packaging/). Root may write there,
// but the folder is shared and belongs to the package manager: nothing of a user's goes in it.
constexpr const wchar_t* kSharedInstallMarker = L"shared-install";

// A folder whose name is not valid UTF-8 is not used (sys::ProgramPath): said once, naming it.
void ReportUnusableFolder(const std::string& escapedName)
{
    CString message;
    message.Format(i18n::Tr(L"フォルダー名が UTF-8 ではないため使えません:\n%s").c_str(),
                   sys::Utf8ToWide(escapedName).c_str());
    AfxMessageBox(message, MB_OK | MB_ICONERROR);
}

struct ArrayDelete {
    void operator()(char* p) const { delete[] p; }
};

} // namespace

void CMain::PrepareFolders()
{
    std::string unusable;
    const std::wstring program = sys::ProgramPath(&unusable);
    if (unusable.empty()) {
        PrepareFoldersFor(program);
        return;
    }
    // Beside a program whose folder cannot be named nothing can be found or written: the user's
    // data folder takes its place, as for a system-wide install.
    ReportUnusableFolder(unusable.substr(0, unusable.find_last_of('/') + 1));
    PrepareFoldersFor(sys::UserDataFolder(kUserFolderName) + L"Tessivandrel");
}

std::wstring CMain::ProgramFolderFor(const std::wstring& programFile)
{
    const auto slash = programFile.find_last_of(L'/');
    const std::wstring own = slash == std::wstring::npos ? std::wstring() : programFile.substr(0, slash + 1);
    // A build tree or a prefix of the user's own keeps everything together as it always did; a
    // system-wide install (root's folder under /usr) is shared and read-only, so each user's
    // files go to their own data folder instead.
    if (own.empty() || (sys::IsWritableFolder(own) && !sys::IsExistingFile(own + kSharedInstallMarker)))
        return own;
    std::string unusable;
    const std::wstring user = sys::UserDataFolder(kUserFolderName, &unusable);
    if (!unusable.empty())
        ReportUnusableFolder(unusable);
    if (user.empty())
        return own; // no home folder: the writes below fail and say so, as in a read-only folder
    sys::CreateFolders(user);
    return user;
}

void CMain::PrepareFoldersFor(const std::wstring& programFile)
{
    const std::wstring folder = ProgramFolderFor(programFile);
    m_strAppFolder = CString(folder);
    m_strDataFolder = MakeWorkFolder(folder, L"Data", L"データ保存フォルダが作成できませんでした.");
    m_strTempFolder = MakeWorkFolder(folder, L"Temp", L"作業フォルダが作成できませんでした.");
}

BOOL CMain::CheckSourceFiles()
{
    CString pink, white, other;
    pink.Format(L"%s%s.wav", m_strAppFolder, SourceName(0));
    white.Format(L"%s%s.wav", m_strAppFolder, SourceName(1));
    other.Format(L"%s%s.wav", m_strAppFolder, SourceName(2));
    double pinkRate = 0.0, whiteRate = 0.0, otherRate = 0.0;
    // All three are tested so that the user sees every unusable file at once.
    const BOOL pinkOk = CheckSourceWave(pink, &pinkRate);
    const BOOL whiteOk = CheckSourceWave(white, &whiteRate);
    const BOOL otherOk = CheckSourceWave(other, &otherRate);
    if (!pinkOk || !whiteOk || !otherOk)
        return FALSE;
    if (pinkRate == whiteRate && pinkRate == otherRate && whiteRate == otherRate) {
        m_dSampleRate = pinkRate;
        return TRUE;
    }
    AfxMessageBox(L"Pink.wav, White.wav, Other.wavのサンプリング周波数が異なります", MB_OK);
    return FALSE;
}

BOOL CMain::CheckSourceWave(const CString& strPath, double* pdRate)
{
    auto refuse = [&](const wchar_t* format) {
        CString message;
        message.Format(i18n::Tr(format).c_str(), strPath);
        AfxMessageBox(message, MB_OK | MB_ICONERROR);
        return FALSE;
    };
    char* converted = nullptr;
    if (!ToMultiByte(strPath, &converted)) {
        AfxMessageBox(L"メモリ割当失敗", MB_OK | MB_ICONERROR);
        return FALSE;
    }
    const std::unique_ptr<char[], ArrayDelete> path(converted);
    int channels = 0, rate = 0, bits = 0, formatTag = 0, frames = 0;
    const int read = CheckWaveFile2(path.get(), &channels, &rate, &bits, &formatTag, &frames);
    if (!read)
        return refuse(L"Waveファイル読み込みエラー発生\n%s\n");
    if (pdRate)
        *pdRate = static_cast<double>(rate);
    if (!wavio::IsMonoFloat(formatTag, channels, bits))
        return refuse(L"WaveファイルはIEEE float形式モノラルでなければなりません.\n%s\n");
    if (rate < 44100)
        return refuse(L"Waveファイルのサンプリング周波数は44.1kHz以上でなければなりません.\n%s\n");
    if (frames < rate)
        return refuse(L"Waveファイルの時間長を1秒以上にしてください.\n%s\n");
    return TRUE;
}
