#include "reverb/Reverb.h"

#include "dsp/Fft.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numeric>

namespace reverb {

namespace {

// Decay of 60 dB in energy: ln(10^6).
constexpr double kLn1e6 = 13.815510557964274;

double Db(double energy)
{
    return 10.0 * std::log10(std::max(energy, 1e-30));
}

std::string Nominal(double centreHz)
{
    char buf[32];
    if (centreHz >= 1000.0) std::snprintf(buf, sizeof buf, "%gk", std::round(centreHz / 100.0) / 10.0);
    else std::snprintf(buf, sizeof buf, "%g", centreHz < 100.0 ? std::round(centreHz * 10.0) / 10.0 : std::round(centreHz));
    return buf;
}

// The nominal value of an exact mid-band frequency: three significant figures, as the band
// names print them (62.5 Hz is the 63 Hz band, 1995 Hz the 2 kHz band).
double NominalHz(double exactHz)
{
    static const double kNominal[] = {25, 31.5, 40, 50, 63, 80, 100, 125, 160, 200, 250, 315, 400, 500, 630,
                                      800, 1000, 1250, 1600, 2000, 2500, 3150, 4000, 5000, 6300, 8000, 10000,
                                      12500, 16000, 20000};
    double best = kNominal[0];
    for (double n : kNominal)
        if (std::fabs(std::log(n / exactHz)) < std::fabs(std::log(best / exactHz))) best = n;
    return best;
}

// The recording filtered to one band, zero-phase: its spectrum times a band gain that is one
// between the edges and falls as a raised cosine over 1/24 octave about each edge.
std::vector<double> BandSignal(const std::vector<float>& x, double rate, double lowEdge, double highEdge)
{
    int log2 = 1;
    while ((std::size_t{1} << log2) < x.size() * 2) ++log2;
    const std::size_t n = std::size_t{1} << log2;
    std::vector<double> re(n, 0.0), im(n, 0.0);
    std::copy(x.begin(), x.end(), re.begin());
    Fft(re.data(), im.data(), static_cast<int>(n), log2, 0);
    const double halfTaper = std::pow(2.0, 1.0 / 48.0);
    auto edgeGain = [&](double f, double edge, bool rising) {
        const double lo = edge / halfTaper, hi = edge * halfTaper;
        if (f <= lo) return rising ? 0.0 : 1.0;
        if (f >= hi) return rising ? 1.0 : 0.0;
        const double u = std::log(f / lo) / std::log(hi / lo); // 0..1
        const double g = 0.5 - 0.5 * std::cos(M_PI * u);
        return rising ? g : 1.0 - g;
    };
    for (std::size_t k = 0; k <= n / 2; ++k) {
        const double f = static_cast<double>(k) * rate / static_cast<double>(n);
        const double g = k == 0 ? 0.0 : edgeGain(f, lowEdge, true) * edgeGain(f, highEdge, false);
        re[k] *= g;
        im[k] *= g;
        if (k != 0 && k != n / 2) {
            re[n - k] *= g;
            im[n - k] *= g;
        }
    }
    Fft(re.data(), im.data(), static_cast<int>(n), log2, 1);
    re.resize(x.size());
    return re;
}

struct Fit {
    std::optional<double> t;
    double r = 0;
};

// Least squares of level (dB) on time over the stretch of the curve from `fromDb` down to `toDb`.
Fit FitDecay(const std::vector<double>& curveDb, double dt, double fromDb, double toDb)
{
    std::size_t a = 0;
    while (a < curveDb.size() && curveDb[a] > fromDb) ++a;
    std::size_t b = a;
    while (b < curveDb.size() && curveDb[b] > toDb) ++b;
    if (b >= curveDb.size() || b - a < 3) return {};
    double st = 0, sy = 0, stt = 0, sty = 0, syy = 0;
    const double m = static_cast<double>(b - a);
    for (std::size_t i = a; i < b; ++i) {
        const double t = static_cast<double>(i) * dt, y = curveDb[i];
        st += t; sy += y; stt += t * t; sty += t * y; syy += y * y;
    }
    const double vt = stt - st * st / m, vy = syy - sy * sy / m, cov = sty - st * sy / m;
    if (vt <= 0 || cov >= 0) return {};
    const double slope = cov / vt;
    return {-60.0 / slope, vy > 0 ? cov / std::sqrt(vt * vy) : 0.0};
}

struct Cycle {
    std::size_t off = 0, onStart = 0, offEnd = 0;
};

// Per decay: where its ON phase began (the level 20 dB below the steady level, walking back from
// the switch-off) and where its OFF phase ends (the next ON phase, or the recording's end).
std::vector<Cycle> Cycles(const std::vector<double>& energy, double rate, const std::vector<double>& offs)
{
    std::vector<Cycle> cycles;
    const std::size_t block = static_cast<std::size_t>(rate * 0.01);
    for (double s : offs) {
        const auto off = static_cast<std::size_t>(std::llround(s * rate));
        if (off < block * 20 || off >= energy.size()) continue;
        const double steady = std::accumulate(energy.begin() + static_cast<std::ptrdiff_t>(off - block * 20),
                                              energy.begin() + static_cast<std::ptrdiff_t>(off), 0.0) /
                              static_cast<double>(block * 20);
        std::size_t start = off - block * 20;
        while (start >= block) {
            const double e = std::accumulate(energy.begin() + static_cast<std::ptrdiff_t>(start - block),
                                             energy.begin() + static_cast<std::ptrdiff_t>(start), 0.0) /
                             static_cast<double>(block);
            if (e < steady * 0.01) break;
            start -= block;
        }
        cycles.push_back({off, start, energy.size()});
    }
    for (std::size_t k = 0; k + 1 < cycles.size(); ++k)
        cycles[k].offEnd = std::max(cycles[k].off, cycles[k + 1].onStart);
    return cycles;
}

// Energy per 5 ms step: fine enough for a slope of 60 dB in 0.1 s.
constexpr double kStep = 0.005;

struct BandDecay {
    std::vector<double> decay; // averaged energy from the switch-off on, one value per kStep
    double steady = 0, background = 0;
    int decays = 0;
};

BandDecay AverageDecays(const std::vector<double>& y, double rate, const std::vector<double>& offs)
{
    std::vector<double> energy(y.size());
    for (std::size_t i = 0; i < y.size(); ++i) energy[i] = y[i] * y[i];
    const std::vector<Cycle> cycles = Cycles(energy, rate, offs);
    BandDecay out;
    if (cycles.empty()) return out;
    std::size_t length = energy.size();
    for (const Cycle& c : cycles) length = std::min(length, c.offEnd - c.off);
    std::vector<double> decay(length, 0.0);
    auto mean = [&](std::size_t a, std::size_t b) {
        return b > a ? std::accumulate(energy.begin() + static_cast<std::ptrdiff_t>(a),
                                       energy.begin() + static_cast<std::ptrdiff_t>(b), 0.0) /
                           static_cast<double>(b - a)
                     : 0.0;
    };
    for (const Cycle& c : cycles) {
        out.steady += mean(c.off - (c.off - c.onStart) / 2, c.off);
        out.background += mean(c.off + (c.offEnd - c.off) * 3 / 4, c.offEnd);
        for (std::size_t i = 0; i < length; ++i) decay[i] += energy[c.off + i];
    }
    const double n = static_cast<double>(cycles.size());
    out.steady /= n;
    out.background /= n;
    out.decays = static_cast<int>(cycles.size());
    const std::size_t per = std::max<std::size_t>(1, static_cast<std::size_t>(std::llround(kStep * rate)));
    for (std::size_t a = 0; a + per <= length; a += per) {
        double sum = 0;
        for (std::size_t i = a; i < a + per; ++i) sum += decay[i];
        out.decay.push_back(sum / (n * static_cast<double>(per)));
    }
    return out;
}

// The backward integration of the decay less its background, ended where a line through the
// decay meets the background (the tail beyond is the line's own energy, as in Lundeby's method).
std::vector<double> SchroederDb(const BandDecay& d)
{
    const std::size_t n = d.decay.size();
    std::vector<double> levelDb(n);
    for (std::size_t i = 0; i < n; ++i) levelDb[i] = Db(d.decay[i]) - Db(d.steady);
    const double floorDb = Db(d.background) - Db(d.steady);
    // A line from -5 dB to 10 dB above the floor (or -25 dB, whichever is higher up).
    const Fit line = FitDecay(levelDb, kStep, -5.0, std::max(floorDb + 10.0, -25.0));
    std::size_t cross = n;
    double tailEnergy = 0;
    if (line.t && *line.t > 0) {
        const double slope = -60.0 / *line.t; // dB/s
        std::size_t a = 0;
        while (a < n && levelDb[a] > -5.0) ++a;
        const double at = static_cast<double>(a) * kStep, intercept = -5.0 - slope * at;
        const double crossT = (floorDb - intercept) / slope;
        cross = std::min(n, static_cast<std::size_t>(std::max(1.0, crossT / kStep)));
        const double lineAtCross = std::pow(10.0, (intercept + slope * static_cast<double>(cross) * kStep) / 10.0) * d.steady;
        tailEnergy = lineAtCross * (*line.t / kLn1e6) / kStep;
    }
    std::vector<double> curve(cross);
    double sum = tailEnergy;
    for (std::size_t i = cross; i-- > 0;) {
        sum += std::max(0.0, d.decay[i] - d.background);
        curve[i] = sum;
    }
    const double top = curve.empty() ? 1.0 : curve[0];
    for (double& v : curve) v = Db(v) - Db(top);
    return curve;
}

std::string Grade(int positions, int decays)
{
    if (positions >= 12 && decays >= 3) return "precision";
    if (positions >= 6 && decays >= 2) return "engineering";
    if (positions >= 2 && decays >= 1) return "survey";
    return "";
}

} // namespace

std::vector<double> BandCentres(int fraction, double lowHz, double highHz)
{
    std::vector<double> out;
    for (int k = -30; k <= 13; ++k) {
        const double f = fraction == 3 ? 1000.0 * std::pow(10.0, k / 10.0) : 1000.0 * std::pow(2.0, k);
        if (fraction != 3 && (k < -5 || k > 4)) continue;
        const double nominal = NominalHz(f);
        if (nominal >= lowHz * 0.99 && nominal <= highHz * 1.01) out.push_back(f);
    }
    return out;
}

Result Analyze(const std::vector<Recording>& positions, const Options& options)
{
    Result result;
    result.levelUnit = options.calibrationDbfsAtReference && options.referenceDbSpl ? "dB SPL" : "dBFS";
    const int fraction = options.fraction == 3 ? 3 : 1;
    const double halfBand = std::pow(2.0, 1.0 / (2.0 * fraction));
    int minDecays = 0;
    for (double fc : BandCentres(fraction, options.lowHz, options.highHz)) {
        std::vector<Band> perPosition;
        for (const Recording& r : positions) {
            if (r.sampleRate <= 0 || fc * halfBand >= r.sampleRate / 2) continue;
            const BandDecay d = AverageDecays(BandSignal(r.samples, r.sampleRate, fc / halfBand, fc * halfBand),
                                              r.sampleRate, r.offsSeconds);
            Band b;
            b.centreHz = NominalHz(fc);
            b.fraction = fraction;
            b.decays = d.decays;
            b.positions = 1;
            if (d.decays > 0 && !d.decay.empty()) {
                const double offset = result.levelUnit == "dB SPL"
                                          ? *options.referenceDbSpl - *options.calibrationDbfsAtReference
                                          : 0.0;
                b.steadyDb = Db(d.steady) + offset;
                b.backgroundDb = Db(d.background) + offset;
                b.rangeDb = Db(d.steady) - Db(d.background);
                const std::vector<double> curve = SchroederDb(d);
                const Fit edt = FitDecay(curve, kStep, 0.0, -10.0);
                const Fit t20 = FitDecay(curve, kStep, -5.0, -25.0);
                const Fit t30 = FitDecay(curve, kStep, -5.0, -35.0);
                b.edtS = b.rangeDb >= 20 ? edt.t : std::nullopt;
                b.t20S = b.rangeDb >= 35 ? t20.t : std::nullopt;
                b.t30S = b.rangeDb >= 45 ? t30.t : std::nullopt;
                if (b.rangeDb < 45) b.flags.push_back("range");
                for (const Fit* f : {&edt, &t20, &t30})
                    if (f->t && std::fabs(f->r) < 0.99) {
                        b.flags.push_back("nonlinear");
                        break;
                    }
            } else {
                b.flags.push_back("range");
            }
            perPosition.push_back(b);
        }
        if (perPosition.empty()) continue;
        Band band = perPosition.front();
        const int n = static_cast<int>(perPosition.size());
        auto average = [&](std::optional<double> Band::*field) -> std::optional<double> {
            double sum = 0;
            for (const Band& b : perPosition) {
                if (!(b.*field)) return std::nullopt;
                sum += *(b.*field);
            }
            return sum / n;
        };
        band.edtS = average(&Band::edtS);
        band.t20S = average(&Band::t20S);
        band.t30S = average(&Band::t30S);
        band.positions = n;
        band.decays = perPosition.front().decays;
        for (const Band& b : perPosition) band.decays = std::min(band.decays, b.decays);
        const double bw = (fraction == 3 ? 0.23 : 0.71) * band.centreHz;
        const double nDecays = std::max(1, band.decays);
        if (band.t20S)
            band.sigmaT20S = 0.88 * *band.t20S * std::sqrt((1.0 + 1.90 / nDecays) / (n * bw * *band.t20S));
        if (band.t30S)
            band.sigmaT30S = 0.55 * *band.t30S * std::sqrt((1.0 + 1.52 / nDecays) / (n * bw * *band.t30S));
        if (band.t20S && band.t30S) {
            band.curvaturePct = 100.0 * (*band.t30S / *band.t20S - 1.0);
            if (*band.curvaturePct > 10.0) band.flags.push_back("curved");
        }
        const std::optional<double> t = band.t20S ? band.t20S : band.edtS;
        if (t && bw * *t < 4.0) band.flags.push_back("bt");
        std::sort(band.flags.begin(), band.flags.end());
        band.flags.erase(std::unique(band.flags.begin(), band.flags.end()), band.flags.end());
        minDecays = minDecays == 0 ? band.decays : std::min(minDecays, band.decays);
        result.bands.push_back(band);
    }
    result.grade = Grade(static_cast<int>(positions.size()), minDecays);
    return result;
}

namespace {

std::string Number(const std::optional<double>& v, int decimals)
{
    if (!v) return "null";
    char buf[48];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, *v);
    return buf;
}

} // namespace

std::string ToJson(const Result& result)
{
    std::string out = "{\"bands\": [";
    for (std::size_t i = 0; i < result.bands.size(); ++i) {
        const Band& b = result.bands[i];
        out += i ? ",\n  " : "\n  ";
        out += "{\"centre_hz\": " + Number(b.centreHz, 1) + ", \"fraction\": " + std::to_string(b.fraction) +
               ", \"edt_s\": " + Number(b.edtS, 3) + ", \"t20_s\": " + Number(b.t20S, 3) +
               ", \"t30_s\": " + Number(b.t30S, 3) + ", \"sigma_t20_s\": " + Number(b.sigmaT20S, 3) +
               ", \"sigma_t30_s\": " + Number(b.sigmaT30S, 3) + ", \"steady_db\": " + Number(b.steadyDb, 1) +
               ", \"background_db\": " + Number(b.backgroundDb, 1) + ", \"range_db\": " + Number(b.rangeDb, 1) +
               ", \"curvature_pct\": " + Number(b.curvaturePct, 1) + ", \"decays\": " + std::to_string(b.decays) +
               ", \"positions\": " + std::to_string(b.positions) + ", \"flags\": [";
        for (std::size_t f = 0; f < b.flags.size(); ++f) out += (f ? ", \"" : "\"") + b.flags[f] + "\"";
        out += "]}";
    }
    out += "\n], \"grade\": " + (result.grade.empty() ? std::string("null") : "\"" + result.grade + "\"") +
           ", \"level_unit\": \"" + result.levelUnit + "\"}\n";
    return out;
}

std::string ToCsv(const Result& result)
{
    std::string out = "centre_hz,fraction,edt_s,t20_s,t30_s,sigma_t20_s,sigma_t30_s,steady_db,background_db,"
                      "range_db,curvature_pct,decays,positions,flags\n";
    auto cell = [](const std::optional<double>& v, int d) { return v ? Number(v, d) : std::string(); };
    for (const Band& b : result.bands) {
        std::string flags;
        for (const std::string& f : b.flags) flags += (flags.empty() ? "" : " ") + f;
        out += Number(b.centreHz, 1) + "," + std::to_string(b.fraction) + "," + cell(b.edtS, 3) + "," +
               cell(b.t20S, 3) + "," + cell(b.t30S, 3) + "," + cell(b.sigmaT20S, 3) + "," + cell(b.sigmaT30S, 3) +
               "," + Number(b.steadyDb, 1) + "," + Number(b.backgroundDb, 1) + "," + Number(b.rangeDb, 1) + "," +
               cell(b.curvaturePct, 1) + "," + std::to_string(b.decays) + "," + std::to_string(b.positions) + "," +
               flags + "\n";
    }
    return out;
}

std::string ToTable(const Result& result)
{
    std::string out;
    char line[256];
    std::snprintf(line, sizeof line, "%8s %7s %7s %7s %7s %8s %8s %7s  %s\n", "band Hz", "EDT s", "T20 s", "T30 s",
                  "σT20 s", "steady", "backgr.", "range", "flags");
    out += line;
    auto cell = [](const std::optional<double>& v) { return v ? Number(v, 2) : std::string("-"); };
    for (const Band& b : result.bands) {
        std::string flags;
        for (const std::string& f : b.flags) flags += (flags.empty() ? "" : ",") + f;
        std::snprintf(line, sizeof line, "%8s %7s %7s %7s %7s %8.1f %8.1f %7.1f  %s\n", Nominal(b.centreHz).c_str(),
                      cell(b.edtS).c_str(), cell(b.t20S).c_str(), cell(b.t30S).c_str(), cell(b.sigmaT20S).c_str(),
                      b.steadyDb, b.backgroundDb, b.rangeDb, flags.c_str());
        out += line;
    }
    out += "levels in " + result.levelUnit + (result.grade.empty() ? "" : "; grade " + result.grade) + "\n";
    return out;
}

} // namespace reverb
