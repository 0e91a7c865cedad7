/*
 * Keeps the settings record and translates its raw integers for the rest of the engine. Serialize
 * moves the fields to and from an archive in one fixed order. The getters convert the fields into
 * the engine's types afresh at each call, so a changed member shows in the next result and no
 * derived value needs refreshing. Two free functions at the end supply source names and code page
 * 932 paths to the wave file code.
 */
#include "program/engine/Main.h"

#include "platform/afx/AfxMessageBox.h"
#include "platform/sys/Sys.h"

#include <new>

namespace {

constexpr const wchar_t* kSettingsTag = L"Tessivandrel";
// Settings files up to this format number are read; later ones are refused unread.
constexpr unsigned kNewestReadableFormat = 10000;

} // namespace

// The defaults are the engine types' own (pink, All Pass, 0 dB; continuous, burst 3 s / 5 s, 10
// minutes), so a fresh window and the command line agree on them.
CMain::CMain()
    : m_nFileVersion(1),
      m_nSource(static_cast<int>(engine::Selection{}.source)),
      m_nBand{},
      m_nPlayMode(static_cast<int>(engine::PlayPlan{}.mode)),
      m_nBurstOnSec(engine::PlayPlan{}.onSec),
      m_nBurstOffSec(engine::PlayPlan{}.offSec),
      m_nLevelDb(engine::Selection{}.levelDb),
      m_nPlayMinutes(engine::PlayPlan{}.minutes),
      m_dSampleRate(44100.0)
{
    // An unselected band holds 1 until the window writes its own -1.
    engine::Selection{}.bands.ToFlags(m_nBand, 0, 1);
}

CMain::~CMain() = default;

void CMain::Serialize(CArchive& ar)
{
    // The catch-all below covers both directions, so archive errors and the format refusals thrown
    // here end in the same message.
    try {
        if (ar.IsStoring()) {
            // The tag and format number lead, so loading can refuse a foreign file before it
            // touches a member. The stores here and the loads below must keep the same order and
            // types, because the fields carry no names.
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
            // The number goes into a local, so m_nFileVersion keeps its value and a later store
            // writes that one, not the number loaded.
            int format = 0;
            ar >> format;
            // The unsigned cast also refuses negative numbers: -1 becomes 4294967295, far above
            // the limit.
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

engine::Selection CMain::GetSelection() const
{
    return {engine::SourceFromSetting(m_nSource), engine::BandSelection::FromFlags(m_nBand), m_nLevelDb};
}

engine::PlayPlan CMain::GetPlayPlan() const
{
    return {engine::PlayModeFromSetting(m_nPlayMode), m_nBurstOnSec, m_nBurstOffSec, m_nPlayMinutes};
}

void CMain::GetBandRange(int& nFirst, int& nLast, int& nFirstExp, int& nLastExp) const
{
    const engine::BandSelection bands = engine::BandSelection::FromFlags(m_nBand);
    nFirst = bands.FirstIndex();
    nLast = bands.LastIndex();
    // The exponents mean nothing for All Pass, and are left as they were.
    if (!bands.allPass) {
        // Index 5 is the 1 kHz octave, exponent 0; indices 3 to 5 therefore give exponents -2 to
        // 0.
        nFirstExp = nFirst - 5;
        nLastExp = nLast - 5;
    }
}

BOOL CMain::MakeFileName(CString& strName) const
{
    return MakeFileName(strName, m_nLevelDb);
}

BOOL CMain::MakeFileName(CString& strName, int nLevelDb) const
{
    strName = CString(sys::Utf8ToWide(GetSelection().CacheName(nLevelDb)));
    return TRUE;
}

void CMain::GetCutoffFrequencies(double& dLow, double& dHigh) const
{
    const engine::BandSelection bands = engine::BandSelection::FromFlags(m_nBand);
    dLow = bands.LowHz();
    dHigh = bands.HighHz();
}

const wchar_t* SourceName(int nSource)
{
    return engine::SourceWideWord(engine::SourceFromSetting(nSource));
}

BOOL ToMultiByte(const CString& strPath, char** ppszMultiByte)
{
    if (!ppszMultiByte)
        return FALSE;
    *ppszMultiByte = nullptr;
    std::string converted;
    if (!sys::WideToCp932(strPath.Str(), converted))
        converted.clear();
    // The extra char holds the terminator, so an empty conversion still allocates a valid one-char
    // string.
    char* out = new (std::nothrow) char[converted.size() + 1];
    if (!out)
        return FALSE;
    // std::string::copy writes no terminator, hence the separate store after it.
    converted.copy(out, converted.size());
    out[converted.size()] = '\0';
    *ppszMultiByte = out;
    return TRUE;
}
