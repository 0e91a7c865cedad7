// The .mo reader against catalogues msgfmt wrote, damaged ones, and the program's own catalogues.
#include "platform/i18n/MoCatalogue.h"
#include "platform/i18n/Translate.h"
#include "platform/sys/Sys.h"
#include "testsupport/Files.h"
#include "testsupport/Japanese.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

std::string ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class WrittenByMsgfmt : public testing::TestWithParam<const char*> {};

TEST_P(WrittenByMsgfmt, ReadsEveryKindOfEntry)
{
    const std::string bytes = ReadBytes(std::string(TESS_I18N_FIXTURE_DIR) + "/" + GetParam() + ".mo");
    ASSERT_FALSE(bytes.empty());
    std::string error;
    const auto catalogue = i18n::MoCatalogue::Parse(bytes, &error);
    ASSERT_TRUE(catalogue) << error;
    const auto find = [&](const std::string& key) {
        const std::string* v = catalogue->Find(key);
        return v ? *v : std::string("(none)");
    };
    EXPECT_EQ(find("再生"), "Play");
    EXPECT_EQ(find("キャンセル"), "Cancel");
    EXPECT_EQ(find(std::string("status\x04") + "キャンセル"), "Cancelled");
    EXPECT_EQ(find("ファイル"), "file");                 // a plural entry: its singular
    EXPECT_EQ(find("行1\n行2\n"), "line 1\nline 2\n");
    EXPECT_EQ(find("未訳"), "(none)");                   // untranslated: not stored
    EXPECT_EQ(find(""), "(none)");                       // the header is not a message
    EXPECT_EQ(find("再"), "(none)");
    EXPECT_EQ(catalogue->Entries().size(), 7u);
}

INSTANTIATE_TEST_SUITE_P(ByteOrders, WrittenByMsgfmt, testing::Values("little", "big"));

TEST(DamagedCatalogue, IsRefusedWholeAndNeverReadPastItsEnd)
{
    const std::string good = ReadBytes(std::string(TESS_I18N_FIXTURE_DIR) + "/little.mo");
    ASSERT_TRUE(i18n::MoCatalogue::Parse(good));
    // Every truncation loses at least a string's terminating NUL or a table entry.
    for (std::size_t n = 0; n < good.size(); ++n)
        EXPECT_FALSE(i18n::MoCatalogue::Parse(std::string_view(good).substr(0, n))) << n << " bytes";

    const auto patched = [&](std::size_t offset, std::uint32_t value) {
        std::string b = good;
        for (int i = 0; i < 4; ++i)
            b[offset + static_cast<std::size_t>(i)] = static_cast<char>((value >> (8 * i)) & 0xFF);
        return b;
    };
    std::string error;
    EXPECT_FALSE(i18n::MoCatalogue::Parse(patched(0, 0x12345678), &error));
    EXPECT_EQ(error, "not a message catalogue (magic number)");
    EXPECT_FALSE(i18n::MoCatalogue::Parse(patched(4, 0x00020000), &error)); // revision 2.0
    EXPECT_FALSE(i18n::MoCatalogue::Parse(patched(8, 0xFFFFFFFF), &error));  // count
    EXPECT_FALSE(i18n::MoCatalogue::Parse(patched(12, 0xFFFFFFF0), &error)); // originals table
    EXPECT_FALSE(i18n::MoCatalogue::Parse(patched(16, 0xFFFFFFF0), &error)); // translations table
    // The first original's length and offset (the table is at 28 in msgfmt's files).
    EXPECT_FALSE(i18n::MoCatalogue::Parse(patched(28, 0xFFFFFFFF), &error));
    EXPECT_FALSE(i18n::MoCatalogue::Parse(patched(32, 0xFFFFFFFE), &error));
}

TEST(DamagedCatalogue, MissingFileIsNoCatalogue)
{
    std::string error;
    EXPECT_FALSE(i18n::MoCatalogue::Load(L"/nonexistent/tessivandrel.mo", &error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(i18n::MoCatalogue::Load(sys::Utf8ToWide(TESS_I18N_FIXTURE_DIR), &error)); // a folder
}

// Each catalogue the program ships: every translation readable by its users (no Japanese left
// in it) and taking the same arguments as its original.
TEST(ShippedCatalogues, TranslateEveryEntryAndKeepTheirFormats)
{
    int languages = 0;
    for (const auto& entry : std::filesystem::directory_iterator(TESS_LOCALE_DIR)) {
        const std::string language = entry.path().filename().string();
        std::string error;
        const auto catalogue = i18n::MoCatalogue::Load(
            i18n::CataloguePath(sys::Utf8ToWide(TESS_LOCALE_DIR "/"), language), &error);
        ASSERT_TRUE(catalogue) << language << ": " << error;
        EXPECT_GT(catalogue->Entries().size(), 40u) << language;
        for (const auto& [key, value] : catalogue->Entries()) {
            const std::wstring original = sys::Utf8ToWide(key.substr(key.find('\x04') + 1));
            const std::wstring translation = sys::Utf8ToWide(value);
            EXPECT_FALSE(testsupport::HasJapanese(translation)) << language << ": " << value;
            EXPECT_TRUE(i18n::SameConversions(original, translation)) << language << ": " << key << " -> " << value;
        }
        ++languages;
    }
    EXPECT_GE(languages, 1);
}

// A catalogue folder given in the environment whose catalogue is damaged, missing or a FIFO is
// passed over for the next folder's catalogue of the same language (the installed one), and only
// then for English, never straight to the texts as written.
TEST(DamagedCatalogue, FallsBackToTheNextFolderOfTheSameLanguage)
{
    const std::wstring installed = sys::Utf8ToWide(TESS_I18N_FIXTURE_DIR "/");
    testsupport::TempFolder damaged("i18n_damaged");
    const std::filesystem::path messages = damaged.Path() / "en" / "LC_MESSAGES";
    std::filesystem::create_directories(messages);
    const std::wstring damagedFolder = sys::Utf8ToWide(damaged.Path().string() + "/");
    const auto loads = [&](const std::wstring& first) {
        std::string language;
        const auto catalogue = i18n::LoadUiCatalogue({first, installed}, "en", language);
        EXPECT_EQ(language, "en");
        return catalogue && catalogue->Find("再生") && *catalogue->Find("再生") == "Play";
    };
    EXPECT_TRUE(loads(damagedFolder)) << "missing";
    ASSERT_TRUE(testsupport::WriteBytes(messages / "tessivandrel.mo", testsupport::Bytes(64, 0xDE)));
    EXPECT_TRUE(loads(damagedFolder)) << "damaged";
    std::filesystem::remove(messages / "tessivandrel.mo");
    ASSERT_TRUE(testsupport::MakeSpecialFile(testsupport::SpecialFile::Fifo, messages / "tessivandrel.mo"));
    // In a child, killed if it has not ended after a time no load that ends takes: a load that
    // blocks on the FIFO fails instead of hanging the test.
    EXPECT_EQ(testsupport::RunInChildWithin([&] { return loads(damagedFolder) ? 0 : 1; }, std::chrono::seconds(30)), 0)
        << "a FIFO";
    // German has no catalogue anywhere: English, from whichever folder has it.
    std::string language;
    EXPECT_TRUE(i18n::LoadUiCatalogue({damagedFolder, installed}, "de", language));
    EXPECT_EQ(language, "en");
    EXPECT_FALSE(i18n::LoadUiCatalogue({damagedFolder}, "de", language));
    EXPECT_EQ(language, "ja");
    EXPECT_FALSE(i18n::LoadUiCatalogue({installed}, "ja", language));
    EXPECT_EQ(language, "ja");
}

} // namespace
