// The settings file load on fuzzed bytes, as the main window does it at start: CFile in read
// mode, a CArchive with the window's 4096-byte buffer, CMain::Serialize. Whatever it loads must
// then name a cache file and give finite cut-offs, and must store and load back unchanged.
#include "fuzz/FuzzSupport.h"

#include "program/engine/Main.h"
#include "platform/afx/Archive.h"
#include "platform/afx/File.h"
#include "platform/sys/Sys.h"

#include <cmath>
#include <cstring>

namespace {

constexpr int kArchiveBufferBytes = 4096;

bool Load(const std::wstring& path, CMain& engine)
{
    CFile file;
    if (!file.Open(path.c_str(), CFile::modeRead))
        return false;
    CArchive ar(&file, CArchive::load, kArchiveBufferBytes);
    engine.Serialize(ar);
    return true;
}

bool SameFields(const CMain& a, const CMain& b)
{
    return a.m_nSource == b.m_nSource && std::memcmp(a.m_nBand, b.m_nBand, sizeof a.m_nBand) == 0 &&
           a.m_nPlayMode == b.m_nPlayMode && a.m_nBurstOnSec == b.m_nBurstOnSec &&
           a.m_nBurstOffSec == b.m_nBurstOffSec && a.m_nLevelDb == b.m_nLevelDb &&
           a.m_nPlayMinutes == b.m_nPlayMinutes;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::wstring path = sys::Utf8ToWide(fuzz::WriteScratchFile("Tessivandrel.dat", data, size));
    CMain engine;
    FUZZ_CHECK(Load(path, engine));

    CString name;
    FUZZ_CHECK(engine.MakeFileName(name));
    FUZZ_CHECK(!name.IsEmpty());
    double low = 0.0, high = 0.0;
    engine.GetCutoffFrequencies(low, high);
    FUZZ_CHECK(std::isfinite(low) && std::isfinite(high) && low > 0.0 && low < high);

    // What was loaded survives the close-time store and the next start's load.
    const std::wstring copy = sys::Utf8ToWide(fuzz::ScratchFolder() + "Stored.dat");
    {
        CFile file;
        FUZZ_CHECK(file.Open(copy.c_str(), CFile::modeCreate | CFile::modeWrite));
        CArchive ar(&file, CArchive::store, kArchiveBufferBytes);
        engine.Serialize(ar);
        ar.Close();
        file.Close();
    }
    CMain reloaded;
    FUZZ_CHECK(Load(copy, reloaded));
    FUZZ_CHECK(SameFields(engine, reloaded));
    return 0;
}
