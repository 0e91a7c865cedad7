#include "insulation/Insulation.h"

#include "platform/i18n/Translate.h"
#include "platform/sys/Sys.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cwchar>

namespace insulation {

namespace {

// The band ranges, as reverb's exponents: 100-3150 Hz and 50-5000 Hz in third-octaves; the
// octaves that hold them, 125-2000 Hz and 63-4000 Hz.
constexpr int kThirdNarrow[2] = {-10, 5}, kThirdWide[2] = {-13, 7};
constexpr int kOctaveNarrow[2] = {-3, 1}, kOctaveWide[2] = {-4, 2};
// The bands of the low-frequency procedure: the 50, 63 and 80 Hz third-octaves, the 63 Hz octave.
constexpr int kLowThirdFirst = -13, kLowThirdLast = -11, kLowOctave = -4;

bool IsLowFrequencyBand(int fraction, int exponent)
{
    return fraction == 1 ? exponent == kLowOctave : exponent >= kLowThirdFirst && exponent <= kLowThirdLast;
}

double Power(double db) { return std::pow(10.0, db / 10.0); }
double Db(double power) { return 10.0 * std::log10(power); }

std::string Number(double v, int decimals)
{
    if (!std::isfinite(v)) return "null";
    char text[40];
    std::snprintf(text, sizeof text, "%.*f", decimals, v);
    return text;
}
std::string Number(const std::optional<double>& v, int decimals) { return v ? Number(*v, decimals) : "null"; }
std::string HzText(double hz) { return Number(hz, hz == std::floor(hz) ? 0 : 1); }

std::string JsonString(const std::string& s)
{
    std::string out = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') out += '\\';
        if (c < 0x20) {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\u%04x", c);
            out += esc;
            continue;
        }
        out += static_cast<char>(c);
    }
    return out + "\"";
}

std::wstring Filled(const wchar_t* original, const std::string& detail)
{
    const std::wstring format = i18n::Tr(original);
    wchar_t text[1024];
    std::swprintf(text, sizeof text / sizeof text[0], format.c_str(), sys::Utf8ToWide(detail).c_str());
    return text;
}

std::string BandName(int fraction, double nominalHz)
{
    return HzText(nominalHz) + (fraction == 1 ? " Hz octave" : " Hz");
}

// The receiving room's T2 in a band of the corner procedure: the 63 Hz octave's. A result of
// third-octaves alone has no octave; its three thirds' mean stands for it, and says so.
struct LowT2 {
    double seconds;
    std::string source;
    T2Origin origin;
};
std::optional<LowT2> LowFrequencyT2(const T2Table& table)
{
    if (const T2Band* octave = table.Find(1, 63)) return LowT2{octave->seconds, octave->source, T2Origin::Octave63};
    const T2Band *a = table.Find(3, 50), *b = table.Find(3, 63), *c = table.Find(3, 80);
    if (!a || !b || !c) return std::nullopt;
    return LowT2{(a->seconds + b->seconds + c->seconds) / 3.0, b->source, T2Origin::MeanOfThirds};
}

// The bands a result is in: those of options, else the default range (the wide one where the
// receiving room is 25 m3 or more or its corners were recorded).
level::Options LevelOptions(const Input& input, const Options& options)
{
    const int fraction = options.fraction == 1 ? 1 : 3;
    const bool small = options.volumeM3 && *options.volumeM3 < kSmallRoomM3;
    const bool wide = (options.volumeM3 && !small) || !input.receiveCorners.empty();
    const int* range = fraction == 1 ? (wide ? kOctaveWide : kOctaveNarrow) : (wide ? kThirdWide : kThirdNarrow);
    level::Options lo;
    lo.fraction = fraction;
    lo.first = options.first ? *options.first : range[0];
    lo.last = options.last ? *options.last : range[1];
    lo.calibration = options.calibration;
    return lo;
}

} // namespace

const T2Band* T2Table::Find(int fraction, double nominalHz) const
{
    for (const T2Band& b : bands)
        if (b.fraction == fraction && std::fabs(b.nominalHz - nominalHz) < 0.05) return &b;
    return nullptr;
}

T2Table T2FromReverb(const reverb::Result& result)
{
    T2Table table;
    for (const reverb::BandResult& b : result.bands) {
        const std::optional<double>& t = b.t20Seconds ? b.t20Seconds : b.t30Seconds;
        if (!t) continue;
        table.bands.push_back({b.fraction, level::NominalHz(b.fraction, b.exponent), *t, b.t20Seconds ? "T20" : "T30"});
    }
    return table;
}

const char* CorrectionName(Correction c)
{
    switch (c) {
    case Correction::None: return "none";
    case Correction::Corrected: return "corrected";
    case Correction::Limit: return "limit";
    }
    return "none";
}

Corrected CorrectForBackground(double levelDb, double backgroundDb)
{
    const double margin = levelDb - backgroundDb;
    if (margin >= kNoCorrectionDb) return {levelDb, Correction::None};
    if (margin > kLimitDb) return {Db(Power(levelDb) - Power(backgroundDb)), Correction::Corrected};
    return {levelDb - kLimitCorrectionDb, Correction::Limit};
}

std::string T2SourceText(const Band& band)
{
    switch (band.t2Origin) {
    case T2Origin::Band: return band.t2Source;
    case T2Origin::Octave63: return "63 Hz octave (" + band.t2Source + ")";
    case T2Origin::MeanOfThirds: return "63 Hz octave as the mean of the 50-80 Hz thirds (" + band.t2Source + ")";
    }
    return band.t2Source;
}

double LowFrequencyLevel(double defaultDb, double highestCornerDb)
{
    return Db((Power(highestCornerDb) + 2.0 * Power(defaultDb)) / 3.0);
}

bool NeedsCorners(const Options& options)
{
    if (!options.volumeM3 || !(*options.volumeM3 < kSmallRoomM3) || !options.first) return false;
    const int fraction = options.fraction == 1 ? 1 : 3;
    const int first = *options.first;
    const int last = options.last ? *options.last : (fraction == 1 ? kOctaveNarrow[1] : kThirdNarrow[1]);
    for (int e = first; e <= last; ++e)
        if (IsLowFrequencyBand(fraction, e)) return true;
    return false;
}

Outcome Analyze(const Input& input, const Options& options)
{
    Outcome out;
    auto fail = [&](Error e, std::string detail = {}) {
        out.error = e;
        out.detail = std::move(detail);
        return out;
    };
    const bool airborne = options.kind == Kind::Airborne;
    if (input.receive.empty()) return fail(Error::NoReceive);
    if (airborne && input.source.empty()) return fail(Error::NoSource);
    if (!airborne && (!input.source.empty() || !input.sourceCorners.empty())) return fail(Error::SourceInImpact);
    if (input.background.empty()) return fail(Error::NoBackground);
    if (options.volumeM3 && !(std::isfinite(*options.volumeM3) && *options.volumeM3 > 0)) return fail(Error::BadVolume);
    if (options.areaM2 && (!options.volumeM3 || !(std::isfinite(*options.areaM2) && *options.areaM2 > 0)))
        return fail(Error::BadArea);
    for (const T2Band& b : input.t2.bands)
        if (!(std::isfinite(b.seconds) && b.seconds > 0)) return fail(Error::BadT2, BandName(b.fraction, b.nominalHz));

    const int fraction = options.fraction == 1 ? 1 : 3;
    const bool small = options.volumeM3 && *options.volumeM3 < kSmallRoomM3;
    const level::Options lo = LevelOptions(input, options);

    Result r;
    r.kind = options.kind;
    r.fraction = fraction;
    r.volumeM3 = options.volumeM3;
    r.areaM2 = options.areaM2;
    const struct {
        const std::vector<reverb::Recording>& recordings;
        level::Result& into;
    } rooms[] = {{input.source, r.source}, {input.receive, r.receive}, {input.background, r.background},
                 {input.sourceCorners, r.sourceCorners}, {input.receiveCorners, r.receiveCorners}};
    for (const auto& room : rooms) {
        if (room.recordings.empty()) continue;
        const level::Outcome got = level::Analyze(room.recordings, lo);
        if (!got.result) return fail(Error::Level, sys::WideToUtf8(level::ErrorText(*got.error, got.detail)));
        room.into = *got.result;
    }
    r.spl = r.receive.spl;

    // Highest corner level of each band.
    auto highest = [](const level::Result& corners, std::size_t b) {
        double top = -HUGE_VAL;
        for (const level::Position& p : corners.positions) top = std::max(top, p.leqDb[b]);
        return top;
    };
    const bool receiveCorners = !r.receiveCorners.positions.empty(), sourceCorners = !r.sourceCorners.positions.empty();
    const std::optional<LowT2> lowT2 = receiveCorners ? LowFrequencyT2(input.t2) : std::nullopt;
    for (std::size_t i = 0; i < r.receive.bands.size(); ++i) {
        const level::Band& lb = r.receive.bands[i];
        Band b;
        b.exponent = lb.exponent;
        b.nominalHz = lb.nominalHz;
        b.centreHz = lb.centreHz;
        b.label = lb.label;
        const bool low = IsLowFrequencyBand(fraction, lb.exponent);
        if (low && small && !receiveCorners) return fail(Error::NeedCorners, BandName(fraction, b.nominalHz));
        b.lowFrequency = low && (receiveCorners || (airborne && sourceCorners));

        b.backgroundDb = r.background.bands[i].leqDb;
        const Corrected main = CorrectForBackground(lb.leqDb, b.backgroundDb);
        b.l2Db = lb.leqDb;
        b.l2CorrectedDb = main.db;
        b.correction = main.correction;
        if (low && receiveCorners) {
            const double corner = highest(r.receiveCorners, i);
            const Corrected c = CorrectForBackground(corner, b.backgroundDb);
            b.l2Db = LowFrequencyLevel(lb.leqDb, corner);
            b.l2CorrectedDb = LowFrequencyLevel(main.db, c.db);
            // The band is as good as the worse of its two readings (None < Corrected < Limit).
            b.correction = std::max(main.correction, c.correction);
        }
        if (airborne) {
            b.l1Db = r.source.bands[i].leqDb;
            if (low && sourceCorners) b.l1Db = LowFrequencyLevel(b.l1Db, highest(r.sourceCorners, i));
        }

        if (low && receiveCorners && fraction == 3) {
            if (!lowT2) return fail(Error::MissingT2, "63 Hz octave");
            b.t2Seconds = lowT2->seconds;
            b.t2Source = lowT2->source;
            b.t2Origin = lowT2->origin;
        } else {
            const T2Band* t = input.t2.Find(fraction, b.nominalHz);
            if (!t) return fail(Error::MissingT2, BandName(fraction, b.nominalHz));
            b.t2Seconds = t->seconds;
            b.t2Source = t->source;
        }
        const double standardize = 10.0 * std::log10(b.t2Seconds / kReferenceSeconds);
        std::optional<double> absorption;
        if (options.volumeM3) absorption = kSabine * *options.volumeM3 / b.t2Seconds;
        if (airborne) {
            b.dDb = b.l1Db - b.l2CorrectedDb;
            b.dntDb = b.dDb + standardize;
            if (absorption) b.dnDb = b.dDb - 10.0 * std::log10(*absorption / kReferenceAreaM2);
            if (absorption && options.areaM2) b.rPrimeDb = b.dDb + 10.0 * std::log10(*options.areaM2 / *absorption);
        } else {
            b.lPrimeNtDb = b.l2CorrectedDb - standardize;
            if (absorption) b.lPrimeNDb = b.l2CorrectedDb + 10.0 * std::log10(*absorption / kReferenceAreaM2);
        }
        r.bands.push_back(std::move(b));
    }

    // The ratings, from the bands the rating accepts; none where a rated band is not measured.
    auto rate = [&](auto pick) -> std::optional<Rated> {
        const rating::Kind kind = airborne ? rating::Kind::Airborne : rating::Kind::Impact;
        const std::vector<double>& accepted = rating::AcceptedBands(fraction);
        std::vector<rating::BandValue> values;
        for (const Band& b : r.bands) {
            const std::optional<double> v = pick(b);
            if (!v) return std::nullopt;
            if (std::find(accepted.begin(), accepted.end(), b.nominalHz) != accepted.end()) values.push_back({b.nominalHz, *v});
        }
        const rating::Outcome o = rating::Rate(kind, fraction, values);
        if (!o.result) return std::nullopt;
        Rated rated{*o.result, false};
        for (const rating::CurvePoint& p : o.result->curve)
            for (const Band& b : r.bands)
                if (b.nominalHz == p.nominalHz && b.correction == Correction::Limit) rated.limit = true;
        return rated;
    };
    if (airborne) {
        r.dnt = rate([](const Band& b) { return std::optional<double>(b.dntDb); });
        r.dn = rate([](const Band& b) { return b.dnDb; });
        r.rPrime = rate([](const Band& b) { return b.rPrimeDb; });
    } else {
        r.dnt = rate([](const Band& b) { return std::optional<double>(b.lPrimeNtDb); });
        r.dn = rate([](const Band& b) { return b.lPrimeNDb; });
    }
    out.result = std::move(r);
    return out;
}

std::wstring ErrorText(Error error, const std::string& detail)
{
    switch (error) {
    case Error::NoReceive: return i18n::Tr(L"受音室の録音 (--receive) を一つ以上指定してください");
    case Error::NoSource: return i18n::Tr(L"音源室の録音 (--source) を一つ以上指定してください (床衝撃音なら --impact)");
    case Error::SourceInImpact: return i18n::Tr(L"床衝撃音 (--impact) には音源室の録音を指定しません");
    case Error::NoBackground: return i18n::Tr(L"受音室の暗騒音の録音 (--background) を一つ以上指定してください");
    case Error::BadVolume: return i18n::Tr(L"受音室の容積 (--volume) は正の数 (m3) です");
    case Error::BadArea: return i18n::Tr(L"界壁の面積 (--area) は正の数 (m2) で、受音室の容積 (--volume) と共に指定します");
    case Error::BadT2: return Filled(L"%ls の残響時間 T2 は正の数 (秒) です", detail);
    case Error::MissingT2: return Filled(L"%ls の残響時間 T2 がありません (--t2)", detail);
    case Error::NeedCorners:
        return Filled(L"受音室は 25 m3 未満です: %ls には隅の録音 (--receive-corner) が要ります", detail);
    case Error::Level: return sys::Utf8ToWide(detail);
    }
    return {};
}

std::string MainQuantity(Kind kind) { return kind == Kind::Airborne ? "DnT" : "L'nT"; }

std::string RatingLine(const Rated& rated, const std::string& quantity)
{
    std::string line = rating::RatingText(rated.result, quantity);
    if (!rated.limit) return line;
    // A limit band makes the rating a bound: the true insulation is at least this good, the true
    // impact level at most this high.
    const std::size_t equals = line.find(" = ");
    if (equals != std::string::npos)
        line.replace(equals, 3, rated.result.kind == rating::Kind::Airborne ? " >= " : " <= ");
    return line;
}

std::vector<double> LimitBandsRated(const Result& result, const Rated& rated)
{
    std::vector<double> hz;
    for (const rating::CurvePoint& p : rated.result.curve)
        for (const Band& b : result.bands)
            if (b.nominalHz == p.nominalHz && b.correction == Correction::Limit) hz.push_back(p.nominalHz);
    return hz;
}

namespace {

struct Rating {
    const char* key;
    const std::optional<Rated>& rated;
    std::string quantity;
};
std::vector<Rating> Ratings(const Result& r)
{
    if (r.kind == Kind::Airborne)
        return {{"dnt", r.dnt, "DnT"}, {"dn", r.dn, "Dn"}, {"r_prime", r.rPrime, "R'"}};
    return {{"l_prime_nt", r.dnt, "L'nT"}, {"l_prime_n", r.dn, "L'n"}};
}

// The marks of the table: a corrected receiving level "*", a limit band's values as bounds.
std::string Marked(double v, const Band& b, bool airborne)
{
    const std::string text = Number(v, 1);
    return b.correction == Correction::Limit ? (airborne ? ">" : "<") + text : text;
}

} // namespace

std::string FormatTable(const Result& r)
{
    const bool airborne = r.kind == Kind::Airborne;
    const char* unit = r.spl ? "dB SPL" : "dBFS";
    std::string t = std::string("levels in ") + unit + "; * corrected for the background, " +
                    (airborne ? "> limit of measurement (a lower bound)" : "< limit of measurement (an upper bound)") +
                    "; ~ corner procedure\n";
    char line[256];
    if (airborne)
        std::snprintf(line, sizeof line, "%7s %7s %7s %7s %8s %6s %7s %7s %7s %7s\n", "band", "L1", "L2", "B", "L2c", "T2",
                      "D", "DnT", "Dn", "R'");
    else
        std::snprintf(line, sizeof line, "%7s %7s %7s %8s %6s %7s %7s\n", "band", "Li", "B", "Lic", "T2", "L'nT", "L'n");
    t += line;
    for (const Band& b : r.bands) {
        const std::string band = b.label + (b.lowFrequency ? "~" : "");
        const std::string corrected =
            Number(b.l2CorrectedDb, 1) + (b.correction == Correction::Corrected ? "*" : b.correction == Correction::Limit ? (airborne ? ">" : "<") : " ");
        if (airborne)
            std::snprintf(line, sizeof line, "%7s %7s %7s %7s %8s %6s %7s %7s %7s %7s\n", band.c_str(), Number(b.l1Db, 1).c_str(),
                          Number(b.l2Db, 1).c_str(), Number(b.backgroundDb, 1).c_str(), corrected.c_str(),
                          Number(b.t2Seconds, 2).c_str(), Marked(b.dDb, b, true).c_str(),
                          Marked(b.dntDb, b, true).c_str(), b.dnDb ? Marked(*b.dnDb, b, true).c_str() : "-",
                          b.rPrimeDb ? Marked(*b.rPrimeDb, b, true).c_str() : "-");
        else
            std::snprintf(line, sizeof line, "%7s %7s %7s %8s %6s %7s %7s\n", band.c_str(), Number(b.l2Db, 1).c_str(),
                          Number(b.backgroundDb, 1).c_str(), corrected.c_str(), Number(b.t2Seconds, 2).c_str(),
                          Marked(b.lPrimeNtDb, b, false).c_str(),
                          b.lPrimeNDb ? Marked(*b.lPrimeNDb, b, false).c_str() : "-");
        t += line;
    }
    for (const std::string& rating : RatingLines(r)) t += rating + "\n";
    return t;
}

std::vector<std::string> RatingLines(const Result& r)
{
    std::vector<std::string> lines;
    for (const Rating& g : Ratings(r))
        if (g.rated) lines.push_back(RatingLine(*g.rated, g.quantity) + (g.rated->limit ? "  (a rated band is a limit of measurement)" : ""));
    return lines;
}

std::string FormatCsv(const Result& r)
{
    const bool airborne = r.kind == Kind::Airborne;
    std::string c = airborne ? "nominal_hz,centre_hz,l1_db,l2_db,background_db,correction,l2_corrected_db,t2_s,d_db,dnt_db,dn_db,r_prime_db,low_frequency\n"
                             : "nominal_hz,centre_hz,li_db,background_db,correction,li_corrected_db,t2_s,l_prime_nt_db,l_prime_n_db,low_frequency\n";
    auto field = [](const std::optional<double>& v, int decimals) { return v ? Number(*v, decimals) : std::string(); };
    for (const Band& b : r.bands) {
        c += HzText(b.nominalHz) + "," + Number(b.centreHz, 2) + ",";
        if (airborne) c += Number(b.l1Db, 2) + ",";
        c += Number(b.l2Db, 2) + "," + Number(b.backgroundDb, 2) + "," + CorrectionName(b.correction) + "," +
             Number(b.l2CorrectedDb, 2) + "," + Number(b.t2Seconds, 3) + ",";
        if (airborne)
            c += Number(b.dDb, 2) + "," + Number(b.dntDb, 2) + "," + field(b.dnDb, 2) + "," + field(b.rPrimeDb, 2);
        else
            c += Number(b.lPrimeNtDb, 2) + "," + field(b.lPrimeNDb, 2);
        c += std::string(",") + (b.lowFrequency ? "yes" : "no") + "\n";
    }
    return c;
}

std::string FormatJson(const Result& r)
{
    const bool airborne = r.kind == Kind::Airborne;
    std::string j = "{\n";
    j += std::string("  \"standard\": \"") + (airborne ? "ISO 16283-1" : "ISO 16283-2") + "\",\n";
    j += std::string("  \"kind\": \"") + (airborne ? "airborne" : "impact") + "\",\n";
    j += std::string("  \"level_unit\": \"") + (r.spl ? "dB SPL" : "dBFS") + "\",\n";
    j += "  \"fraction\": " + std::to_string(r.fraction) + ",\n";
    j += "  \"volume_m3\": " + Number(r.volumeM3, 2) + ",\n";
    j += "  \"area_m2\": " + Number(r.areaM2, 2) + ",\n";
    j += "  \"bands\": [\n";
    for (std::size_t i = 0; i < r.bands.size(); ++i) {
        const Band& b = r.bands[i];
        j += "    {\"nominal_hz\": " + HzText(b.nominalHz) + ", \"centre_hz\": " + Number(b.centreHz, 3) +
             ", \"label\": " + JsonString(b.label) + ", ";
        if (airborne) {
            j += "\"l1_db\": " + Number(b.l1Db, 2) + ", \"l2_db\": " + Number(b.l2Db, 2) +
                 ", \"background_db\": " + Number(b.backgroundDb, 2) + ", \"correction\": \"" + CorrectionName(b.correction) +
                 "\", \"l2_corrected_db\": " + Number(b.l2CorrectedDb, 2) + ", \"t2_s\": " + Number(b.t2Seconds, 3) +
                 ", \"t2_source\": " + JsonString(T2SourceText(b)) + ", \"d_db\": " + Number(b.dDb, 2) +
                 ", \"dnt_db\": " + Number(b.dntDb, 2) + ", \"dn_db\": " + Number(b.dnDb, 2) +
                 ", \"r_prime_db\": " + Number(b.rPrimeDb, 2);
        } else {
            j += "\"li_db\": " + Number(b.l2Db, 2) + ", \"background_db\": " + Number(b.backgroundDb, 2) +
                 ", \"correction\": \"" + CorrectionName(b.correction) + "\", \"li_corrected_db\": " + Number(b.l2CorrectedDb, 2) +
                 ", \"t2_s\": " + Number(b.t2Seconds, 3) + ", \"t2_source\": " + JsonString(T2SourceText(b)) +
                 ", \"l_prime_nt_db\": " + Number(b.lPrimeNtDb, 2) + ", \"l_prime_n_db\": " + Number(b.lPrimeNDb, 2);
        }
        j += std::string(", \"low_frequency\": ") + (b.lowFrequency ? "true" : "false") + "}" +
             (i + 1 < r.bands.size() ? "," : "") + "\n";
    }
    j += "  ],\n  \"ratings\": {";
    const std::vector<Rating> ratings = Ratings(r);
    for (std::size_t i = 0; i < ratings.size(); ++i) {
        j += std::string(i ? ",\n    " : "\n    ") + "\"" + ratings[i].key + "\": ";
        if (!ratings[i].rated) {
            j += "null";
            continue;
        }
        std::string rated = rating::FormatJson(ratings[i].rated->result);
        while (!rated.empty() && rated.back() == '\n') rated.pop_back();
        j += rated;
    }
    j += "\n  },\n  \"rating_lines\": {";
    for (std::size_t i = 0; i < ratings.size(); ++i) {
        j += std::string(i ? ",\n    " : "\n    ") + "\"" + ratings[i].key + "\": ";
        j += ratings[i].rated ? JsonString(RatingLine(*ratings[i].rated, ratings[i].quantity)) : "null";
    }
    j += "\n  },\n  \"rating_limits\": {";
    for (std::size_t i = 0; i < ratings.size(); ++i) {
        j += std::string(i ? ", " : "") + "\"" + ratings[i].key + "\": ";
        j += ratings[i].rated ? (ratings[i].rated->limit ? "true" : "false") : "null";
    }
    j += "},\n  \"positions\": {";
    const struct {
        const char* key;
        const level::Result& room;
    } rooms[] = {{"source", r.source}, {"receive", r.receive}, {"background", r.background},
                 {"source_corners", r.sourceCorners}, {"receive_corners", r.receiveCorners}};
    bool first = true;
    for (const auto& room : rooms) {
        if (room.room.positions.empty()) continue;
        std::string levels = level::FormatJson(room.room);
        while (!levels.empty() && levels.back() == '\n') levels.pop_back();
        j += std::string(first ? "\n    " : ",\n    ") + "\"" + room.key + "\": " + levels;
        first = false;
    }
    j += "\n  }";
    if (r.shaping) {
        std::string shaping = FormatShapingJson(*r.shaping);
        while (!shaping.empty() && shaping.back() == '\n') shaping.pop_back();
        j += ",\n  \"source_shaping\": " + shaping;
    }
    j += "\n}\n";
    return j;
}

// ---- the source noise shaped from a first pass -------------------------------------------------

std::optional<std::vector<double>> ShapingGains(int fraction, const std::vector<double>& l1Db,
                                                const std::vector<double>& l2Db,
                                                const std::vector<double>& backgroundDb, double marginDb)
{
    const std::size_t n = l1Db.size();
    if (n == 0 || l2Db.size() != n || backgroundDb.size() != n || !std::isfinite(marginDb)) return std::nullopt;
    for (std::size_t i = 0; i < n; ++i)
        if (!std::isfinite(l1Db[i]) || !std::isfinite(l2Db[i]) || !std::isfinite(backgroundDb[i])) return std::nullopt;
    // The spectrum the rule is held on: the thirds themselves, or for octaves a third of their
    // levels (the source's own step between the thirds at an octave edge).
    const double scale = fraction == 1 ? 1.0 / 3.0 : 1.0;
    const double step = kNeighbourThirdsDb - kShapingStepDb;
    std::vector<double> shaped(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double lift = std::clamp(backgroundDb[i] + marginDb - l2Db[i], 0.0, kShapingRangeDb);
        shaped[i] = scale * l1Db[i] + lift;
    }
    // The least raise that holds every neighbour within the step: upwards, then downwards.
    for (std::size_t i = 1; i < n; ++i) shaped[i] = std::max(shaped[i], shaped[i - 1] - step);
    for (std::size_t i = n - 1; i-- > 0;) shaped[i] = std::max(shaped[i], shaped[i + 1] - step);
    std::vector<double> gains(n);
    for (std::size_t i = 0; i < n; ++i) gains[i] = shaped[i] - scale * l1Db[i];
    const double top = *std::max_element(gains.begin(), gains.end());
    for (double& g : gains) {
        g = std::max(g - top, -kShapingRangeDb);
        g = std::round(g / kShapingStepDb) * kShapingStepDb;
        if (g == 0.0) g = 0.0; // no "-0.0" in the texts
    }
    return gains;
}

double ShapedStepDb(int fraction, const std::vector<double>& l1Db, const std::vector<double>& gainsDb)
{
    const double scale = fraction == 1 ? 1.0 / 3.0 : 1.0;
    double largest = 0;
    for (std::size_t i = 1; i < l1Db.size() && i < gainsDb.size(); ++i)
        largest = std::max(largest, std::fabs(scale * (l1Db[i] - l1Db[i - 1]) + gainsDb[i] - gainsDb[i - 1]));
    return largest;
}

std::vector<double> SourceShaping::Gains() const
{
    std::vector<double> gains;
    for (const ShapingBand& b : bands) gains.push_back(b.gainDb);
    return gains;
}

ShapingOutcome ShapeSource(const Input& firstPass, const Options& options)
{
    ShapingOutcome out;
    auto fail = [&](Error e, std::string detail = {}) {
        out.error = e;
        out.detail = std::move(detail);
        return out;
    };
    if (firstPass.receive.empty()) return fail(Error::NoReceive);
    if (firstPass.source.empty()) return fail(Error::NoSource);
    if (firstPass.background.empty()) return fail(Error::NoBackground);
    const level::Options lo = LevelOptions(firstPass, options);
    level::Result rooms[3];
    const std::vector<reverb::Recording>* recordings[3] = {&firstPass.source, &firstPass.receive, &firstPass.background};
    for (int r = 0; r < 3; ++r) {
        const level::Outcome got = level::Analyze(*recordings[r], lo);
        if (!got.result) return fail(Error::Level, sys::WideToUtf8(level::ErrorText(*got.error, got.detail)));
        rooms[r] = *got.result;
    }
    std::vector<double> l1, l2, b;
    for (std::size_t i = 0; i < rooms[1].bands.size(); ++i) {
        l1.push_back(rooms[0].bands[i].leqDb);
        l2.push_back(rooms[1].bands[i].leqDb);
        b.push_back(rooms[2].bands[i].leqDb);
    }
    const std::optional<std::vector<double>> gains = ShapingGains(lo.fraction, l1, l2, b);
    if (!gains) return fail(Error::Level, "the first pass gave a band level that is not a number");
    SourceShaping shaping;
    shaping.fraction = lo.fraction;
    for (std::size_t i = 0; i < gains->size(); ++i) {
        const level::Band& band = rooms[1].bands[i];
        shaping.bands.push_back({band.exponent, band.nominalHz, band.label, l1[i], l2[i], b[i], (*gains)[i]});
    }
    out.shaping = std::move(shaping);
    return out;
}

std::string FormatShapingTable(const SourceShaping& shaping)
{
    std::string t;
    char line[160];
    std::snprintf(line, sizeof line, "%7s %7s %7s %7s %7s\n", "band", "L1", "L2", "B", "gain");
    t += line;
    for (const ShapingBand& b : shaping.bands) {
        std::snprintf(line, sizeof line, "%7s %7s %7s %7s %7s\n", b.label.c_str(), Number(b.l1Db, 1).c_str(),
                      Number(b.l2Db, 1).c_str(), Number(b.backgroundDb, 1).c_str(), Number(b.gainDb, 1).c_str());
        t += line;
    }
    return t;
}

std::string FormatShapingJson(const SourceShaping& shaping)
{
    std::string j = "{\"fraction\": " + std::to_string(shaping.fraction) + ", \"bands\": [";
    for (std::size_t i = 0; i < shaping.bands.size(); ++i) {
        const ShapingBand& b = shaping.bands[i];
        j += std::string(i ? ",\n    " : "\n    ") + "{\"nominal_hz\": " + HzText(b.nominalHz) +
             ", \"label\": " + JsonString(b.label) + ", \"l1_db\": " + Number(b.l1Db, 2) +
             ", \"l2_db\": " + Number(b.l2Db, 2) + ", \"background_db\": " + Number(b.backgroundDb, 2) +
             ", \"gain_db\": " + Number(b.gainDb, 1) + "}";
    }
    return j + "\n  ]}\n";
}

std::vector<std::string> WeakBands(const Input& input, const Options& o)
{
    level::Options options;
    options.fraction = o.fraction;
    options.first = o.first;
    options.last = o.last;
    const level::Outcome receive = level::Analyze(input.receive, options);
    const level::Outcome background = level::Analyze(input.background, options);
    std::vector<std::string> weak;
    if (!receive.result || !background.result) return weak;
    for (std::size_t i = 0; i < receive.result->bands.size() && i < background.result->bands.size(); ++i) {
        const level::Band& b = receive.result->bands[i];
        if (CorrectForBackground(b.leqDb, background.result->bands[i].leqDb).correction == Correction::Limit)
            weak.push_back(b.label);
    }
    if (2 * weak.size() <= receive.result->bands.size()) weak.clear();
    return weak;
}

} // namespace insulation
