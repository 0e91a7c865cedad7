#include "program/tests/ProgramFolder.h"

#include "program/engine/Main.h"
#include "platform/sys/Sys.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

namespace apptest {

namespace fs = std::filesystem;

namespace {

struct Source {
    const char* name;
    unsigned seed;
};
constexpr Source kSources[] = {{"Pink.wav", 1}, {"White.wav", 2}, {"Other.wav", 3}};

} // namespace

fs::path Folder() { return fs::path(sys::WideToUtf8(sys::ProgramPath())).parent_path(); }
fs::path DataFolder() { return Folder() / "Data"; }
fs::path TempFolder() { return Folder() / "Temp"; }
fs::path SettingsFile() { return Folder() / "Tessivandrel.dat"; }

std::vector<float> Noise(std::size_t frames, unsigned seed, float amplitude)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> dist(-amplitude, amplitude);
    std::vector<float> v(frames);
    for (float& s : v)
        s = dist(rng);
    return v;
}

void WriteWave(const fs::path& path, const std::vector<float>& samples, int rate)
{
    if (!CMain::WriteFloatWave(CString(sys::Utf8ToWide(path.string())), rate, samples.size(), samples.data()))
        throw std::runtime_error("cannot write " + path.string());
}

std::vector<float> ReadWave(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    constexpr std::size_t kHeader = 44;
    if (bytes.size() < kHeader || std::memcmp(bytes.data(), "RIFF", 4) != 0)
        return {};
    std::vector<float> samples((bytes.size() - kHeader) / sizeof(float));
    std::memcpy(samples.data(), bytes.data() + kHeader, samples.size() * sizeof(float));
    return samples;
}

void ResetProgramFolder()
{
    std::error_code ec;
    fs::remove(SettingsFile(), ec);
    fs::remove_all(DataFolder(), ec);
    fs::remove_all(TempFolder(), ec);
    for (const Source& s : kSources) {
        const fs::path p = Folder() / s.name;
        const std::vector<float> expected = Noise(kSourceFrames, s.seed);
        if (!fs::is_regular_file(p) || ReadWave(p) != expected) {
            fs::remove_all(p, ec);
            WriteWave(p, expected);
        }
    }
}

std::vector<std::string> Listing(const fs::path& folder)
{
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace apptest
