#include "bands/Bands.h"
#include "reverb/Reverb.h"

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
    out += "flags\n";
    for (const BandResult& b : result.bands) {
        for (const Column& c : kColumns) out += c.text(b) + ",";
        out += JoinedFlags(b, " ") + "\n";
    }
    return out;
}

std::string FormatJson(const Result& result)
{
    std::string out = "{\n  \"bands\": [";
    for (std::size_t i = 0; i < result.bands.size(); ++i) {
        const BandResult& b = result.bands[i];
        out += i ? ",\n    {" : "\n    {";
        for (std::size_t c = 0; c < std::size(kColumns); ++c) {
            const std::string v = kColumns[c].text(b);
            out += (c ? ", \"" : "\"") + std::string(kColumns[c].key) + "\": " + (v.empty() ? "null" : v);
        }
        out += ", \"flags\": [";
        const std::vector<std::string> flags = FlagNames(b.flags);
        for (std::size_t f = 0; f < flags.size(); ++f) out += (f ? ", \"" : "\"") + flags[f] + "\"";
        out += "]}";
    }
    out += result.bands.empty() ? "],\n" : "\n  ],\n";
    out += "  \"grade\": " + (result.grade ? "\"" + std::string(GradeName(*result.grade)) + "\"" : std::string("null")) + ",\n";
    out += std::string("  \"level_unit\": \"") + (result.splLevels ? "dB SPL" : "dBFS") + "\"\n}\n";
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

std::optional<Result> ParseJson(std::string_view text, std::string* error)
{
    const auto fail = [&](std::string why) -> std::optional<Result> {
        if (error) *error = std::move(why);
        return std::nullopt;
    };
    JsonParser parser(text);
    const std::optional<JsonValue> document = parser.Document();
    if (!document) return fail(parser.error);
    const JsonObject* root = AsObject(&*document);
    if (!root) return fail("the document is not an object");

    Result result;
    const JsonValue* unit = Member(*root, "level_unit");
    const std::string* unitText = unit ? std::get_if<std::string>(&unit->v) : nullptr;
    if (!unitText || (*unitText != "dBFS" && *unitText != "dB SPL")) return fail("level_unit is not \"dBFS\" or \"dB SPL\"");
    result.splLevels = *unitText == "dB SPL";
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
            if (!known) return fail("a band has an unknown flag");
        }
        result.bands.push_back(std::move(b));
    }
    return result;
}

} // namespace reverb
