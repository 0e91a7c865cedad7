#include "platform/i18n/MoCatalogue.h"

#include "platform/sys/Sys.h"

#include <cstdint>
#include <cstdio>
#include <memory>

namespace i18n {

namespace {

constexpr std::uint32_t kMagic = 0x950412de;
constexpr std::size_t kHeaderSize = 28;
// Our catalogues are a few kilobytes; a larger file is not one of them.
constexpr long kMaxFileSize = 16L * 1024 * 1024;

bool Fail(std::string* error, const char* reason)
{
    if (error != nullptr)
        *error = reason;
    return false;
}

class Reader {
public:
    explicit Reader(std::string_view bytes) : bytes_(bytes) {}

    bool ReadMagic(std::string* error)
    {
        if (bytes_.size() < kHeaderSize)
            return Fail(error, "shorter than a catalogue header");
        if (Word(0, false) == kMagic)
            bigEndian_ = false;
        else if (Word(0, true) == kMagic)
            bigEndian_ = true;
        else
            return Fail(error, "not a message catalogue (magic number)");
        return true;
    }

    std::uint32_t At(std::uint64_t offset) const { return Word(offset, bigEndian_); }

    // The string of the (length, offset) pair at descriptor; false when it lies outside the file
    // or lacks its terminating NUL.
    bool String(std::uint64_t descriptor, std::string_view& out) const
    {
        if (descriptor > bytes_.size() || bytes_.size() - descriptor < 8)
            return false;
        const std::uint64_t length = At(descriptor);
        const std::uint64_t offset = At(descriptor + 4);
        if (offset > bytes_.size() || length >= bytes_.size() - offset || bytes_[offset + length] != '\0')
            return false;
        out = bytes_.substr(offset, length);
        return true;
    }

private:
    // The 32-bit word at offset (offset + 4 <= size, checked by the callers).
    std::uint32_t Word(std::uint64_t offset, bool bigEndian) const
    {
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i) {
            const auto byte = static_cast<std::uint8_t>(bytes_[offset + (bigEndian ? i : 3 - i)]);
            v = (v << 8) | byte;
        }
        return v;
    }

    std::string_view bytes_;
    bool bigEndian_ = false; // the writer's byte order, told by the magic number
};

} // namespace

std::optional<MoCatalogue> MoCatalogue::Parse(std::string_view bytes, std::string* error)
{
    Reader reader(bytes);
    if (!reader.ReadMagic(error))
        return std::nullopt;
    // Major revisions 0 and 1 share this layout (1 adds system-dependent strings, which msgfmt
    // writes only for <inttypes.h> macros: those entries are then not found, nothing worse).
    if ((reader.At(4) >> 16) > 1) {
        Fail(error, "unknown catalogue revision");
        return std::nullopt;
    }
    const std::uint64_t count = reader.At(8);
    const std::uint64_t originals = reader.At(12);
    const std::uint64_t translations = reader.At(16);
    for (std::uint64_t table : {originals, translations}) {
        if (table > bytes.size() || count > (bytes.size() - table) / 8) {
            Fail(error, "string table outside the file");
            return std::nullopt;
        }
    }
    MoCatalogue catalogue;
    for (std::uint64_t i = 0; i < count; ++i) {
        std::string_view key, value;
        if (!reader.String(originals + 8 * i, key)
            || !reader.String(translations + 8 * i, value)) {
            Fail(error, "string outside the file");
            return std::nullopt;
        }
        // A plural entry is "msgid\0plural" -> "form0\0form1...": the singular pair is kept.
        key = key.substr(0, key.find('\0'));
        value = value.substr(0, value.find('\0'));
        if (key.empty() || value.empty())
            continue; // the header entry, or a message with no translation
        catalogue.entries_.emplace(std::string(key), std::string(value));
    }
    return catalogue;
}

std::optional<MoCatalogue> MoCatalogue::Load(const std::wstring& path, std::string* error)
{
    struct Closer {
        void operator()(std::FILE* f) const { std::fclose(f); }
    };
    const std::unique_ptr<std::FILE, Closer> file(sys::OpenFile(path, "rb"));
    if (!file) {
        Fail(error, "cannot open the catalogue");
        return std::nullopt;
    }
    std::string bytes;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file.get())) > 0;) {
        bytes.append(buffer, n);
        if (bytes.size() > static_cast<std::size_t>(kMaxFileSize)) {
            Fail(error, "too large for a catalogue");
            return std::nullopt;
        }
    }
    if (std::ferror(file.get())) {
        Fail(error, "cannot read the catalogue");
        return std::nullopt;
    }
    return Parse(bytes, error);
}

const std::string* MoCatalogue::Find(std::string_view key) const
{
    const auto it = entries_.find(key);
    return it == entries_.end() ? nullptr : &it->second;
}

} // namespace i18n
