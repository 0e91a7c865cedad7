// Builds WAV files byte by byte for the tests of every reader, so that each fixture shows exactly
// the layout (or the lie) it is about.
#pragma once

#include "wavio/LittleEndian.h"

#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

class WavBytes {
public:
    WavBytes& raw(const std::string& s) { bytes.insert(bytes.end(), s.begin(), s.end()); return *this; }
    WavBytes& u16(std::uint16_t v) { return put(v, 2); }
    WavBytes& u32(std::uint32_t v) { return put(v, 4); }
    WavBytes& zeros(std::size_t n) { bytes.insert(bytes.end(), n, 0); return *this; }
    WavBytes& data(const std::vector<std::uint8_t>& d) { bytes.insert(bytes.end(), d.begin(), d.end()); return *this; }

    // "RIFF" <riffSize> "WAVE"; riffSize of -1 is patched to the true size by finish().
    WavBytes& riff(std::int64_t riffSize = -1) { m_patchRiff = riffSize < 0; return raw("RIFF").u32(static_cast<std::uint32_t>(riffSize < 0 ? 0 : riffSize)).raw("WAVE"); }
    // A format chunk of `size` bytes (>= 16 writes the 16 fields and size - 16 zeros).
    WavBytes& fmt(std::uint16_t tag, std::uint16_t ch, std::uint32_t rate, std::uint16_t bits,
                  std::uint32_t size = 16, int blockAlign = -1)
    {
        const std::uint16_t ba = blockAlign >= 0 ? static_cast<std::uint16_t>(blockAlign) : static_cast<std::uint16_t>(ch * (bits / 8));
        raw("fmt ").u32(size).u16(tag).u16(ch).u32(rate).u32(rate * ba).u16(ba).u16(bits);
        return zeros(size > 16 ? size - 16 : 0);
    }
    WavBytes& chunk(const std::string& id, std::uint32_t size) { return raw(id).u32(size).zeros(size); }
    WavBytes& dataChunk(const std::vector<std::uint8_t>& d) { return raw("data").u32(static_cast<std::uint32_t>(d.size())).data(d); }

    std::vector<std::uint8_t> finish() const
    {
        auto b = bytes;
        if (m_patchRiff && b.size() >= 8) {
            wavio::PutU32(b.data() + 4, static_cast<std::uint32_t>(b.size() - 8));
        }
        return b;
    }

    std::vector<std::uint8_t> bytes;

private:
    WavBytes& put(std::uint64_t v, int n)
    {
        for (int i = 0; i < n; ++i) bytes.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
        return *this;
    }
    bool m_patchRiff = false;
};

} // namespace testsupport
