// The texts the user sees, in the user's language.
//
// Every text in the code is the Japanese original, and it is also the key of its translation
// (gettext's msgid), so a Japanese user sees exactly what is written and a new language is one
// new po/<code>.po. The platform translates where texts reach the screen: dialog templates when
// they are realised, message boxes, list items and menu entries (platform/win). The code calls
// Tr itself only for texts the platform cannot see whole: a format, which is looked up before
// the numbers and paths go in, and status texts set while a dialog runs.
//
// Threading: every function here may be called from any thread; the catalogue is read once, at
// the first lookup in a language other than Japanese.
#pragma once

#include "platform/i18n/MoCatalogue.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace i18n {

// The folder of the compiled catalogues: TESSIVANDREL_LOCALEDIR when set (to try a catalogue
// without installing it), otherwise locale/ in the program's folder. Ends in '/'.
std::wstring CatalogueFolder();
// locale/ in the program's folder, where the package installs the catalogues. Ends in '/'.
std::wstring InstalledCatalogueFolder();
// Where catalogues are looked for, in order: CatalogueFolder(), then the installed folder when
// that is another one (so a missing or damaged catalogue in TESSIVANDREL_LOCALEDIR falls back to
// the installed one of the same language, not to another language).
std::vector<std::wstring> CatalogueFolders();
// <folder><language>/LC_MESSAGES/tessivandrel.mo
std::wstring CataloguePath(const std::wstring& folder, const std::string& language);
// The catalogue for the requested language: the first that loads of requested in each of the
// folders, then of English in each; language is set to the one found, or to Japanese (and no
// catalogue) when requested is Japanese or nothing loads.
std::optional<MoCatalogue> LoadUiCatalogue(const std::vector<std::wstring>& folders, const std::string& requested,
                                           std::string& language);

// The language the texts are shown in: the requested one (Language.h) when it is Japanese or has
// a catalogue (in the folders above), else English when that has one, else Japanese (the texts
// as written).
const std::string& UiLanguage();
bool IsSourceLanguage(); // UiLanguage() is Japanese: nothing is translated

// The translation of a Japanese original in the UI language; the original itself when the
// language is Japanese or the catalogue has no translation. A translation that does not keep
// the original's conversions ("%d", "%s", "%1" ...) is not used: a format must take the same
// arguments in every language.
std::wstring Tr(std::wstring_view original);
// The same for a text that needs a context to be translated apart from an equal original
// ("キャンセル" is a button's Cancel and a status's Cancelled); msgctxt in the catalogue.
std::wstring Tr(std::string_view context, std::wstring_view original);

// Whether a translation takes the same arguments as its original: the same printf conversions
// in the same order, and the same numbered places ("%1", "%2") in any order.
bool SameConversions(std::wstring_view original, std::wstring_view translation);

// The catalogue of the UI language, or null when the language is Japanese or nothing loaded.
const MoCatalogue* UiCatalogue();

} // namespace i18n
