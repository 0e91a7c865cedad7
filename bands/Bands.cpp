#include "bands/Bands.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace bands {
namespace {

// Tenths of a decade per band: an octave spans three of them (10^0.3 is 2 to 0.1 %).
double DecadeStep(int fraction)
{
    return fraction == kOctave ? 0.3 : 0.1;
}

std::string Printed(double value, const char* suffix)
{
    char text[48];
    std::snprintf(text, sizeof text, "%g%s", value, suffix);
    return text;
}

} // namespace

Band Band::Nearest(int fraction, double hz)
{
    const int kind = fraction == kOctave ? kOctave : kThird;
    return {kind, static_cast<int>(std::lround(std::log10(hz / 1000.0) / DecadeStep(kind)))};
}

double Band::ExactHz() const
{
    return 1000.0 * std::pow(10.0, DecadeStep(fraction) * exponent);
}

double Band::NominalHz() const
{
    // The R10 numbers in hundredths, one per tenth of a decade from 1 (ISO 266).
    static constexpr int kMantissa[10] = {100, 125, 160, 200, 250, 315, 400, 500, 630, 800};
    const int tenth = IsOctave() ? 3 * exponent : exponent;   // tenths of a decade from 1 kHz
    const int decade = tenth >= 0 ? tenth / 10 : -((-tenth + 9) / 10);
    const double mantissa = kMantissa[tenth - 10 * decade];
    // The nominal value is mantissa x 10^(decade + 1): a product of whole numbers above 100 Hz, one
    // correctly rounded quotient below, so "31.5" is 31.5 and not 31.499999999999996.
    const int power = decade + 1;
    return power >= 0 ? mantissa * std::pow(10.0, power) : mantissa / std::pow(10.0, -power);
}

double Band::LowerEdgeHz() const
{
    return ExactHz() * std::pow(10.0, -DecadeStep(fraction) / 2.0);
}

double Band::UpperEdgeHz() const
{
    return ExactHz() * std::pow(10.0, DecadeStep(fraction) / 2.0);
}

double Band::FilterCentreHz() const
{
    return IsOctave() ? 1000.0 * std::pow(std::pow(10.0, 0.3), exponent) : ExactHz();
}

double Band::LowerCutoffHz() const
{
    const double ratio = IsOctave() ? std::pow(2.0, 0.5) : EdgeRatio(fraction);
    return FilterCentreHz() / ratio;
}

double Band::UpperCutoffHz() const
{
    const double ratio = IsOctave() ? std::pow(2.0, 0.5) : EdgeRatio(fraction);
    return FilterCentreHz() * ratio;
}

std::string Band::Label() const
{
    const double hz = NominalHz();
    return hz >= 1000.0 ? Printed(hz / 1000.0, "k") : Printed(hz, "");
}

std::string Band::HzName() const
{
    return Printed(NominalHz(), "");
}

double EdgeRatio(int fraction)
{
    return std::pow(10.0, DecadeStep(fraction) / 2.0);
}

std::optional<Band> ParseName(int fraction, std::string_view name)
{
    const bool octave = fraction == kOctave;
    if (octave && (name == "31" || name == "32")) return Band::Octave(-5);
    std::string text(name);
    if (!text.empty() && text.back() == 'K') text.back() = 'k';
    const bool kilo = !text.empty() && text.back() == 'k';
    const std::string_view number = std::string_view(text).substr(0, text.size() - (kilo ? 1 : 0));
    double value = 0.0;
    const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
    if (number.empty() || ec != std::errc{} || end != number.data() + number.size()) return std::nullopt;
    value *= kilo ? 1000.0 : 1.0;
    if (!(value > 0.0) || !std::isfinite(value)) return std::nullopt;
    // The band is where the number lies on the series; whether it is that band's name is then
    // checked by writing the name again, which refuses every other spelling.
    const Band band = Band::Nearest(fraction, value);
    if (text != band.Label() && text != band.HzName()) return std::nullopt;
    return band;
}

} // namespace bands
