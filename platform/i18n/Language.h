// Which language the window and the tools speak.
//
// The texts in the code are the Japanese originals; every other language is a message catalogue
// (po/<code>.po, compiled to <program folder>/locale/<code>/LC_MESSAGES/tessivandrel.mo) that
// maps each original to its translation. The language follows the user's environment the way
// gettext programs do, read from the variables themselves: a machine whose only generated locale
// is C.UTF-8 still has LANG=en_GB.UTF-8 in the environment, and setlocale would refuse it.
//
// Threading: every function here may be called from any thread.
#pragma once

#include <functional>
#include <string>

namespace i18n {

// The language code of the texts as written in the code (no catalogue needed).
inline constexpr const char* kSourceLanguage = "ja";
// The language used when the environment asks for one that has no catalogue.
inline constexpr const char* kFallbackLanguage = "en";

// Returns the value of an environment variable, or null when it is not set.
using EnvironmentLookup = std::function<const char*(const char* name)>;

// The language code the environment asks for, by precedence: TESSIVANDREL_LANG (an explicit
// choice for this program), then LANGUAGE (a colon list: its first entry), LC_ALL, LC_MESSAGES,
// LANG; the first non-empty one decides. As in gettext, LANGUAGE counts only when the locale
// (the first non-empty of LC_ALL, LC_MESSAGES, LANG) is set and is not C or POSIX. "ja" (followed
// by "_", ".", "@" or nothing; "jav" is another language) and the neutral "C"/"POSIX" (with any
// codeset, such as "C.UTF-8"), and nothing set at all, give "ja"; otherwise the language part of
// the locale name ("de" of "de_AT.UTF-8@euro"), lowercase; a name that has none gives "en".
std::string ChooseLanguage(const EnvironmentLookup& lookup);

// ChooseLanguage of this process's environment, read once at the first call.
const std::string& RequestedLanguage();

} // namespace i18n
