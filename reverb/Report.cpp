#include "bands/Bands.h"
#include "reverb/Reverb.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <variant>

namespace reverb {
namespace {

// Seconds to the millisecond, dB to the hundredth, percent to the tenth; enough for any reader
// and stable across machines.
std::string Number(double v, int decimals)
{
    if (!std::isfinite(v)) return {};
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, v);
    return text;
}

std::string Value(const std::optional<double>& v, int decimals)
{
    return v ? Number(*v, decimals) : std::string();
}

struct Column {
    const char* key;   // JSON key and CSV head
    const char* head;  // table head
    int width;
    std::string (*text)(const BandResult&);
};

const Column kColumns[] = {
    {"centre_hz", "Hz", 8, [](const BandResult& b) { return Number(b.centreHz, 1); }},
    {"fraction", "1/n", 3, [](const BandResult& b) { return std::to_string(b.fraction); }},
    {"edt_s", "EDT", 6, [](const BandResult& b) { return Value(b.edtSeconds, 3); }},
    {"t20_s", "T20", 6, [](const BandResult& b) { return Value(b.t20Seconds, 3); }},
    {"t30_s", "T30", 6, [](const BandResult& b) { return Value(b.t30Seconds, 3); }},
    {"sigma_t20_s", "sT20", 6, [](const BandResult& b) { return Value(b.sigmaT20Seconds, 3); }},
    {"sigma_t30_s", "sT30", 6, [](const BandResult& b) { return Value(b.sigmaT30Seconds, 3); }},
    {"xi_t20_permille", "xi20", 5, [](const BandResult& b) { return Value(b.xiT20PerMille, 1); }},
    {"xi_t30_permille", "xi30", 5, [](const BandResult& b) { return Value(b.xiT30PerMille, 1); }},
    {"steady_db", "steady", 7, [](const BandResult& b) { return Number(b.steadyDb, 2); }},
    {"background_db", "bg", 7, [](const BandResult& b) { return Number(b.backgroundDb, 2); }},
    {"range_db", "range", 6, [](const BandResult& b) { return Number(b.rangeDb, 2); }},
    {"curvature_pct", "C%", 6, [](const BandResult& b) { return Value(b.curvaturePercent, 1); }},
    {"decays", "n", 3, [](const BandResult& b) { return std::to_string(b.decays); }},
    {"positions", "N", 3, [](const BandResult& b) { return std::to_string(b.positions); }},
};

std::string JoinedFlags(const BandResult& b, const char* separator)
{
    std::string out;
    for (const std::string& name : FlagNames(b.flags)) out += (out.empty() ? "" : separator) + name;
    return out;
}

// A band's JSON object without its closing brace, so that a position's band can add its own keys.
std::string BandJson(const BandResult& b)
{
    std::string out = "{";
    for (std::size_t c = 0; c < std::size(kColumns); ++c) {
        const std::string v = kColumns[c].text(b);
        out += (c ? ", \"" : "\"") + std::string(kColumns[c].key) + "\": " + (v.empty() ? "null" : v);
    }
    out += ", \"flags\": [";
    const std::vector<std::string> flags = FlagNames(b.flags);
    for (std::size_t f = 0; f < flags.size(); ++f) out += (f ? ", \"" : "\"") + flags[f] + "\"";
    out += "], \"band\": \"" + BandLabel(b.fraction, b.exponent) + "\"";
    return out;
}

// The measurement's set-up and the positions, and a JSON string (below).
std::string RecordJson(const Result& result);
std::string Quoted(const std::string& text);

} // namespace

std::string FormatTable(const Result& result)
{
    std::string out;
    char cell[64];
    std::snprintf(cell, sizeof cell, "%-6s", "band");
    out += cell;
    for (const Column& c : kColumns) {
        std::snprintf(cell, sizeof cell, " %*s", c.width, c.head);
        out += cell;
    }
    out += "  flags\n";
    for (const BandResult& b : result.bands) {
        std::snprintf(cell, sizeof cell, "%-6s", BandLabel(b.fraction, b.exponent).c_str());
        out += cell;
        for (const Column& c : kColumns) {
            std::string v = c.text(b);
            std::snprintf(cell, sizeof cell, " %*s", c.width, v.empty() ? "-" : v.c_str());
            out += cell;
        }
        out += "  " + JoinedFlags(b, ",") + "\n";
    }
    return out;
}

std::string FormatCsv(const Result& result)
{
    std::string out;
    for (const Column& c : kColumns) out += std::string(c.key) + ",";
    out += "flags,band,level_unit,grade\n";
    const std::string common = std::string(result.splLevels ? "dB SPL" : "dBFS") + "," +
                               (result.grade ? GradeName(*result.grade) : "") + "\n";
    for (const BandResult& b : result.bands) {
        for (const Column& c : kColumns) out += c.text(b) + ",";
        out += JoinedFlags(b, " ") + "," + BandLabel(b.fraction, b.exponent) + "," + common;
    }
    return out;
}

std::string FormatJson(const Result& result)
{
    std::string out = "{\n  \"bands\": [";
    for (std::size_t i = 0; i < result.bands.size(); ++i) {
        out += i ? ",\n    " : "\n    ";
        out += BandJson(result.bands[i]) + "}";
    }
    out += result.bands.empty() ? "],\n" : "\n  ],\n";
    out += "  \"grade\": " + (result.grade ? "\"" + std::string(GradeName(*result.grade)) + "\"" : std::string("null")) + ",\n";
    if (result.calibration) {
        char text[160];
        std::snprintf(text, sizeof text, "  \"calibration\": {\"dbfs_at_reference\": %.3f, \"reference_db_spl\": %.3f",
                      result.calibration->dbfsAtReference, result.calibration->referenceDbSpl);
        out += text;
        // When the calibrator was read, where it is known.
        if (!result.calibration->date.empty()) out += ", \"date\": " + Quoted(result.calibration->date);
        out += "},\n";
    }
    out += std::string("  \"level_unit\": \"") + (result.splLevels ? "dB SPL" : "dBFS") + "\"";
    out += RecordJson(result);
    out += "\n}\n";
    return out;
}

// ---- reader ------------------------------------------------------------------------------------

namespace {

// The JSON values the schema uses.
struct JsonValue;
using JsonObject = std::map<std::string, JsonValue, std::less<>>;
using JsonArray = std::vector<JsonValue>;
struct JsonValue {
    std::variant<std::nullptr_t, bool, double, std::string, std::shared_ptr<JsonArray>, std::shared_ptr<JsonObject>> v;
};

class JsonParser {
public:
    explicit JsonParser(std::string_view text) : m_text(text) {}

    std::optional<JsonValue> Document()
    {
        std::optional<JsonValue> v = Parse(0);
        Space();
        if (v && m_pos != m_text.size()) return Fail("text after the document");
        return v;
    }
    std::string error;

private:
    static constexpr int kMaxDepth = 32;   // the schema needs 4; a deeper text is refused

    std::optional<JsonValue> Fail(const char* why)
    {
        if (error.empty()) error = std::string(why) + " at offset " + std::to_string(m_pos);
        return std::nullopt;
    }
    void Space()
    {
        while (m_pos < m_text.size() && std::isspace(static_cast<unsigned char>(m_text[m_pos]))) ++m_pos;
    }
    bool Take(char c)
    {
        Space();
        if (m_pos < m_text.size() && m_text[m_pos] == c) {
            ++m_pos;
            return true;
        }
        return false;
    }
    bool Word(std::string_view w)
    {
        if (m_text.substr(m_pos, w.size()) != w) return false;
        m_pos += w.size();
        return true;
    }
    std::optional<std::string> String()
    {
        if (!Take('"')) return std::nullopt;
        std::string s;
        while (m_pos < m_text.size() && m_text[m_pos] != '"') {
            char c = m_text[m_pos++];
            if (c == '\\') {
                if (m_pos >= m_text.size()) return std::nullopt;
                const char e = m_text[m_pos++];
                switch (e) {
                case '"': case '\\': case '/': c = e; break;
                case 'n': c = '\n'; break;
                case 't': c = '\t'; break;
                case 'r': c = '\r'; break;
                case 'b': c = '\b'; break;
                case 'f': c = '\f'; break;
                default: return std::nullopt;   // \u never occurs in what we write
                }
            }
            s += c;
        }
        if (m_pos >= m_text.size()) return std::nullopt;
        ++m_pos;
        return s;
    }
    std::optional<JsonValue> Parse(int depth)
    {
        if (depth > kMaxDepth) return Fail("nesting too deep");
        Space();
        if (m_pos >= m_text.size()) return Fail("unexpected end");
        const char c = m_text[m_pos];
        if (c == '{') {
            ++m_pos;
            auto object = std::make_shared<JsonObject>();
            if (!Take('}')) {
                do {
                    std::optional<std::string> key = String();
                    if (!key) return Fail("a key expected");
                    if (!Take(':')) return Fail("':' expected");
                    std::optional<JsonValue> v = Parse(depth + 1);
                    if (!v) return std::nullopt;
                    (*object)[*key] = std::move(*v);
                } while (Take(','));
                if (!Take('}')) return Fail("'}' expected");
            }
            return JsonValue{object};
        }
        if (c == '[') {
            ++m_pos;
            auto array = std::make_shared<JsonArray>();
            if (!Take(']')) {
                do {
                    std::optional<JsonValue> v = Parse(depth + 1);
                    if (!v) return std::nullopt;
                    array->push_back(std::move(*v));
                } while (Take(','));
                if (!Take(']')) return Fail("']' expected");
            }
            return JsonValue{array};
        }
        if (c == '"') {
            std::optional<std::string> s = String();
            if (!s) return Fail("bad string");
            return JsonValue{*s};
        }
        if (Word("null")) return JsonValue{nullptr};
        if (Word("true")) return JsonValue{true};
        if (Word("false")) return JsonValue{false};
        double d = 0.0;
        const char* begin = m_text.data() + m_pos;
        const auto [end, ec] = std::from_chars(begin, m_text.data() + m_text.size(), d);
        if (ec != std::errc() || end == begin || !std::isfinite(d)) return Fail("bad value");
        m_pos += static_cast<std::size_t>(end - begin);
        return JsonValue{d};
    }

    std::string_view m_text;
    std::size_t m_pos = 0;
};

const JsonObject* AsObject(const JsonValue* v)
{
    const auto* p = v ? std::get_if<std::shared_ptr<JsonObject>>(&v->v) : nullptr;
    return p ? p->get() : nullptr;
}

const JsonArray* AsArray(const JsonValue* v)
{
    const auto* p = v ? std::get_if<std::shared_ptr<JsonArray>>(&v->v) : nullptr;
    return p ? p->get() : nullptr;
}

const JsonValue* Member(const JsonObject& o, std::string_view key)
{
    const auto it = o.find(key);
    return it == o.end() ? nullptr : &it->second;
}

} // namespace

// The combined bands, grade and level unit of a result's object; a position's object has the same.
static std::optional<Result> ResultOf(const JsonObject* root, std::string* error)
{
    const auto fail = [&](std::string why) -> std::optional<Result> {
        if (error) *error = std::move(why);
        return std::nullopt;
    };
    if (!root) return fail("the document is not an object");

    Result result;
    const JsonValue* unit = Member(*root, "level_unit");
    const std::string* unitText = unit ? std::get_if<std::string>(&unit->v) : nullptr;
    if (!unitText || (*unitText != "dBFS" && *unitText != "dB SPL")) return fail("level_unit is not \"dBFS\" or \"dB SPL\"");
    result.splLevels = *unitText == "dB SPL";
    if (const JsonValue* calibration = Member(*root, "calibration");
        calibration && !std::holds_alternative<std::nullptr_t>(calibration->v)) {
        const JsonObject* c = AsObject(calibration);
        const JsonValue* dbfs = c ? Member(*c, "dbfs_at_reference") : nullptr;
        const JsonValue* reference = c ? Member(*c, "reference_db_spl") : nullptr;
        const double* d = dbfs ? std::get_if<double>(&dbfs->v) : nullptr;
        const double* r = reference ? std::get_if<double>(&reference->v) : nullptr;
        if (!d || !r || !std::isfinite(*d) || !std::isfinite(*r)) return fail("calibration is not {dbfs_at_reference, reference_db_spl}");
        const JsonValue* date = c ? Member(*c, "date") : nullptr;
        const std::string* when = date ? std::get_if<std::string>(&date->v) : nullptr;
        result.calibration = Calibration{*d, *r, when ? *when : std::string()};
    }
    const JsonValue* grade = Member(*root, "grade");
    if (!grade) return fail("grade missing");
    if (const std::string* g = std::get_if<std::string>(&grade->v)) {
        result.grade = ParseGrade(*g);
        if (!result.grade) return fail("unknown grade \"" + *g + "\"");
    } else if (!std::holds_alternative<std::nullptr_t>(grade->v)) {
        return fail("grade is not a string or null");
    }

    const JsonArray* bands = AsArray(Member(*root, "bands"));
    if (!bands) return fail("bands is not an array");
    for (const JsonValue& item : *bands) {
        const JsonObject* o = AsObject(&item);
        if (!o) return fail("a band is not an object");
        BandResult b;
        std::string missing;
        const auto number = [&](const char* key) -> std::optional<double> {
            const JsonValue* v = Member(*o, key);
            if (v) {
                if (const double* d = std::get_if<double>(&v->v)) return *d;
                if (std::holds_alternative<std::nullptr_t>(v->v)) return std::nullopt;
            }
            if (missing.empty()) missing = key;
            return std::nullopt;
        };
        const auto required = [&](const char* key) {
            const std::optional<double> v = number(key);
            if (!v && missing.empty()) missing = key;
            return v.value_or(0.0);
        };
        b.centreHz = required("centre_hz");
        const double fraction = required("fraction");
        b.edtSeconds = number("edt_s");
        b.t20Seconds = number("t20_s");
        b.t30Seconds = number("t30_s");
        b.sigmaT20Seconds = number("sigma_t20_s");
        b.sigmaT30Seconds = number("sigma_t30_s");
        // Files written before xi was reported have no xi keys.
        const auto optionalNumber = [&](const char* key) -> std::optional<double> {
            return Member(*o, key) ? number(key) : std::nullopt;
        };
        b.xiT20PerMille = optionalNumber("xi_t20_permille");
        b.xiT30PerMille = optionalNumber("xi_t30_permille");
        b.steadyDb = number("steady_db").value_or(std::nan(""));
        b.backgroundDb = number("background_db").value_or(std::nan(""));
        b.rangeDb = number("range_db").value_or(std::nan(""));
        b.curvaturePercent = number("curvature_pct");
        const double decays = required("decays");
        const double positions = required("positions");
        if (!missing.empty()) return fail(std::string("a band's \"") + missing + "\" is missing or not a number");
        if (fraction != 1.0 && fraction != 3.0) return fail("a band's fraction is not 1 or 3");
        b.fraction = static_cast<int>(fraction);
        if (!(b.centreHz > 0.0)) return fail("a band's centre_hz is not positive");
        b.exponent = bands::Band::Nearest(b.fraction, b.centreHz).exponent;
        if (!(decays >= 0.0 && decays < 1e6 && positions >= 0.0 && positions < 1e6)) return fail("a band's decays or positions out of range");
        b.decays = static_cast<int>(decays);
        b.positions = static_cast<int>(positions);
        const JsonArray* flags = AsArray(Member(*o, "flags"));
        if (!flags) return fail("a band's flags is not an array");
        for (const JsonValue& f : *flags) {
            const std::string* name = std::get_if<std::string>(&f.v);
            bool known = false;
            for (unsigned bit = 1; name && bit <= kFlagDropout; bit <<= 1)
                if (FlagNames(bit).front() == *name) b.flags |= bit, known = true;
            if (name && *name == FlagNames(kFlagClipped).front()) b.flags |= kFlagClipped, known = true;
            if (!known) return fail("a band has an unknown flag");
        }
        result.bands.push_back(std::move(b));
    }
    return result;
}

// ---- the record: the set-up and the positions ------------------------------------------------

namespace {

// A JSON string: what the reader above takes back (no \u escapes: a control character other
// than the usual few, which no device name holds, becomes a space).
std::string Quoted(const std::string& text)
{
    std::string out = "\"";
    for (const char c : text) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\t': out += "\\t"; break;
        case '\r': out += "\\r"; break;
        default: out += static_cast<unsigned char>(c) < 0x20 ? ' ' : c;
        }
    }
    return out + "\"";
}

std::string OrNull(const std::optional<double>& v, int decimals)
{
    const std::string text = v ? Number(*v, decimals) : std::string();
    return text.empty() ? "null" : text;
}

std::string OrNull(const std::string& text)
{
    return text.empty() ? "null" : Quoted(text);
}

std::string FitJson(const std::optional<Fit>& fit)
{
    if (!fit) return "null";
    return "{\"seconds\": " + OrNull(fit->seconds, 4) + ", \"correlation\": " + OrNull(fit->correlation, 5) +
           ", \"slope_db_per_s\": " + OrNull(fit->slopeDbPerSecond, 3) + ", \"intercept_db\": " +
           OrNull(fit->interceptDb, 3) + ", \"from_s\": " + OrNull(fit->fromSeconds, 4) + ", \"to_s\": " +
           OrNull(fit->toSeconds, 4) + "}";
}

// The decay at most kStoredDecayPoints points long: each point the mean in dB of the samples of
// its span that are numbers (NaN when none is), enough for a picture and small enough for a file
// of many positions.
std::vector<float> Thinned(const std::vector<float>& levels, std::size_t every)
{
    std::vector<float> out;
    for (std::size_t i = 0; i < levels.size(); i += every) {
        double sum = 0.0;
        int n = 0;
        for (std::size_t j = i; j < std::min(levels.size(), i + every); ++j)
            if (std::isfinite(levels[j])) sum += levels[j], ++n;
        out.push_back(n ? static_cast<float>(sum / n) : std::nanf(""));
    }
    return out;
}

std::string LevelsJson(const std::vector<float>& levels)
{
    std::string out = "[";
    for (std::size_t i = 0; i < levels.size(); ++i) {
        const std::string v = Number(levels[i], 2);
        out += (i ? "," : "") + (v.empty() ? std::string("null") : v);
    }
    return out + "]";
}

std::string DecayJson(const DecayCurve& c)
{
    if (c.levelDb.size() < 2 || !(c.stepSeconds > 0.0)) return "null";
    const std::size_t every = (c.levelDb.size() + kStoredDecayPoints - 1) / kStoredDecayPoints;
    const double step = c.stepSeconds * static_cast<double>(every);
    // A point stands for the middle of its span.
    const double start = c.startSeconds + 0.5 * c.stepSeconds * static_cast<double>(every - 1);
    return "{\"step_s\": " + OrNull(step, 6) + ", \"start_s\": " + OrNull(start, 6) + ", \"background_db\": " +
           OrNull(c.backgroundDb, 2) + ", \"truncation_s\": " + OrNull(c.truncationSeconds, 4) +
           ", \"edt\": " + FitJson(c.edt) + ", \"t20\": " + FitJson(c.t20) + ", \"t30\": " + FitJson(c.t30) +
           ",\n          \"level_db\": " + LevelsJson(Thinned(c.levelDb, every)) +
           ",\n          \"compensated_db\": " + LevelsJson(Thinned(c.compensatedDb, every)) + "}";
}

std::string SetUpJson(const SetUp& u)
{
    std::string out = "{\"date\": " + OrNull(u.dateTime) + ", \"program\": " + OrNull(u.program) +
                      ", \"version\": " + OrNull(u.version) + ",\n    \"output_device\": " +
                      OrNull(u.outputDevice) + ", \"output_channels\": " + OrNull(u.outputChannels) +
                      ",\n    \"input_device\": " + OrNull(u.inputDevice) + ", \"input_channel\": " +
                      (u.inputChannel ? std::to_string(*u.inputChannel) : "null") +
                      ",\n    \"level_db\": " + OrNull(u.levelDb, 1) +
                      ", \"decays\": " + (u.decays ? std::to_string(*u.decays) : "null") +
                      ", \"on_s\": " + OrNull(u.onSeconds, 3) + ", \"off_s\": " + OrNull(u.offSeconds, 3);
    return out + "}";
}

std::string RecordJson(const Result& result)
{
    std::string out;
    if (result.setUp) out += ",\n  \"measurement\": " + SetUpJson(*result.setUp);
    if (result.positions.empty()) return out;
    out += ",\n  \"positions\": [";
    for (std::size_t p = 0; p < result.positions.size(); ++p) {
        const PositionResult& position = result.positions[p];
        out += (p ? ",\n    {" : "\n    {") + std::string("\"name\": ") + Quoted(position.name) + ", \"offs\": [";
        for (std::size_t i = 0; i < position.offs.size(); ++i) out += (i ? ", " : "") + Number(position.offs[i], 6);
        out += std::string("], \"grade\": null, \"level_unit\": \"") + (result.splLevels ? "dB SPL" : "dBFS") +
               "\",\n      \"bands\": [";
        for (std::size_t i = 0; i < position.bands.size(); ++i) {
            const BandResult& b = position.bands[i];
            out += (i ? ",\n        " : "\n        ") + BandJson(b) + ", \"on_s\": " + OrNull(b.onSeconds, 3) +
                   ", \"off_s\": " + OrNull(b.offSeconds, 3) + ",\n          \"decay\": " + DecayJson(b.curve) + "}";
        }
        out += position.bands.empty() ? "]}" : "\n      ]}";
    }
    return out + "\n  ]";
}

// The reading of the record: a key absent or null is not known; one of another type refuses the
// file (it is not ours).
struct RecordReader {
    std::string error;

    bool Fail(std::string why)
    {
        if (error.empty()) error = std::move(why);
        return false;
    }
    static bool IsNull(const JsonValue* v) { return !v || std::holds_alternative<std::nullptr_t>(v->v); }
    bool Number(const JsonObject& o, const char* key, std::optional<double>& out)
    {
        const JsonValue* v = Member(o, key);
        if (IsNull(v)) return true;
        const double* d = std::get_if<double>(&v->v);
        if (!d) return Fail(std::string("\"") + key + "\" is not a number");
        out = *d;
        return true;
    }
    bool Count(const JsonObject& o, const char* key, std::optional<int>& out, double max)
    {
        std::optional<double> d;
        if (!Number(o, key, d)) return false;
        if (d && !(*d >= 0.0 && *d <= max && *d == std::floor(*d))) return Fail(std::string("\"") + key + "\" out of range");
        if (d) out = static_cast<int>(*d);
        return true;
    }
    bool String(const JsonObject& o, const char* key, std::string& out)
    {
        const JsonValue* v = Member(o, key);
        if (IsNull(v)) return true;
        const std::string* s = std::get_if<std::string>(&v->v);
        if (!s) return Fail(std::string("\"") + key + "\" is not a string");
        out = *s;
        return true;
    }
    bool Levels(const JsonObject& o, const char* key, std::vector<float>& out)
    {
        const JsonArray* a = AsArray(Member(o, key));
        if (!a) return Fail(std::string("\"") + key + "\" is not an array");
        for (const JsonValue& v : *a) {
            const double* d = std::get_if<double>(&v.v);
            if (!d && !std::holds_alternative<std::nullptr_t>(v.v)) return Fail(std::string("\"") + key + "\" holds a non-number");
            out.push_back(d ? static_cast<float>(*d) : std::nanf(""));
        }
        return true;
    }
    bool ReadFit(const JsonObject& o, const char* key, std::optional<Fit>& out)
    {
        const JsonValue* v = Member(o, key);
        if (IsNull(v)) return true;
        const JsonObject* f = AsObject(v);
        if (!f) return Fail(std::string("the fit \"") + key + "\" is not an object");
        std::optional<double> seconds, r, slope, intercept, from, to;
        if (!Number(*f, "seconds", seconds) || !Number(*f, "correlation", r) || !Number(*f, "slope_db_per_s", slope) ||
            !Number(*f, "intercept_db", intercept) || !Number(*f, "from_s", from) || !Number(*f, "to_s", to))
            return false;
        if (!seconds || !slope || !intercept || !from || !to || !(*slope < 0.0)) return Fail(std::string("the fit \"") + key + "\" is incomplete");
        out = Fit{*seconds, r.value_or(0.0), *slope, *intercept, *from, *to};
        return true;
    }
    bool Decay(const JsonObject& band, DecayCurve& c)
    {
        const JsonValue* v = Member(band, "decay");
        if (IsNull(v)) return true;
        const JsonObject* o = AsObject(v);
        if (!o) return Fail("a decay is not an object");
        std::optional<double> step, start, background, truncation;
        if (!Number(*o, "step_s", step) || !Number(*o, "start_s", start) || !Number(*o, "background_db", background) ||
            !Number(*o, "truncation_s", truncation) || !Levels(*o, "level_db", c.levelDb) ||
            !Levels(*o, "compensated_db", c.compensatedDb) || !ReadFit(*o, "edt", c.edt) || !ReadFit(*o, "t20", c.t20) ||
            !ReadFit(*o, "t30", c.t30))
            return false;
        if (!step || !(*step > 0.0) || !start || c.levelDb.size() < 2 || c.compensatedDb.size() != c.levelDb.size())
            return Fail("a decay's step, start or levels are not usable");
        c.stepSeconds = *step;
        c.startSeconds = *start;
        c.backgroundDb = background.value_or(std::nan(""));
        c.truncationSeconds = truncation.value_or(0.0);
        return true;
    }
    bool ReadSetUp(const JsonObject& root, std::optional<SetUp>& out)
    {
        const JsonValue* v = Member(root, "measurement");
        if (IsNull(v)) return true;
        const JsonObject* o = AsObject(v);
        if (!o) return Fail("\"measurement\" is not an object");
        SetUp u;
        if (!String(*o, "date", u.dateTime) || !String(*o, "program", u.program) || !String(*o, "version", u.version) ||
            !String(*o, "output_device", u.outputDevice) || !String(*o, "output_channels", u.outputChannels) ||
            !String(*o, "input_device", u.inputDevice) || !Count(*o, "input_channel", u.inputChannel, 65535) ||
            !Number(*o, "level_db", u.levelDb) || !Count(*o, "decays", u.decays, 1e6) ||
            !Number(*o, "on_s", u.onSeconds) || !Number(*o, "off_s", u.offSeconds))
            return false;
        out = std::move(u);
        return true;
    }
    bool ReadPositions(const JsonObject& root, std::vector<PositionResult>& out)
    {
        const JsonValue* v = Member(root, "positions");
        if (IsNull(v)) return true;
        const JsonArray* positions = AsArray(v);
        if (!positions) return Fail("\"positions\" is not an array");
        for (const JsonValue& item : *positions) {
            const JsonObject* o = AsObject(&item);
            std::string why;
            std::optional<Result> own = ResultOf(o, &why);
            if (!own) return Fail("a position: " + why);
            PositionResult position;
            position.bands = std::move(own->bands);
            if (!String(*o, "name", position.name)) return false;
            if (const JsonValue* offs = Member(*o, "offs"); !IsNull(offs)) {
                std::vector<float> levels;
                if (!Levels(*o, "offs", levels)) return false;
                for (const JsonValue& off : *AsArray(offs))
                    if (const double* d = std::get_if<double>(&off.v)) position.offs.push_back(*d);
            }
            const JsonArray& bands = *AsArray(Member(*o, "bands"));
            for (std::size_t i = 0; i < bands.size(); ++i) {
                const JsonObject& band = *AsObject(&bands[i]);
                BandResult& b = position.bands[i];
                if (!Number(band, "on_s", b.onSeconds) || !Number(band, "off_s", b.offSeconds) || !Decay(band, b.curve))
                    return false;
            }
            out.push_back(std::move(position));
        }
        return true;
    }
};

} // namespace

static bool ReadRecord(const JsonObject& root, Result& result, std::string& error)
{
    RecordReader reader;
    const bool ok = reader.ReadSetUp(root, result.setUp) && reader.ReadPositions(root, result.positions);
    error = reader.error;
    return ok;
}

std::optional<Result> ParseJson(std::string_view text, std::string* error)
{
    JsonParser parser(text);
    const std::optional<JsonValue> document = parser.Document();
    if (!document) {
        if (error) *error = parser.error;
        return std::nullopt;
    }
    std::optional<Result> result = ResultOf(AsObject(&*document), error);
    std::string why;
    if (result && !ReadRecord(*AsObject(&*document), *result, why)) {
        if (error) *error = why;
        return std::nullopt;
    }
    return result;
}

} // namespace reverb
