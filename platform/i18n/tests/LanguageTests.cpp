// The language the environment asks for, and which catalogue translations may be used.
#include "platform/i18n/Language.h"
#include "platform/i18n/Translate.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

using Environment = std::map<std::string, std::string>;

std::string Choose(const Environment& env)
{
    return i18n::ChooseLanguage([&](const char* name) -> const char* {
        const auto it = env.find(name);
        return it == env.end() ? nullptr : it->second.c_str();
    });
}

struct LanguageCase {
    Environment env;
    const char* expected;
};

TEST(ChooseLanguage, FollowsTheEnvironmentByPrecedence)
{
    const LanguageCase cases[] = {
        {{}, "ja"},                                              // nothing set
        {{{"LANG", ""}}, "ja"},                                  // set but empty
        {{{"LANG", "C"}}, "ja"},
        {{{"LANG", "C.UTF-8"}}, "ja"},                           // the only locale many machines have
        {{{"LANG", "C.utf8"}}, "ja"},
        {{{"LANG", "POSIX"}}, "ja"},
        {{{"LANG", "ja_JP.UTF-8"}}, "ja"},
        {{{"LANG", "ja_JP.eucJP"}}, "ja"},
        {{{"LANG", "ja"}}, "ja"},
        {{{"LANG", "japanese"}}, "ja"},
        {{{"LANG", "en_US.UTF-8"}}, "en"},
        {{{"LANG", "en_GB"}}, "en"},
        {{{"LANG", "de_AT.UTF-8@euro"}}, "de"},                  // a language without catalogue: its code
        {{{"LANG", "FR_fr"}}, "fr"},
        {{{"LANG", "fil_PH"}}, "fil"},
        {{{"LANG", "../../etc"}}, "en"},                         // never a path: no language in it
        {{{"LANG", "x"}}, "en"},
        // Precedence: LANGUAGE, LC_ALL, LC_MESSAGES, LANG; the first non-empty one decides.
        {{{"LC_MESSAGES", "en_US.UTF-8"}, {"LANG", "ja_JP.UTF-8"}}, "en"},
        {{{"LC_MESSAGES", "ja_JP.UTF-8"}, {"LANG", "en_US.UTF-8"}}, "ja"},
        {{{"LC_ALL", "C.UTF-8"}, {"LC_MESSAGES", "en_US.UTF-8"}}, "ja"},
        {{{"LC_ALL", "en_US.UTF-8"}, {"LC_MESSAGES", "ja_JP.UTF-8"}}, "en"},
        {{{"LC_ALL", ""}, {"LC_MESSAGES", "de_DE"}}, "de"},
        {{{"LANGUAGE", "en:ja"}, {"LC_ALL", "ja_JP.UTF-8"}}, "en"},
        {{{"LANGUAGE", "ja:en"}, {"LANG", "en_US.UTF-8"}}, "ja"},
        {{{"LANGUAGE", ":de:en"}, {"LANG", "ja_JP.UTF-8"}}, "de"},  // empty entries are skipped
        {{{"LANGUAGE", ""}, {"LANG", "en_US.UTF-8"}}, "en"},
        {{{"LANGUAGE", ":"}, {"LANG", "ja_JP.UTF-8"}}, "ja"},
        // The program's own switch wins over everything.
        {{{"TESSIVANDREL_LANG", "en"}, {"LANGUAGE", "ja"}, {"LC_ALL", "ja_JP.UTF-8"}}, "en"},
        {{{"TESSIVANDREL_LANG", "ja"}, {"LANGUAGE", "en"}, {"LANG", "en_US.UTF-8"}}, "ja"},
        {{{"TESSIVANDREL_LANG", ""}, {"LANG", "en_US.UTF-8"}}, "en"},
        // Only "ja" itself is Japanese: Javanese is another language.
        {{{"LANG", "jav_ID"}}, "jav"},
        {{{"LANGUAGE", "jav_ID"}, {"LANG", "en_US.UTF-8"}}, "jav"},
        {{{"LANG", "ja@cjknarrow"}}, "ja"},
        {{{"LANG", "JA_jp"}}, "ja"},
        // As gettext: LANGUAGE does not override a C or POSIX locale, nor an unset one.
        {{{"LANGUAGE", "en_US"}, {"LANG", "C"}}, "ja"},
        {{{"LANGUAGE", "en_US"}, {"LC_ALL", "C.UTF-8"}, {"LANG", "de_DE"}}, "ja"},
        {{{"LANGUAGE", "de"}, {"LC_MESSAGES", "POSIX"}}, "ja"},
        {{{"LANGUAGE", "en"}}, "ja"},
        {{{"TESSIVANDREL_LANG", "en"}, {"LANG", "C"}}, "en"},
    };
    for (const LanguageCase& c : cases) {
        std::string described;
        for (const auto& [name, value] : c.env)
            described += name + "=\"" + value + "\" ";
        EXPECT_EQ(Choose(c.env), c.expected) << described;
    }
}

struct ConversionCase {
    const wchar_t* original;
    const wchar_t* translation;
    bool same;
};

TEST(SameConversions, KeepsEveryArgumentOfAFormat)
{
    const ConversionCase cases[] = {
        {L"再生", L"Play", true},
        {L"%d 秒", L"%d s", true},
        {L"%d 秒", L"seconds", false},                           // drops the argument
        {L"%d 秒", L"%s s", false},                              // another type: a crash waiting
        {L"%d / %d 分割処理中", L"Segment %d of %d", true},
        {L"%d / %d 分割処理中", L"Segment %d", false},
        {L"読み込みエラー\n%s\n", L"Could not read\n%s\n", true},
        {L"%5.1f dB", L"%5.1f dB", true},
        {L"%5.1f dB", L"%f dB", false},
        {L"%ls", L"%s", false},
        {L"100%%", L"100 %%", true},                             // a literal percent sign
        {L"再生", L"100%", false},                               // a stray conversion is refused too
        {L"%1 から %2 まで", L"from %1 to %2", true},
        {L"%1 から %2 まで", L"%2 down to %1", true},            // numbered places may move
        {L"%1 から %2 まで", L"from %1", false},
        {L"%d と %1", L"%1 and %d", true},
        {L"%1 から %2 まで。", L"From %1 to %2.", true},          // a full stop after a place
        {L"%2.5f", L"%2.5f", true},
    };
    for (const ConversionCase& c : cases)
        EXPECT_EQ(i18n::SameConversions(c.original, c.translation), c.same)
            << testing::PrintToString(std::wstring(c.original)) << " -> "
            << testing::PrintToString(std::wstring(c.translation));
}

TEST(CatalogueFolder, IsBesideTheProgramUnlessTheEnvironmentSaysOtherwise)
{
    EXPECT_EQ(i18n::CataloguePath(L"/opt/x/locale/", "en"), L"/opt/x/locale/en/LC_MESSAGES/tessivandrel.mo");
    const std::wstring folder = i18n::CatalogueFolder();
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(folder.back(), L'/');
}

} // namespace
