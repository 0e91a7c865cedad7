#include "program/engine/Main.h"

#include "platform/afx/AfxMessageBox.h"
#include "platform/sys/Sys.h"

#include <cmath>
#include <new>

namespace {

constexpr const wchar_t* kSettingsTag = L"Tessivandrel";
// Settings files up to this format number are read; later ones are refused unread.
constexpr unsigned kNewestReadableFormat = 10000;

} // namespace

CMain::CMain()
    : m_nFileVersion(1),
      m_nSource(0),
      m_nBand{1, 1, 1, 1, 1, 1, 1, 1, 1, 0},
      m_nPlayMode(0),
      m_nBurstOnSec(3),
      m_nBurstOffSec(5),
      m_nLevelDb(0),
      m_nPlayMinutes(10),
      m_dSampleRate(44100.0)
{
}

CMain::~CMain() = default;

void CMain::Serialize(CArchive& ar)
{
    try {
        if (ar.IsStoring()) {
            ar << CString(kSettingsTag);
            ar << m_nFileVersion << m_nSource;
            for (int band : m_nBand)
                ar << band;
            ar << m_nPlayMode << m_nBurstOnSec << m_nBurstOffSec << m_nLevelDb << m_nPlayMinutes;
        } else {
            CString tag;
            ar >> tag;
            if (tag != CString(kSettingsTag))
                throw CArchiveException(CArchiveException::badSchema);
            int format = 0;
            ar >> format;
            if (static_cast<unsigned>(format) > kNewestReadableFormat)
                throw CArchiveException(CArchiveException::badSchema);
            ar >> m_nSource;
            for (int& band : m_nBand)
                ar >> band;
            ar >> m_nPlayMode >> m_nBurstOnSec >> m_nBurstOffSec >> m_nLevelDb >> m_nPlayMinutes;
        }
    } catch (...) {
        AfxMessageBox(L"エラー発生", MB_OK);
    }
}

void CMain::GetBandRange(int& nFirst, int& nLast, int& nFirstExp, int& nLastExp) const
{
    nFirst = 0;
    nLast = 0;
    if (m_nBand[9] == 0) {
        nFirst = 9;
        nLast = 9;
        return;
    }
    for (int i = 0; i <= 8; ++i) {
        if (m_nBand[i] == 0) {
            nFirst = i;
            break;
        }
    }
    for (int i = 8; i >= 0; --i) {
        if (m_nBand[i] == 0) {
            nLast = i;
            break;
        }
    }
    nFirstExp = nFirst - 5;
    nLastExp = nLast - 5;
}

BOOL CMain::MakeFileName(CString& strName) const
{
    return MakeFileName(strName, m_nLevelDb);
}

BOOL CMain::MakeFileName(CString& strName, int nLevelDb) const
{
    const wchar_t* source = SourceName(m_nSource);
    int first = 0, last = 0, firstExp = 0, lastExp = 0;
    GetBandRange(first, last, firstExp, lastExp);
    if (m_nBand[9] == 0) {
        if (nLevelDb == 0)
            strName.Format(L"%s_AP.wav", source);
        else
            strName.Format(L"%s_AP_%ddB.wav", source, nLevelDb);
    } else if (first == last) {
        if (nLevelDb == 0)
            strName.Format(L"%s_Band%d.wav", source, first);
        else
            strName.Format(L"%s_Band%d_%ddB.wav", source, first, nLevelDb);
    } else {
        if (nLevelDb == 0)
            strName.Format(L"%s_Band%d%d.wav", source, first, last);
        else
            strName.Format(L"%s_Band%d%d_%ddB.wav", source, first, last, nLevelDb);
    }
    return TRUE;
}

void CMain::GetCutoffFrequencies(double& dLow, double& dHigh) const
{
    if (m_nBand[9] == 0) {
        dLow = 20.0;
        dHigh = 20000.0;
        return;
    }
    int first = 0, last = 0, firstExp = 0, lastExp = 0;
    GetBandRange(first, last, firstExp, lastExp);
    // Base-ten octaves: band centres 1000 * 10^(0.3 * exponent) Hz, edges sqrt(2) either side.
    const double r = std::pow(10.0, 0.3);
    const double root2 = std::pow(2.0, 0.5);
    dLow = 1000.0 * std::pow(r, firstExp) / root2;
    dHigh = 1000.0 * std::pow(r, lastExp) * root2;
}

const wchar_t* SourceName(int nSource)
{
    return nSource == 0 ? L"Pink" : nSource == 1 ? L"White" : L"Other";
}

BOOL ToMultiByte(const CString& strPath, char** ppszMultiByte)
{
    if (!ppszMultiByte)
        return FALSE;
    *ppszMultiByte = nullptr;
    std::string converted;
    if (!sys::WideToCp932(strPath.Str(), converted))
        converted.clear();
    char* out = new (std::nothrow) char[converted.size() + 1];
    if (!out)
        return FALSE;
    converted.copy(out, converted.size());
    out[converted.size()] = '\0';
    *ppszMultiByte = out;
    return TRUE;
}
