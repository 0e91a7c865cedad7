#include "platform/i18n/Language.h"

#include <cstdlib>
#include <string_view>

namespace i18n {

namespace {

bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The language part of a locale name: up to its territory, codeset or modifier.
std::string_view LanguagePart(std::string_view name)
{
    return name.substr(0, name.find_first_of("_.@"));
}

// The neutral locales carry no language; they keep the texts as written, as an untranslated
// gettext program does.
bool IsNeutralLocale(std::string_view name)
{
    const std::string_view language = LanguagePart(name);
    return language == "C" || language == "POSIX";
}

bool IsJapanese(std::string_view language)
{
    // Exactly "ja" (any case), or the old alias "japanese": "jav" (Javanese) is not Japanese.
    if (language.size() != 2 && language.size() != 8)
        return false;
    const std::string_view japanese = language.size() == 2 ? "ja" : "japanese";
    for (std::size_t i = 0; i < language.size(); ++i)
        if (Lower(language[i]) != japanese[i])
            return false;
    return true;
}

// The language of one locale name: "ja_JP.UTF-8" -> "ja", "C.UTF-8" -> "ja", "de@euro" -> "de".
std::string LanguageOfLocale(std::string_view name)
{
    const std::string_view language = LanguagePart(name);
    if (IsNeutralLocale(name) || IsJapanese(language))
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

std::string_view Value(const EnvironmentLookup& lookup, const char* variable)
{
    const char* raw = lookup(variable);
    return raw != nullptr ? raw : "";
}

} // namespace

std::string ChooseLanguage(const EnvironmentLookup& lookup)
{
    if (const std::string_view explicitChoice = Value(lookup, "TESSIVANDREL_LANG"); !explicitChoice.empty())
        return LanguageOfLocale(explicitChoice);
    std::string_view locale;
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        locale = Value(lookup, variable);
        if (!locale.empty())
            break;
    }
    // As gettext does: LANGUAGE only refines a real locale; under C or POSIX (or none at all)
    // the texts stay as written, whatever LANGUAGE says.
    if (locale.empty() || IsNeutralLocale(locale))
        return kSourceLanguage;
    // A list of preferences: the first entry decides (empty entries are skipped).
    std::string_view preferred = Value(lookup, "LANGUAGE");
    while (!preferred.empty() && preferred.front() == ':')
        preferred.remove_prefix(1);
    preferred = preferred.substr(0, preferred.find(':'));
    return LanguageOfLocale(preferred.empty() ? locale : preferred);
}

const std::string& RequestedLanguage()
{
    static const std::string language = ChooseLanguage([](const char* name) { return std::getenv(name); });
    return language;
}

} // namespace i18n
