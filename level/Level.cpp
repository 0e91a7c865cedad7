#include "level/Level.h"

#include "dsp/Fft.h"
#include "platform/i18n/Translate.h"
#include "platform/sys/Sys.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace level {

namespace {

constexpr int kBlockLog2 = 16;
constexpr double kEdgeSeconds = 0.1;
constexpr std::size_t kPieceSamples = std::size_t{1} << 16;
// IEC 61672-1:2013, E.2 and E.3: the poles of the weightings, Hz, and the constants that make them
// 0 dB at 1 kHz.
constexpr double kF1 = 20.598997, kF2 = 107.65265, kF3 = 737.86223, kF4 = 12194.217;
constexpr double kA1000 = -2.000, kC1000 = -0.062;
// The Z weighting's range (IEC 61672-1, 5.5.7): 10 Hz to 20 kHz.
constexpr double kZLowHz = 10.0, kZHighHz = 20000.0;

double MeanSquareDb(double meanSquare, double offsetDb)
{
    return meanSquare > 0 ? reverb::DbfsOfMeanSquare(meanSquare) + offsetDb : -std::numeric_limits<double>::infinity();
}

double EnergyAverageDb(const std::vector<double>& levels)
{
    double sum = 0;
    for (double l : levels) sum += std::pow(10.0, l / 10.0);
    return 10.0 * std::log10(sum / static_cast<double>(levels.size()));
}

template <class Weight>
double WeightedMeanSquare(const std::vector<double>& power, double binHz, Weight weight)
{
    double sum = 0;
    for (std::size_t k = 1; k < power.size(); ++k) sum += power[k] * weight(static_cast<double>(k) * binHz);
    return sum;
}

std::string Number(double v, int decimals)
{
    if (!std::isfinite(v)) return "null";
    char text[40];
    std::snprintf(text, sizeof text, "%.*f", decimals, v);
    return text;
}

std::string JsonString(const std::string& s)
{
    std::string out = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') out += '\\';
        if (c < 0x20) {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\u%04x", c);
            out += esc;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

std::string HzText(double hz) { return Number(hz, hz == std::floor(hz) ? 0 : 1); }

} // namespace

// The span's mean power spectrum, bins 0 .. N/2 of an N-point transform, one-sided (bins 1 .. N/2-1
// counted twice), so that its sum is the span's mean square.
//
// Sine-windowed blocks overlapping by half, the first starting half a block before the span and
// the last ending after it (zeros outside): the squared windows of the two blocks over any sample
// add up to exactly one, so every sample of the span weighs the same, as in Leq itself, and a
// level that changes within the span is averaged as energy over time. Only the span's first and
// last kEdgeSeconds fade in and out (raised cosine, the sum then divided by the faded length):
// an abrupt edge would spread a strong band's energy into bands 50 dB below it, where the fade
// costs a stationary level nothing and a changing one at most its edges' share.
//
// The block length and the fade depend on the span's length only while it is shorter than a block
// or four fades; past that they are fixed, and every block that ends before the last fade's
// length is transformed as soon as its samples are in (its samples then dropped): the same sums
// in the same order as for the whole span at once.
struct Span::State {
    double rate = 0;
    std::vector<float> pending;     // the span's samples from index `base` on
    std::size_t base = 0, length = 0;
    bool set = false, finished = false;
    std::size_t n = 0, hop = 0, edge = 0, nextBlock = 0;
    int log2 = 0;
    std::vector<double> window, fade, power, re, im;

    std::size_t StreamFrom() const
    {
        return std::max(std::size_t{1} << kBlockLog2, 4 * static_cast<std::size_t>(std::llround(kEdgeSeconds * rate)));
    }

    void SetUp()
    {
        n = std::min(std::size_t{1} << kBlockLog2, PowerOfTwoAtLeast(length));
        hop = n / 2;
        log2 = static_cast<int>(std::lround(std::log2(static_cast<double>(n))));
        window.resize(n);
        for (std::size_t i = 0; i < n; ++i) window[i] = std::sin(M_PI * (static_cast<double>(i) + 0.5) / static_cast<double>(n));
        edge = std::min(static_cast<std::size_t>(std::llround(kEdgeSeconds * rate)), length / 4);
        fade.resize(edge);
        for (std::size_t i = 0; i < edge; ++i) {
            const double s = std::sin(0.5 * M_PI * (static_cast<double>(i) + 0.5) / static_cast<double>(edge));
            fade[i] = s * s;
        }
        power.assign(n / 2 + 1, 0.0);
        re.resize(n);
        im.resize(n);
        set = true;
    }

    double At(std::size_t i) const
    {
        const double v = pending[i - base];
        if (i < edge) return v * fade[i];
        if (finished && i >= length - edge) return v * fade[length - 1 - i];
        return v;
    }

    // Block b covers samples b * hop - hop .. b * hop + hop - 1 of the span.
    void Fill(std::vector<double>& to, std::size_t b) const
    {
        const long long first = static_cast<long long>(b * hop) - static_cast<long long>(hop);
        for (std::size_t i = 0; i < n; ++i) {
            const long long j = first + static_cast<long long>(i);
            to[i] = j >= 0 && j < static_cast<long long>(length) ? window[i] * At(static_cast<std::size_t>(j)) : 0.0;
        }
    }

    // Two real blocks in one complex transform: z = a + i b gives |A_k|^2 + |B_k|^2 =
    // (|Z_k|^2 + |Z_{n-k}|^2) / 2.
    void Transform(std::size_t b, bool both)
    {
        Fill(re, b);
        if (both) Fill(im, b + 1);
        else std::fill(im.begin(), im.end(), 0.0);
        Fft(re.data(), im.data(), static_cast<int>(n), log2, 0);
        for (std::size_t k = 0; k <= n / 2; ++k) {
            const std::size_t j = (n - k) % n;
            const double sum = 0.5 * (re[k] * re[k] + im[k] * im[k] + re[j] * re[j] + im[j] * im[j]);
            power[k] += sum * (k == 0 || k == n / 2 ? 1.0 : 2.0);
        }
    }

    void Add(const float* x, std::size_t count)
    {
        pending.insert(pending.end(), x, x + count);
        length += count;
        if (!set && length >= StreamFrom()) SetUp();
        if (!set) return;
        // A block is ready when none of its samples can fall into the last fade.
        const auto ready = [&](std::size_t b) { return b * hop + hop + edge <= length; };
        while (ready(nextBlock + 1)) {
            Transform(nextBlock, true);
            nextBlock += 2;
        }
        const std::size_t keep = nextBlock > 0 ? nextBlock * hop - hop : 0;
        if (keep > base) {
            pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(keep - base));
            base = keep;
        }
    }

    std::vector<double> Finish(double& binHz)
    {
        if (!set) SetUp();
        finished = true;
        const std::size_t blocks = (length + hop - 1) / hop + 1;
        for (std::size_t b = nextBlock; b < blocks; b += 2) Transform(b, b + 1 < blocks);
        // Parseval per block: sum_k |X_k|^2 = n sum_i (w x)^2; the windows' squares add up to one
        // per sample, and the faded span counts as `faded` samples.
        double faded = static_cast<double>(length - 2 * edge);
        for (double f : fade) faded += 2.0 * f * f;
        const double scale = 1.0 / (static_cast<double>(n) * faded);
        for (double& p : power) p *= scale;
        binHz = rate / static_cast<double>(n);
        pending = {};
        return std::move(power);
    }
};

Span::Span(std::string name, double sampleRate) : m_name(std::move(name)), m_state(std::make_unique<State>())
{
    m_state->rate = sampleRate;
}
Span::~Span() = default;
Span::Span(Span&&) noexcept = default;
Span& Span::operator=(Span&&) noexcept = default;

void Span::Add(const float* samples, std::size_t count) { m_state->Add(samples, count); }
double Span::Seconds() const { return static_cast<double>(m_state->length) / m_state->rate; }
std::size_t Span::Samples() const { return m_state->length; }
std::vector<double> Span::Finish(double& binHz) { return m_state->Finish(binHz); }

double AWeightingDb(double hz)
{
    const double f2 = hz * hz;
    const double r = kF4 * kF4 * f2 * f2 /
                     ((f2 + kF1 * kF1) * std::sqrt(f2 + kF2 * kF2) * std::sqrt(f2 + kF3 * kF3) * (f2 + kF4 * kF4));
    return 20.0 * std::log10(r) - kA1000;
}

double CWeightingDb(double hz)
{
    const double f2 = hz * hz;
    const double r = kF4 * kF4 * f2 / ((f2 + kF1 * kF1) * (f2 + kF4 * kF4));
    return 20.0 * std::log10(r) - kC1000;
}

double NominalHz(int fraction, int exponent)
{
    // The band's name is its nominal frequency: "31.5", "125", "1.25k".
    const std::string label = reverb::BandLabel(fraction, exponent);
    const bool kilo = !label.empty() && label.back() == 'k';
    return std::stod(kilo ? label.substr(0, label.size() - 1) : label) * (kilo ? 1000.0 : 1.0);
}

namespace {

bool BandsOk(const Options& options, int& first, int& last)
{
    const bool thirds = options.fraction != 1;
    first = options.first.value_or(thirds ? reverb::kThirdDefaultFirst : reverb::kOctaveDefaultFirst);
    last = options.last.value_or(thirds ? reverb::kThirdDefaultLast : reverb::kOctaveDefaultLast);
    return first <= last && first >= (thirds ? reverb::kThirdFirst : reverb::kOctaveFirst) &&
           last <= (thirds ? reverb::kThirdLast : reverb::kOctaveLast);
}

} // namespace

Outcome Analyze(const std::vector<reverb::Recording>& positions, const Options& options)
{
    std::vector<reverb::MemorySource> sources;
    sources.reserve(positions.size());
    std::vector<reverb::SourceRecording> sourced;
    for (const reverb::Recording& rec : positions) {
        sources.emplace_back(rec);
        sourced.push_back(reverb::SourceRecording{&sources.back(), rec.offs, rec.name});
    }
    return Analyze(sourced, options);
}

Outcome Analyze(const std::vector<reverb::SourceRecording>& positions, const Options& options)
{
    Outcome outcome;
    int first = 0, last = 0;
    if (!BandsOk(options, first, last) || positions.empty()) {
        outcome.error = Error::NoBands;
        return outcome;
    }
    std::vector<Span> spans;
    std::vector<float> piece;
    for (const reverb::SourceRecording& rec : positions) {
        if (!rec.source) {
            outcome.error = Error::CannotRead;
            outcome.detail = rec.name;
            return outcome;
        }
        reverb::RecordingSource& source = *rec.source;
        const double rate = source.SampleRate();
        const std::size_t size = source.Size();
        const double total = static_cast<double>(size) / rate;
        const double from = options.fromSeconds.value_or(0.0), to = std::min(options.toSeconds.value_or(total), total);
        const auto begin = static_cast<std::size_t>(std::llround(std::max(0.0, from) * rate));
        const auto end = static_cast<std::size_t>(std::llround(std::max(0.0, to) * rate));
        if (!(from >= 0) || end <= begin + 1 || begin >= size) {
            outcome.error = Error::EmptySpan;
            outcome.detail = rec.name;
            return outcome;
        }
        // In pieces, so that neither the span nor this holds more than a few blocks of the
        // recording, however long it is.
        Span& span = spans.emplace_back(rec.name, rate);
        for (std::size_t at = begin; at < end; at += kPieceSamples) {
            const std::size_t count = std::min(kPieceSamples, end - at);
            piece.resize(count);
            if (!source.Read(at, count, piece.data())) {
                outcome.error = Error::CannotRead;
                outcome.detail = rec.name;
                return outcome;
            }
            span.Add(piece.data(), count);
        }
    }
    return Combine(spans, options);
}

Outcome Combine(std::vector<Span>& positions, const Options& options)
{
    Outcome outcome;
    int first = 0, last = 0;
    if (!BandsOk(options, first, last) || positions.empty()) {
        outcome.error = Error::NoBands;
        return outcome;
    }
    const double offsetDb = options.calibration
                                ? options.calibration->referenceDbSpl - options.calibration->dbfsAtReference
                                : 0.0;
    Result r;
    r.spl = options.calibration.has_value();
    r.fraction = options.fraction != 1 ? 3 : 1;
    for (int x = first; x <= last; ++x)
        r.bands.push_back({x, NominalHz(r.fraction, x), reverb::CentreHz(r.fraction, x), reverb::BandLabel(r.fraction, x), 0});
    for (Span& span : positions) {
        Position p;
        p.name = span.Name();
        p.seconds = span.Seconds();
        if (span.Samples() < 2) {
            outcome.error = Error::EmptySpan;
            outcome.detail = p.name;
            return outcome;
        }
        double binHz = 0;
        const std::vector<double> power = span.Finish(binHz);
        for (const Band& band : r.bands) {
            const double ms = WeightedMeanSquare(power, binHz, [&](double hz) {
                const double g = reverb::AnalysisFilterGainDb(r.fraction, band.exponent, hz);
                return std::isfinite(g) ? std::pow(10.0, g / 10.0) : 0.0;
            });
            p.leqDb.push_back(MeanSquareDb(ms, offsetDb));
        }
        p.laeqDb = MeanSquareDb(WeightedMeanSquare(power, binHz, [](double hz) { return std::pow(10.0, AWeightingDb(hz) / 10.0); }), offsetDb);
        p.lceqDb = MeanSquareDb(WeightedMeanSquare(power, binHz, [](double hz) { return std::pow(10.0, CWeightingDb(hz) / 10.0); }), offsetDb);
        p.lzeqDb = MeanSquareDb(WeightedMeanSquare(power, binHz, [](double hz) { return hz >= kZLowHz && hz <= kZHighHz ? 1.0 : 0.0; }), offsetDb);
        r.positions.push_back(std::move(p));
    }
    auto average = [&](auto pick) {
        std::vector<double> v;
        for (const Position& p : r.positions) v.push_back(pick(p));
        return EnergyAverageDb(v);
    };
    for (std::size_t b = 0; b < r.bands.size(); ++b) r.bands[b].leqDb = average([&](const Position& p) { return p.leqDb[b]; });
    r.laeqDb = average([](const Position& p) { return p.laeqDb; });
    r.lceqDb = average([](const Position& p) { return p.lceqDb; });
    r.lzeqDb = average([](const Position& p) { return p.lzeqDb; });
    outcome.result = std::move(r);
    return outcome;
}

std::wstring ErrorText(Error error, const std::string& detail)
{
    switch (error) {
    case Error::EmptySpan: {
        const std::wstring format = i18n::Tr(L"%ls: 指定した範囲に録音がありません");
        wchar_t text[1024];
        std::swprintf(text, sizeof text / sizeof text[0], format.c_str(), sys::Utf8ToWide(detail).c_str());
        return text;
    }
    case Error::NoBands: return i18n::Tr(L"指定した帯域の範囲は分析できません");
    case Error::CannotRead: {
        const std::wstring format = i18n::Tr(L"%ls のサンプルを読めません");
        wchar_t text[1024];
        std::swprintf(text, sizeof text / sizeof text[0], format.c_str(), sys::Utf8ToWide(detail).c_str());
        return text;
    }
    }
    return {};
}

std::string FormatTable(const Result& r)
{
    const char* unit = r.spl ? "dB SPL" : "dBFS";
    std::string t = "   band Hz   Leq " + std::string(unit) + "\n";
    char line[128];
    for (const Band& b : r.bands) {
        std::snprintf(line, sizeof line, "%10s %10s\n", b.label.c_str(), Number(b.leqDb, 1).c_str());
        t += line;
    }
    std::snprintf(line, sizeof line, "LAeq %s  LCeq %s  LZeq %s %s\n", Number(r.laeqDb, 1).c_str(),
                  Number(r.lceqDb, 1).c_str(), Number(r.lzeqDb, 1).c_str(), unit);
    return t + line;
}

std::string FormatCsv(const Result& r)
{
    std::string c = "nominal_hz,centre_hz,label,leq_db";
    for (std::size_t p = 0; p < r.positions.size(); ++p) c += ",position_" + std::to_string(p + 1) + "_db";
    c += "\n";
    auto row = [&](const std::string& head, double value, auto pick) {
        c += head + "," + (std::isfinite(value) ? Number(value, 2) : "");
        for (const Position& p : r.positions) {
            const double v = pick(p);
            c += "," + (std::isfinite(v) ? Number(v, 2) : "");
        }
        c += "\n";
    };
    for (std::size_t b = 0; b < r.bands.size(); ++b) {
        const Band& band = r.bands[b];
        row(HzText(band.nominalHz) + "," + Number(band.centreHz, 2) + "," + band.label, band.leqDb,
            [&](const Position& p) { return p.leqDb[b]; });
    }
    row(",,LAeq", r.laeqDb, [](const Position& p) { return p.laeqDb; });
    row(",,LCeq", r.lceqDb, [](const Position& p) { return p.lceqDb; });
    row(",,LZeq", r.lzeqDb, [](const Position& p) { return p.lzeqDb; });
    return c;
}

std::string FormatJson(const Result& r)
{
    std::string j = "{\n";
    j += "  \"level_unit\": \"" + std::string(r.spl ? "dB SPL" : "dBFS") + "\",\n";
    j += "  \"fraction\": " + std::to_string(r.fraction) + ",\n";
    j += "  \"files\": [";
    for (std::size_t p = 0; p < r.positions.size(); ++p) j += (p ? ", " : "") + JsonString(r.positions[p].name);
    j += "],\n  \"bands\": [\n";
    for (std::size_t b = 0; b < r.bands.size(); ++b) {
        const Band& band = r.bands[b];
        j += "    {\"nominal_hz\": " + HzText(band.nominalHz) + ", \"centre_hz\": " + Number(band.centreHz, 3) +
             ", \"label\": " + JsonString(band.label) + ", \"leq_db\": " + Number(band.leqDb, 2) + ", \"positions\": [";
        for (std::size_t p = 0; p < r.positions.size(); ++p) j += (p ? ", " : "") + Number(r.positions[p].leqDb[b], 2);
        j += "]}" + std::string(b + 1 < r.bands.size() ? "," : "") + "\n";
    }
    j += "  ],\n";
    auto broadband = [&](const char* key, double all, double Position::*member) {
        j += "  \"" + std::string(key) + "\": " + Number(all, 2) + ",\n";
        j += "  \"" + std::string(key).insert(std::string(key).size() - 3, "_positions") + "\": [";
        for (std::size_t p = 0; p < r.positions.size(); ++p) j += (p ? ", " : "") + Number(r.positions[p].*member, 2);
        j += "],\n";
    };
    broadband("laeq_db", r.laeqDb, &Position::laeqDb);
    broadband("lceq_db", r.lceqDb, &Position::lceqDb);
    broadband("lzeq_db", r.lzeqDb, &Position::lzeqDb);
    j += "  \"seconds\": [";
    for (std::size_t p = 0; p < r.positions.size(); ++p) j += (p ? ", " : "") + Number(r.positions[p].seconds, 3);
    j += "]\n}\n";
    return j;
}

} // namespace level
