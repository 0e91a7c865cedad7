// CString formatting, CFile's complete-or-absent writing and CArchive's string record.
#include "platform/afx/Archive.h"
#include "platform/afx/CString.h"
#include "platform/afx/File.h"

#include "platform/sys/Sys.h"
#include "testsupport/Files.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using Bytes = testsupport::Bytes;

namespace {

using testsupport::FileSizeLimit;

fs::path FreshFolder(const char* name)
{
    const fs::path dir = testsupport::TempPath(name);
    // Leftovers of an earlier run would spoil checks such as the entry count in CompleteOrAbsent.
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

Bytes ReadAll(const fs::path& p) { return testsupport::ReadBytes(p); }
void WriteAll(const fs::path& p, const Bytes& b) { testsupport::WriteBytes(p, b); }

std::wstring Wide(const fs::path& p) { return sys::Utf8ToWide(p.string()); }

// Loads one string record from the bytes.
CString LoadString(const fs::path& dir, const Bytes& bytes)
{
    const fs::path p = dir / "record.bin";
    WriteAll(p, bytes);
    CFile f;
    EXPECT_TRUE(f.Open(Wide(p).c_str(), CFile::modeRead));
    CArchive ar(&f, CArchive::load);
    CString s;
    // A truncated record throws here, and the exception passes to the caller, which the test of
    // lying lengths relies on.
    ar >> s;
    return s;
}

Bytes Concat(Bytes head, const Bytes& tail)
{
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

} // namespace

// Failure messages show the text, not the object's bytes.
void PrintTo(const CString& s, std::ostream* os) { *os << '"' << sys::WideToUtf8(s.Str()) << '"'; }

TEST(CStringFormat, WideStringsIntegersAndFlags)
{
    CString s;
    s.Format(L"%s_Band%d%d_%ddB.wav", CString(L"Other"), 2, 5, -6);
    EXPECT_EQ(s, L"Other_Band25_-6dB.wav");
    s.Format(L"%s%s", std::wstring(L"/a/"), L"データ");
    EXPECT_EQ(s, L"/a/データ");
    // A width pads on the left, or on the right with a minus; the precision in %.2s cuts xyz to
    // xy. Passing -1 to %x shows all 32 bits as ffffffff.
    s.Format(L"[%5s|%-3s|%.2s|%05d|%+d|%x|%X|%u]", L"ab", L"c", L"xyz", 42, 7, -1, 255, 3u);
    EXPECT_EQ(s, L"[   ab|c  |xy|00042|+7|ffffffff|FF|3]");
    s.Format(L"%.3f %g %c %% %S", 1.5, 0.25, L'字', "utf8 é");
    EXPECT_EQ(s, L"1.500 0.25 字 % utf8 é");
    // Each star takes its width from the arguments before the value: 4 then 1 gives three spaces
    // and 1, while 3 then 2 with the minus gives 2 and two spaces.
    s.Format(L"%*d|%-*d|", 4, 1, 3, 2);
    EXPECT_EQ(s, L"   1|2  |");
}

TEST(CStringFormat, MissingArgumentsAndSelfReference)
{
    CString s;
    s.Format(L"a%db%sc", 1);  // the %s has no argument: nothing is read for it
    EXPECT_EQ(s, L"a1bc");
    s = L"x";
    // The destination is also both arguments, so their text must be read before s is overwritten.
    s.Format(L"%s-%s", s, s);
    EXPECT_EQ(s, L"x-x");
    s.AppendFormat(L"%d", 9);
    EXPECT_EQ(s, L"x-x9");
}

TEST(CStringBasics, LengthCompareConcatenateAndSlice)
{
    const CString a(L"Pink"), b(L"pink");
    EXPECT_EQ(a.GetLength(), 4);
    EXPECT_NE(a, b);
    EXPECT_LT(a.Compare(L"pink"), 0);
    EXPECT_EQ(a + L"_" + b + L'!', L"Pink_pink!");
    EXPECT_EQ(CString(static_cast<const wchar_t*>(nullptr)).GetLength(), 0);
    const CString path(L"/x/y/Tessivandrel.dat");
    // The last slash is at index 4, so Left(5) keeps the folder with its slash, and the file name
    // starts at index 5.
    EXPECT_EQ(path.Left(path.ReverseFind(L'/') + 1), L"/x/y/");
    EXPECT_EQ(path.Mid(5, 12), L"Tessivandrel");
    EXPECT_EQ(path.Right(3), L"dat");
    EXPECT_EQ(path.Find(L"Tess"), 5);
    EXPECT_EQ(path.Find(L'q'), -1);
}

TEST(CArchiveStringRecord, StoreWritesWideFormWithShortestLength)
{
    const fs::path dir = FreshFolder("store");
    struct Case { std::wstring text; Bytes prefix; std::size_t units; };
    // Each prefix is the wide marker FF FE FF, then the length in UTF-16 units. Up to 254 fits one
    // byte; FF there announces a 16-bit length, as for 255 (FF 00). 0xFFFE moves on to 32 bits
    // after FF FF, because as a 16-bit length its bytes FF FE FF would read as the wide marker.
    const std::vector<Case> cases = {
        {L"Tessivandrel", {0xFF, 0xFE, 0xFF, 0x0C}, 12},
        {L"", {0xFF, 0xFE, 0xFF, 0x00}, 0},
        {std::wstring(254, L'a'), {0xFF, 0xFE, 0xFF, 0xFE}, 254},
        {std::wstring(255, L'a'), {0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0x00}, 255},
        {std::wstring(0xFFFE, L'a'), {0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0x00, 0x00}, 0xFFFE},
        {L"\U0001F600", {0xFF, 0xFE, 0xFF, 0x02}, 2},  // one code point, two UTF-16 units
    };
    for (const Case& c : cases) {
        const fs::path p = dir / "s.bin";
        {
            CFile f;
            ASSERT_TRUE(f.Open(Wide(p).c_str(), CFile::modeCreate | CFile::modeWrite));
            CArchive ar(&f, CArchive::store);
            ar << CString(c.text);
            ar.Close();
            ASSERT_TRUE(f.Close());
        }
        const Bytes got = ReadAll(p);
        // Two bytes follow per unit, so Tessivandrel takes 4 + 24 = 28 bytes. The size must hold
        // before std::equal, which reads the prefix's length from got unchecked.
        ASSERT_EQ(got.size(), c.prefix.size() + 2 * c.units) << c.text.size();
        EXPECT_TRUE(std::equal(c.prefix.begin(), c.prefix.end(), got.begin())) << c.text.size();
        EXPECT_EQ(LoadString(dir, got), CString(c.text)) << c.text.size();
    }
    // The loop reuses s.bin, so it still holds the last case. U+1F600 is the pair D83D DE00, each
    // unit stored low byte first after the four prefix bytes.
    const Bytes tag = ReadAll(dir / "s.bin");
    EXPECT_EQ(Bytes(tag.begin() + 4, tag.end()), (Bytes{0x3D, 0xD8, 0x00, 0xDE}));
}

TEST(CArchiveStringRecord, ReadsEveryForm)
{
    const fs::path dir = FreshFolder("forms");
    const Bytes ascii = {'T', 'e', 's', 's'};
    EXPECT_EQ(LoadString(dir, Concat({0x04}, ascii)), L"Tess");                      // single-byte
    // A length byte of FF hands over to a 16-bit length, FF FF there to a 32-bit one, and FF FF FF
    // FF there to a 64-bit one; without the wide marker the length counts bytes.
    EXPECT_EQ(LoadString(dir, Concat({0xFF, 0x04, 0x00}, ascii)), L"Tess");          // word length
    EXPECT_EQ(LoadString(dir, Concat({0xFF, 0xFF, 0xFF, 0x04, 0, 0, 0}, ascii)), L"Tess");  // dword
    EXPECT_EQ(LoadString(dir, Concat({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 4, 0, 0, 0, 0, 0, 0, 0}, ascii)),
              L"Tess");                                                                   // 64-bit
    // Code page 932 bytes of ノイズ.
    EXPECT_EQ(LoadString(dir, {0x06, 0x83, 0x6D, 0x83, 0x43, 0x83, 0x59}), L"ノイズ");
    EXPECT_EQ(LoadString(dir, {0xFF, 0xFE, 0xFF, 0x02, 0xCE, 0x30, 0xA4, 0x30}), L"ノイ");   // wide
    // The length 1 would fit one byte; a longer encoding than needed must still load.
    EXPECT_EQ(LoadString(dir, {0xFF, 0xFE, 0xFF, 0xFF, 0x01, 0x00, 0x41, 0x00}), L"A");     // wide + word
}

TEST(CArchiveStringRecord, LengthBeyondTheFileIsAReadErrorNotAnAllocation)
{
    const fs::path dir = FreshFolder("lying");
    // The lengths claim more than the data holds: 5 against 2 bytes, later 0xFFFFFFFE wide units,
    // whose byte count overflows 32 bits, and the largest signed 64-bit value. The last case ends
    // after the first byte of the 16-bit length.
    const std::vector<Bytes> cases = {
        {0x05, 'a', 'b'},
        {0xFF, 0xFE, 0xFF, 0x03, 'a', 0, 'b', 0, 'c'},  // 3 wide characters need 6 bytes
        {0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 'a', 0},
        {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 'a'},
        {0xFF, 0xFE},  // the record ends inside its length
    };
    for (const Bytes& b : cases) {
        try {
            LoadString(dir, b);
            ADD_FAILURE() << "accepted a record of " << b.size() << " bytes";
        } catch (const CArchiveException& e) {
            EXPECT_EQ(e.m_cause, CArchiveException::endOfFile);
        }
    }
}

TEST(CArchiveValues, IntegersAreLittleEndianAndAShortFileEndsTheRead)
{
    const fs::path dir = FreshFolder("ints");
    const fs::path p = dir / "i.bin";
    {
        CFile f;
        ASSERT_TRUE(f.Open(Wide(p).c_str(), CFile::modeCreate | CFile::modeWrite));
        CArchive ar(&f, CArchive::store);
        ar << -10 << 1 << static_cast<WORD>(0xFFFE) << static_cast<BYTE>(7);
        ar.Close();
        ASSERT_TRUE(f.Close());
    }
    // In two's complement -10 is FFFFFFF6, hence F6 first; 4 + 4 + 2 + 1 makes 11 bytes.
    EXPECT_EQ(ReadAll(p), (Bytes{0xF6, 0xFF, 0xFF, 0xFF, 1, 0, 0, 0, 0xFE, 0xFF, 7}));
    CFile f;
    ASSERT_TRUE(f.Open(Wide(p).c_str(), CFile::modeRead));
    CArchive ar(&f, CArchive::load);
    int a = 0, b = 0, c = 99;
    ar >> a >> b;
    EXPECT_EQ(a, -10);
    EXPECT_EQ(b, 1);
    EXPECT_THROW(ar >> c, CArchiveException);  // three bytes left
    // A failed read must leave its target alone, so the 99 stays.
    EXPECT_EQ(c, 99);
}

TEST(CFileWriting, CompleteOrAbsent)
{
    const fs::path dir = FreshFolder("files");
    const fs::path p = dir / "settings.dat";
    WriteAll(p, {'o', 'l', 'd'});

    {   // Abandoned: the old file stays, no temporary is left.
        CFile f;
        ASSERT_TRUE(f.Open(Wide(p).c_str(), CFile::modeCreate | CFile::modeWrite));
        f.Write("new!", 4);
        f.Abort();
    }
    EXPECT_EQ(ReadAll(p), (Bytes{'o', 'l', 'd'}));

    {   // A write that fails at the file layer (EFBIG past 64 bytes) through an archive.
        Bytes big(5000, 0xAB);
        CFile f;
        ASSERT_TRUE(f.Open(Wide(p).c_str(), CFile::modeCreate | CFile::modeWrite));
        {
            FileSizeLimit limit(64);
            CArchive ar(&f, CArchive::store);
            EXPECT_ANY_THROW(ar.Write(big.data(), static_cast<UINT>(big.size())));
            ar.Close();
            // The file must remember the archive's failed write: Close returns FALSE, and the
            // partial data does not replace the old file.
            EXPECT_FALSE(f.Close());
        }
    }
    EXPECT_EQ(ReadAll(p), (Bytes{'o', 'l', 'd'}));

    {   // A failure that only shows when the buffered bytes are flushed at close.
        CFile f;
        ASSERT_TRUE(f.Open(Wide(p).c_str(), CFile::modeCreate | CFile::modeWrite));
        FileSizeLimit limit(2);
        // The ten bytes are only buffered here, so Write raises nothing and the limit of 2 bytes
        // is hit at Close.
        f.Write("0123456789", 10);
        EXPECT_FALSE(f.Close());
    }
    EXPECT_EQ(ReadAll(p), (Bytes{'o', 'l', 'd'}));

    {   // A complete write replaces the file.
        CFile f;
        ASSERT_TRUE(f.Open(Wide(p).c_str(), CFile::modeCreate | CFile::modeWrite));
        f.Write("new", 3);
        EXPECT_TRUE(f.Close());
    }
    EXPECT_EQ(ReadAll(p), (Bytes{'n', 'e', 'w'}));
    // Just settings.dat remains: the abandoned, failed and completed writes must leave no
    // temporary behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);

    CFile missing;
    CFileException error;
    EXPECT_FALSE(missing.Open(Wide(dir / "none.dat").c_str(), CFile::modeRead, &error));
    EXPECT_EQ(error.m_cause, CFileException::fileNotFound);
    // A path naming a folder must be refused at Open, not later at Close.
    EXPECT_FALSE(missing.Open(Wide(dir).c_str(), CFile::modeCreate | CFile::modeWrite));  // a folder
}
