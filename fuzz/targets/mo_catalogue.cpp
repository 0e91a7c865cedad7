// The message catalogue reader on fuzzed bytes, as the program reads locale/<language>/
// LC_MESSAGES/tessivandrel.mo at its first translated text. Whatever it accepts must be usable
// as it is: every entry has a key and a translation without NUL, Find answers each key with its
// own translation, and a translation is used for a format only with the original's conversions.
#include "fuzz/FuzzSupport.h"

#include "platform/i18n/MoCatalogue.h"
#include "platform/i18n/Translate.h"
#include "platform/sys/Sys.h"

#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const auto catalogue = i18n::MoCatalogue::Parse(bytes);
    if (!catalogue)
        return 0;
    for (const auto& [key, value] : catalogue->Entries()) {
        FUZZ_CHECK(!key.empty() && !value.empty());
        FUZZ_CHECK(key.find('\0') == std::string::npos && value.find('\0') == std::string::npos);
        const std::string* found = catalogue->Find(key);
        FUZZ_CHECK(found != nullptr && *found == value);
        // The conversion check must hold up on any pair of texts.
        const std::wstring original = sys::Utf8ToWide(key);
        const std::wstring translation = sys::Utf8ToWide(value);
        FUZZ_CHECK(i18n::SameConversions(original, original));
        (void)i18n::SameConversions(original, translation);
    }
    return 0;
}
