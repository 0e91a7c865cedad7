// The reverberation analysis of a long session against a streaming reference: MINUTES of
// interrupted noise at 48 kHz (3 s ON, 3 s OFF, an exponential decay of T = 1 s down to a
// background 60 dB below), analysed in the six octaves from 125 Hz to 4 kHz, switch-offs found.
//
// The reference is the least any analysis of the recording must do, done the plain way: every
// octave through an eighth-order Butterworth band-pass (four biquads: a fourth-order high-pass at
// the lower edge and a fourth-order low-pass at the upper, bilinear transform) streamed in blocks
// of 4096 samples, its output squared and averaged over 1 ms blocks into an envelope, which is
// kept. Its memory is the envelopes; the analysis keeps each band's decays only.
//
// reference, analysis: the session made in memory; prints the wall and CPU time of each and the
// growth of the process's peak resident memory over what it held with the recording made (the
// recording itself, 4 bytes a sample, is the caller's).
// file, file24: the session written block by block to a WAV file (32-bit float, or 24-bit PCM)
// in TMPDIR, never held whole, then analysed from the file (reverb::WaveFileSource); prints the
// peak resident memory of the whole process (VmHWM).
// cli, cli24: the same file analysed by `tess-cli rt analyze FILE` (beside this program's folder,
// bin/tess-cli) in a child process; prints its wall time and whole peak (wait4's ru_maxrss).
//
//   build/bench/reverb_long_bench [MINUTES=60] [reference|analysis|both|file|file24|cli|cli24]
#include "reverb/Reverb.h"

#include "wavio/SampleConversion.h"
#include "wavio/WaveHeader.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr double kRate = 48000;

double PeakMiB()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_maxrss) / 1024.0;
}

double NowMiB()
{
    // The resident set now, from /proc (the peak cannot go down, so growth is taken from this).
    std::FILE* f = std::fopen("/proc/self/statm", "r");
    long pages = 0, resident = 0;
    if (f) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return static_cast<double>(resident) * 4096.0 / (1024.0 * 1024.0);
}

double HighWaterMiB()
{
    // The whole process's peak resident set, from /proc.
    std::FILE* f = std::fopen("/proc/self/status", "r");
    double kib = 0.0;
    char line[256];
    while (f && std::fgets(line, sizeof line, f))
        if (std::strncmp(line, "VmHWM:", 6) == 0) kib = std::atof(line + 6);
    if (f) std::fclose(f);
    return kib / 1024.0;
}

// The session's samples in order, a block at a time, so that a file of it needs no copy in memory.
class SessionNoise {
public:
    explicit SessionNoise(double minutes) : m_total(static_cast<std::size_t>(minutes * 60.0 * kRate)) {}
    std::size_t total() const { return m_total; }
    // Up to `most` next samples into out; how many (0 at the end).
    std::size_t Next(float* out, std::size_t most)
    {
        const auto cycle = static_cast<std::size_t>(6.0 * kRate), on = static_cast<std::size_t>(3.0 * kRate);
        std::size_t n = 0;
        for (; n < most && m_done < m_total; ++n, ++m_done) {
            const std::size_t i = m_done % cycle;
            double gain = 1.0;
            if (i >= on) {
                const double t = static_cast<double>(i - on) / kRate;
                gain = std::sqrt(std::pow(10.0, -6.0 * t) + 1e-6);
            }
            out[n] = static_cast<float>(m_gauss(m_rng) * gain);
        }
        return n;
    }

private:
    std::size_t m_total, m_done = 0;
    std::mt19937 m_rng{7};
    std::normal_distribution<float> m_gauss{0.0f, 0.1f};
};

std::vector<float> Session(double minutes)
{
    SessionNoise noise(minutes);
    std::vector<float> x(noise.total());
    noise.Next(x.data(), x.size());
    return x;
}

// The session written to path as mono 32-bit float or 24-bit PCM, a block at a time.
bool WriteSession(double minutes, const std::string& path, bool pcm24)
{
    SessionNoise noise(minutes);
    wavio::WaveFormat format;
    format.formatTag = pcm24 ? wavio::kFormatPcm : wavio::kFormatFloat;
    format.channels = 1;
    format.sampleRate = static_cast<std::uint32_t>(kRate);
    format.bitsPerSample = pcm24 ? 24 : 32;
    format.blockAlign = static_cast<std::uint16_t>(format.bitsPerSample / 8);
    format.byteRate = format.sampleRate * format.blockAlign;
    const wavio::SampleCoding coding = pcm24 ? wavio::SampleCoding::Pcm24 : wavio::SampleCoding::Float32;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f || !wavio::WriteOutputHeader(f, format, noise.total())) return false;
    std::vector<float> block(65536);
    std::vector<double> values(block.size());
    std::vector<std::uint8_t> bytes(block.size() * format.blockAlign);
    bool ok = true;
    for (std::size_t n; ok && (n = noise.Next(block.data(), block.size())) > 0;) {
        for (std::size_t i = 0; i < n; ++i) values[i] = block[i] * wavio::FullScale(coding);
        const double* lane = values.data();
        wavio::EncodeFrames(coding, &lane, n, 1, bytes.data());
        ok = std::fwrite(bytes.data(), format.blockAlign, n, f) == n;
    }
    return std::fclose(f) == 0 && ok;
}

void PrintBands(const reverb::Result& result)
{
    for (const reverb::BandResult& b : result.bands)
        std::printf("  %5s  decays %3d  EDT %.6f  T20 %.6f  T30 %.6f\n", reverb::BandLabel(1, b.exponent).c_str(), b.decays,
                    b.edtSeconds.value_or(0), b.t20Seconds.value_or(0), b.t30Seconds.value_or(0));
}

struct Biquad {
    double b0, b1, b2, a1, a2, z1 = 0.0, z2 = 0.0;
    double Run(double x)
    {
        const double y = b0 * x + z1;
        z1 = b1 * x - a1 * y + z2;
        z2 = b2 * x - a2 * y;
        return y;
    }
};

// A second-order Butterworth section of quality q at f (bilinear transform, prewarped).
Biquad Section(double f, double q, bool highPass)
{
    const double w = 2.0 * M_PI * f / kRate, c = std::cos(w), alpha = std::sin(w) / (2.0 * q), a0 = 1.0 + alpha;
    Biquad s{};
    s.b0 = s.b2 = (highPass ? (1.0 + c) : (1.0 - c)) / 2.0 / a0;
    s.b1 = (highPass ? -(1.0 + c) : (1.0 - c)) / a0;
    s.a1 = -2.0 * c / a0;
    s.a2 = (1.0 - alpha) / a0;
    return s;
}

std::size_t Reference(const std::vector<float>& x, std::vector<std::vector<float>>& envelopes)
{
    constexpr std::size_t kBlock = 4096, kPer = 48;   // 1 ms at 48 kHz
    std::vector<std::vector<Biquad>> bands;
    for (int k = -3; k <= 2; ++k) {
        const double fm = 1000.0 * std::pow(2.0, k), lo = fm / std::sqrt(2.0), hi = fm * std::sqrt(2.0);
        // Fourth-order Butterworth: sections of Q 0.5412 and 1.3066.
        bands.push_back({Section(lo, 0.5412, true), Section(lo, 1.3066, true), Section(hi, 0.5412, false),
                         Section(hi, 1.3066, false)});
    }
    envelopes.assign(bands.size(), {});
    std::vector<double> sums(bands.size(), 0.0);
    std::size_t count = 0;
    for (std::size_t from = 0; from < x.size(); from += kBlock) {
        const std::size_t to = std::min(x.size(), from + kBlock);
        for (std::size_t b = 0; b < bands.size(); ++b) {
            std::vector<Biquad>& s = bands[b];
            double sum = sums[b];
            std::size_t n = count;
            for (std::size_t i = from; i < to; ++i) {
                double y = x[i];
                for (Biquad& q : s) y = q.Run(y);
                sum += y * y;
                if (++n == kPer) {
                    envelopes[b].push_back(static_cast<float>(sum / kPer));
                    sum = 0.0;
                    n = 0;
                }
            }
            sums[b] = sum;
            if (b + 1 == bands.size()) count = n;
        }
    }
    return envelopes.front().size();
}

template <class F>
void Time(const char* what, F&& f)
{
    const double before = NowMiB();
    const auto w0 = std::chrono::steady_clock::now();
    const std::clock_t c0 = std::clock();
    f();
    const double cpu = static_cast<double>(std::clock() - c0) / CLOCKS_PER_SEC;
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - w0).count();
    std::printf("%-9s wall %7.2f s  cpu %7.2f s  peak %7.1f MiB above the recording\n", what, wall, cpu,
                PeakMiB() - before);
}

} // namespace

int main(int argc, char** argv)
{
    const double minutes = argc > 1 ? std::atof(argv[1]) : 60.0;
    const std::string which = argc > 2 ? argv[2] : "both";
    if (which.rfind("file", 0) == 0 || which.rfind("cli", 0) == 0) {
        const bool pcm24 = which.back() == '4';
        const char* tmp = std::getenv("TMPDIR");
        const std::string path = std::string(tmp ? tmp : "/tmp") + "/reverb_long_bench-" + std::to_string(getpid()) + ".wav";
        if (!WriteSession(minutes, path, pcm24)) {
            std::fprintf(stderr, "reverb_long_bench: cannot write %s\n", path.c_str());
            std::remove(path.c_str());
            return 1;
        }
        std::printf("%.0f min at 48 kHz, six octaves, from a %s file of %.1f MiB; process %.1f MiB, peak %.1f MiB\n", minutes,
                    pcm24 ? "24-bit PCM" : "32-bit float", static_cast<double>(std::filesystem::file_size(path)) / (1024.0 * 1024.0),
                    NowMiB(), HighWaterMiB());
        int status = 0;
        if (which.rfind("file", 0) == 0) {
            const std::unique_ptr<reverb::WaveFileSource> source = reverb::WaveFileSource::Open(path, 0);
            std::vector<reverb::SourceRecording> positions(1);
            positions[0].source = source.get();
            std::optional<reverb::Result> result;
            const auto w0 = std::chrono::steady_clock::now();
            const std::clock_t c0 = std::clock();
            if (source) result = reverb::Analyze(positions, reverb::Options{});
            const double cpu = static_cast<double>(std::clock() - c0) / CLOCKS_PER_SEC;
            const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - w0).count();
            std::printf("%-9s wall %7.2f s  cpu %7.2f s  peak %7.1f MiB, the whole process\n", which.c_str(), wall, cpu, HighWaterMiB());
            if (result) PrintBands(*result);
            else std::fprintf(stderr, "reverb_long_bench: the analysis failed\n"), status = 1;
        } else {
            const std::string cli = (std::filesystem::canonical("/proc/self/exe").parent_path().parent_path() / "bin" / "tess-cli").string();
            const auto w0 = std::chrono::steady_clock::now();
            std::fflush(stdout);
            const pid_t child = fork();
            if (child == 0) {
                std::freopen("/dev/null", "w", stdout);
                execl(cli.c_str(), cli.c_str(), "rt", "analyze", path.c_str(), static_cast<char*>(nullptr));
                _exit(127);
            }
            rusage u{};
            int code = 0;
            if (child < 0 || wait4(child, &code, 0, &u) != child || !WIFEXITED(code) || WEXITSTATUS(code) != 0) {
                std::fprintf(stderr, "reverb_long_bench: %s rt analyze failed\n", cli.c_str());
                status = 1;
            }
            const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - w0).count();
            const double cpu = static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
            std::printf("%-9s wall %7.2f s  cpu %7.2f s  peak %7.1f MiB, tess-cli's whole process\n", which.c_str(), wall, cpu,
                        static_cast<double>(u.ru_maxrss) / 1024.0);
        }
        std::remove(path.c_str());
        return status;
    }
    std::vector<reverb::Recording> positions(1);
    reverb::Recording& r = positions[0];
    r.sampleRate = kRate;
    r.samples = Session(minutes);
    std::printf("%.0f min at 48 kHz, six octaves; recording %.1f MiB, process %.1f MiB\n", minutes,
                static_cast<double>(r.samples.size()) * 4.0 / (1024.0 * 1024.0), NowMiB());
    // Each in a run of its own (the peak cannot be reset): the second of "both" reads the
    // first's peak when that one was higher.
    if (which == "reference" || which == "both") {
        std::vector<std::vector<float>> envelopes;
        Time("reference", [&] { Reference(r.samples, envelopes); });
    }
    if (which == "analysis" || which == "both") {
        reverb::Options options;
        std::optional<reverb::Result> result;
        Time("analysis", [&] { result = reverb::Analyze(positions, options); });
        if (!result) {
            std::fprintf(stderr, "reverb_long_bench: the analysis failed\n");
            return 1;
        }
        PrintBands(*result);
    }
    return 0;
}
