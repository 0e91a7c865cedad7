#include "platform/i18n/Language.h"

#include <cstdlib>
#include <string_view>

namespace i18n {

namespace {

bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The language of one locale name: "ja_JP.UTF-8" -> "ja", "C.UTF-8" -> "ja", "de@euro" -> "de".
std::string LanguageOfLocale(std::string_view name)
{
    const std::string_view language = name.substr(0, name.find_first_of("_.@"));
    // The neutral locales carry no language; they keep the texts as written, as an
    // untranslated gettext program does. "ja_JP", "ja" and the old alias "japanese" are Japanese.
    if (language == "C" || language == "POSIX"
        || (language.size() >= 2 && Lower(language[0]) == 'j' && Lower(language[1]) == 'a'))
        return kSourceLanguage;
    // An ISO 639 code is two or three letters; anything else ("en-x", "../x", "1") names no
    // catalogue we could have and is not used to build a path.
    if (language.size() < 2 || language.size() > 3)
        return kFallbackLanguage;
    std::string code;
    for (char c : language) {
        if (!IsAsciiLetter(c))
            return kFallbackLanguage;
        code += Lower(c);
    }
    return code;
}

} // namespace

std::string ChooseLanguage(const EnvironmentLookup& lookup)
{
    for (const char* variable : {"TESSIVANDREL_LANG", "LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* raw = lookup(variable);
        std::string_view value = raw != nullptr ? raw : "";
        if (std::string_view(variable) == "LANGUAGE") {
            // A list of preferences: the first entry decides (empty entries are skipped).
            while (!value.empty() && value.front() == ':')
                value.remove_prefix(1);
            value = value.substr(0, value.find(':'));
        }
        if (!value.empty())
            return LanguageOfLocale(value);
    }
    return kSourceLanguage;
}

const std::string& RequestedLanguage()
{
    static const std::string language = ChooseLanguage([](const char* name) { return std::getenv(name); });
    return language;
}

} // namespace i18n
