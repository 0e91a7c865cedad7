// Every Japanese text in the program's sources has its translation in every shipped catalogue.
//
// Like xgettext, the test reads the sources themselves and takes every string literal that holds
// Japanese; so a text added anywhere (a template, a message box, a status, a tool) fails here
// until each po/<language>.po translates it, and no Japanese reaches a user of another language.
// Tests, benchmarks and fuzz targets are not shipped and are not read.
#include "platform/i18n/MoCatalogue.h"
#include "platform/i18n/Translate.h"
#include "platform/sys/Sys.h"
#include "testsupport/Japanese.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Literals that hold Japanese but are never shown: the font families the Qt renderer asks
// fontconfig for.
const std::set<std::wstring> kNotShown = {L"ＭＳ Ｐゴシック"};

struct Literal {
    std::string file;
    int line = 0;
    std::wstring text;
};

// The string literals of a C++ source, with adjacent literals joined as the compiler joins them
// and the escapes our texts use decoded. Comments and character literals are skipped.
std::vector<Literal> StringLiterals(const std::string& file, const std::string& source)
{
    std::vector<Literal> out;
    int line = 1;
    bool joinNext = false; // the last token was a string literal
    for (std::size_t i = 0; i < source.size();) {
        const char c = source[i];
        if (c == '\n') {
            ++line;
            ++i;
            continue;
        }
        if (c == ' ' || c == '\t' || c == '\r') {
            ++i;
            continue;
        }
        if (source.compare(i, 2, "//") == 0) {
            i = source.find('\n', i);
            if (i == std::string::npos)
                break;
            continue;
        }
        if (source.compare(i, 2, "/*") == 0) {
            const std::size_t end = source.find("*/", i + 2);
            for (std::size_t k = i; k < std::min(end, source.size()); ++k)
                line += source[k] == '\n';
            i = end == std::string::npos ? source.size() : end + 2;
            continue;
        }
        if (c == '\'') {
            for (++i; i < source.size() && source[i] != '\''; ++i)
                if (source[i] == '\\')
                    ++i;
            ++i;
            joinNext = false;
            continue;
        }
        if (c == '"') {
            std::string bytes;
            const int startLine = line;
            for (++i; i < source.size() && source[i] != '"'; ++i) {
                if (source[i] == '\\' && i + 1 < source.size()) {
                    const char e = source[++i];
                    bytes += e == 'n' ? '\n' : e == 't' ? '\t' : e == '0' ? '\0' : e;
                } else {
                    bytes += source[i];
                }
            }
            ++i;
            const std::wstring text = sys::Utf8ToWide(bytes);
            if (joinNext && !out.empty())
                out.back().text += text;
            else
                out.push_back({file, startLine, text});
            joinNext = true;
            continue;
        }
        // A prefix (L, u8, QStringLiteral's parenthesis ...) does not end a run of literals only
        // when it is the literal's own prefix.
        if ((c == 'L' || c == 'u' || c == 'U' || c == '8') && i + 1 < source.size()
            && (source[i + 1] == '"' || source[i + 1] == '8')) {
            ++i;
            continue;
        }
        joinNext = false;
        ++i;
    }
    return out;
}

std::vector<Literal> ShippedJapaneseTexts()
{
    std::vector<Literal> texts;
    const fs::path root = TESS_SOURCE_DIR;
    // Every folder of the tree that ships code, so a new layer is covered the day it is made; the
    // test helpers, fuzz targets and benchmarks ship no text, and build folders are not sources.
    const std::set<std::string> notShipped = {"testsupport", "fuzz", "bench", "docs", "scripts", "packaging", "po"};
    for (const auto& top : fs::directory_iterator(root)) {
        const std::string folder = top.path().filename().string();
        if (!top.is_directory() || notShipped.contains(folder) || folder.starts_with("build") || folder.starts_with("."))
            continue;
        for (const auto& entry : fs::recursive_directory_iterator(root / folder)) {
            const fs::path& path = entry.path();
            if (!entry.is_regular_file() || (path.extension() != ".cpp" && path.extension() != ".h"))
                continue;
            bool test = false;
            for (const auto& part : fs::relative(path, root))
                test = test || part == "tests" || part == "apptests";
            if (test)
                continue;
            std::ifstream in(path, std::ios::binary);
            const std::string source((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            for (Literal& literal : StringLiterals(fs::relative(path, root).string(), source))
                if (testsupport::HasJapanese(literal.text) && !kNotShown.contains(literal.text))
                    texts.push_back(std::move(literal));
        }
    }
    return texts;
}

// Whether the catalogue translates the text, with or without a context.
bool Translates(const i18n::MoCatalogue& catalogue, const std::wstring& text)
{
    const std::string key = sys::WideToUtf8(text);
    for (const auto& [entryKey, value] : catalogue.Entries()) {
        const std::size_t context = entryKey.find('\x04');
        if (entryKey.compare(context == std::string::npos ? 0 : context + 1, std::string::npos, key) == 0)
            return true;
    }
    return false;
}

TEST(Catalogues, TranslateEveryJapaneseTextOfTheSources)
{
    const std::vector<Literal> texts = ShippedJapaneseTexts();
    // The scan itself works: the main window's Play button and a formatted engine message.
    std::set<std::wstring> seen;
    for (const Literal& t : texts)
        seen.insert(t.text);
    EXPECT_TRUE(seen.contains(L"再生...")) << "the scan found no templates";
    EXPECT_TRUE(seen.contains(L"Waveファイル読み込みエラー発生\n%s\n")) << "the scan found no messages";

    int languages = 0;
    for (const auto& entry : fs::directory_iterator(TESS_LOCALE_DIR)) {
        const std::string language = entry.path().filename().string();
        const auto catalogue = i18n::MoCatalogue::Load(i18n::CataloguePath(sys::Utf8ToWide(TESS_LOCALE_DIR "/"), language));
        ASSERT_TRUE(catalogue) << language;
        for (const Literal& t : texts)
            EXPECT_TRUE(Translates(*catalogue, t.text))
                << t.file << ":" << t.line << ": po/" << language << ".po lacks \"" << sys::WideToUtf8(t.text) << "\"";
        ++languages;
    }
    EXPECT_GE(languages, 1);
}

} // namespace
