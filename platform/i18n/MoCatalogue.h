// A compiled gettext message catalogue (.mo), read by our own small reader.
//
// We read the file ourselves instead of asking libintl: gettext translates only when the process's
// LC_MESSAGES locale is a real, generated one, and the language here is chosen from the
// environment alone (see Language.h), so that a machine with nothing but C.UTF-8 still shows
// English. The format is gettext's documented one: a 28-byte header (magic 0x950412de in the
// writer's byte order, revision, string count N, offsets of the original and translation
// tables), then two tables of N (length, offset) pairs pointing at NUL-terminated strings. msgfmt
// writes UTF-8 when the .po says so (ours do). A message with a context is stored as
// "context\x04msgid"; a plural message keeps its msgid and first form (we have none).
//
// The file is trusted no further than any input: every length and offset is checked against the
// bytes before use, and a damaged catalogue is refused as a whole.
//
// Threading: a parsed catalogue is immutable; any thread may read it.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace i18n {

class MoCatalogue {
public:
    // The catalogue in bytes, or nullopt (with the reason in *error when given) when they are not
    // a well-formed .mo file.
    static std::optional<MoCatalogue> Parse(std::string_view bytes, std::string* error = nullptr);
    // Reads and parses the file at path (UTF-8 on disk); nullopt when it is missing or damaged.
    static std::optional<MoCatalogue> Load(const std::wstring& path, std::string* error = nullptr);

    // The translation of key ("msgid", or "context\x04msgid"), UTF-8; null when the catalogue has
    // none. Empty translations (untranslated entries) are not stored.
    const std::string* Find(std::string_view key) const;

    // Every translated message, by key; the header entry (empty msgid) is left out.
    const std::map<std::string, std::string, std::less<>>& Entries() const { return entries_; }

private:
    std::map<std::string, std::string, std::less<>> entries_;
};

} // namespace i18n
