/*
 * Turns Japanese originals into the user's language through one catalogue per process. The first
 * call that reaches State() picks the folders, loads the catalogue and keeps it with its language
 * in a function static, so later changes to the environment have no effect. Both Tr overloads
 * build a key and hand it to Lookup, which falls back to the original when there is no catalogue,
 * no entry, or a translation with other conversions.
 */
#include "platform/i18n/Translate.h"

#include "platform/i18n/Language.h"
#include "platform/sys/Sys.h"

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <vector>

namespace i18n {

namespace {

constexpr const char* kDomain = "tessivandrel";

// LoadUiCatalogue fills both fields together: catalogue is empty exactly when language is "ja".
struct UiState {
    std::string language;
    std::optional<MoCatalogue> catalogue;
};

const UiState& State()
{
    // Initialising a local static is thread-safe, and the state is const afterwards, so references
    // and pointers into it stay valid without a lock.
    static const UiState state = [] {
        UiState s;
        s.catalogue = LoadUiCatalogue(CatalogueFolders(), RequestedLanguage(), s.language);
        return s;
    }();
    return state;
}

// The conversions of a format: printf ones ("%d", "%5.1f", "%ls") in order, numbered places
// ("%1") sorted, since a translation may put those in another order.
std::pair<std::vector<std::wstring>, std::vector<std::wstring>> Conversions(std::wstring_view text)
{
    std::vector<std::wstring> ordered, numbered;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != L'%')
            continue;
        std::size_t end = i + 1;
        if (end < text.size() && text[end] == L'%') {
            i = end; // a literal percent sign
            continue;
        }
        if (end < text.size() && text[end] >= L'1' && text[end] <= L'9') {
            // Either a numbered place ("%1") or a printf width ("%5d"): the digits decide only
            // together with what follows them.
            std::size_t digits = end;
            while (digits < text.size() && text[digits] >= L'0' && text[digits] <= L'9')
                ++digits;
            // A dot after the digits is a precision only before a digit or '*': "%1.5f" is printf,
            // while "%1." at the end of a sentence is a numbered place.
            const bool precision = digits + 1 < text.size() && text[digits] == L'.'
                && ((text[digits + 1] >= L'0' && text[digits + 1] <= L'9') || text[digits + 1] == L'*');
            // "%5d" stops at 'd' and is printf; "%1 " stops at a space and is the place "%1".
            const bool printf = digits < text.size()
                && (precision || std::wstring_view(L"diouxXeEfgGaAcspnhlLqjzt$").find(text[digits]) != std::wstring_view::npos);
            if (!printf) {
                numbered.emplace_back(text.substr(i, digits - i));
                // The loop's ++i then lands on the first character after the digits.
                i = digits - 1;
                continue;
            }
        }
        while (end < text.size() && std::wstring_view(L"-+ #0123456789.*hlLqjzt").find(text[end]) != std::wstring_view::npos)
            ++end;
        // The whole text of the conversion is kept, so "%5d" and "%d" count as different. The min
        // covers a '%' that ends the text, where end + 1 would pass its end.
        const std::size_t stop = std::min(end + 1, text.size());
        ordered.emplace_back(text.substr(i, stop - i));
        i = stop - 1;
    }
    // "%2 / %1" thus matches "%1 / %2"; a place used twice must still appear twice in the
    // translation.
    std::sort(numbered.begin(), numbered.end());
    return {ordered, numbered};
}

std::wstring Lookup(std::string_view key, std::wstring_view original)
{
    const UiState& s = State();
    if (!s.catalogue)
        return std::wstring(original);
    const std::string* found = s.catalogue->Find(key);
    if (found == nullptr)
        return std::wstring(original);
    std::wstring translation = sys::Utf8ToWide(*found);
    if (!SameConversions(original, translation))
        return std::wstring(original);
    return translation;
}

} // namespace

std::wstring InstalledCatalogueFolder()
{
    const std::wstring program = sys::ProgramPath();
    const auto slash = program.find_last_of(L'/');
    // "/opt/x/prog" gives "/opt/x/locale/"; a path without a slash gives the relative "locale/".
    return (slash == std::wstring::npos ? std::wstring() : program.substr(0, slash + 1)) + L"locale/";
}

std::wstring CatalogueFolder()
{
    if (const char* folder = std::getenv("TESSIVANDREL_LOCALEDIR"); folder != nullptr && *folder != '\0') {
        std::wstring path = sys::Utf8ToWide(folder);
        if (path.back() != L'/')
            path += L'/';
        return path;
    }
    return InstalledCatalogueFolder();
}

std::vector<std::wstring> CatalogueFolders()
{
    std::vector<std::wstring> folders{CatalogueFolder()};
    if (std::wstring installed = InstalledCatalogueFolder(); installed != folders.front())
        folders.push_back(std::move(installed));
    return folders;
}

std::optional<MoCatalogue> LoadUiCatalogue(const std::vector<std::wstring>& folders, const std::string& requested,
                                           std::string& language)
{
    // Set before any return, so a failed search leaves "ja" to go with nullopt.
    language = kSourceLanguage;
    if (requested == kSourceLanguage)
        return std::nullopt;
    // Language outside, folder inside: "de" with folders A and B tries A/de, B/de, A/en, B/en.
    for (const std::string& wanted : {requested, std::string(kFallbackLanguage)}) {
        for (const std::wstring& folder : folders) {
            if (std::optional<MoCatalogue> catalogue = MoCatalogue::Load(CataloguePath(folder, wanted))) {
                language = wanted;
                return catalogue;
            }
        }
    }
    return std::nullopt; // no usable catalogue: the texts as written
}

std::wstring CataloguePath(const std::wstring& folder, const std::string& language)
{
    return folder + sys::Utf8ToWide(language) + L"/LC_MESSAGES/" + sys::Utf8ToWide(kDomain) + L".mo";
}

const std::string& UiLanguage() { return State().language; }

bool IsSourceLanguage() { return UiLanguage() == kSourceLanguage; }

const MoCatalogue* UiCatalogue()
{
    const UiState& s = State();
    return s.catalogue ? &*s.catalogue : nullptr;
}

std::wstring Tr(std::wstring_view original)
{
    // The empty msgid belongs to the catalogue's header, so an empty text is never looked up.
    if (IsSourceLanguage() || original.empty())
        return std::wstring(original);
    return Lookup(sys::WideToUtf8(original), original);
}

std::wstring Tr(std::string_view context, std::wstring_view original)
{
    if (IsSourceLanguage() || original.empty())
        return std::wstring(original);
    std::string key(context);
    key += '\x04';
    key += sys::WideToUtf8(original);
    // A miss here gives the original; the entry without a context is not tried.
    return Lookup(key, original);
}

bool SameConversions(std::wstring_view original, std::wstring_view translation)
{
    return Conversions(original) == Conversions(translation);
}

} // namespace i18n
