// Builds WAV files byte by byte for the reader tests, so that each fixture shows exactly the
// layout (or the lie) it is about.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <filesystem>
#include <string>
#include <vector>

namespace wavtest {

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
            const auto n = static_cast<std::uint32_t>(b.size() - 8);
            for (int i = 0; i < 4; ++i) b[4 + i] = static_cast<std::uint8_t>(n >> (8 * i));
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

inline std::filesystem::path TempPath(const std::string& name)
{
    // One folder per test process, removed when the process ends.
    struct Folder {
        std::filesystem::path path = std::filesystem::temp_directory_path() / ("tess-wav-" + std::to_string(::getpid()));
        Folder() { std::filesystem::create_directories(path); }
        ~Folder() { std::error_code ec; std::filesystem::remove_all(path, ec); }
    };
    static const Folder folder;
    return folder.path / name;
}

inline std::string WriteTemp(const std::string& name, const std::vector<std::uint8_t>& b)
{
    const auto p = TempPath(name);
    std::FILE* f = std::fopen(p.c_str(), "wb");
    if (f) {
        if (!b.empty()) std::fwrite(b.data(), 1, b.size(), f);
        std::fclose(f);
    }
    return p.string();
}

inline std::vector<std::uint8_t> ReadAll(const std::string& path)
{
    std::vector<std::uint8_t> b;
    if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
        std::uint8_t buf[65536];
        std::size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) b.insert(b.end(), buf, buf + n);
        std::fclose(f);
    }
    return b;
}

// Runs a shell command; true when it exited with 0.
inline bool Run(const std::string& cmd) { return std::system((cmd + " >/dev/null 2>&1").c_str()) == 0; }
inline bool HaveSox() { return Run("command -v sox"); }

} // namespace wavtest
