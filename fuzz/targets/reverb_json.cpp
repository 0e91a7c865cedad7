// The reader of saved reverberation results on fuzzed bytes, as a window opens a saved set.
// Whatever it accepts must write back as the schema and read back the same: written again, the
// text is unchanged.
#include "fuzz/FuzzSupport.h"

#include "reverb/Reverb.h"

#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::optional<reverb::Result> result = reverb::ParseJson(bytes);
    if (!result)
        return 0;
    const std::string written = reverb::FormatJson(*result);
    const std::optional<reverb::Result> again = reverb::ParseJson(written);
    FUZZ_CHECK(again.has_value());
    FUZZ_CHECK(reverb::FormatJson(*again) == written);
    return 0;
}
