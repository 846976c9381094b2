// Locale-independent number texts: the separator is put in by hand, never by the C locale.
#include "common/number_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <system_error>

namespace morvane {
namespace {

constexpr int kSignificantDigits = 15;

// The value as 15 significant decimal digits and the power of ten of the first one.
struct Decimal {
    std::string digits;  // exactly 15 digits, first one non-zero (or all zero for 0)
    int exponent = 0;    // value = 0.d1d2d3... x 10^(exponent + 1)
};

Decimal ToDecimal(double magnitude) {
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, magnitude, std::chars_format::scientific,
                             kSignificantDigits - 1);
    std::string_view text(buf, static_cast<std::size_t>(res.ptr - buf));
    const auto e = text.find('e');
    Decimal d;
    for (char c : text.substr(0, e)) {
        if (c != '.')
            d.digits += c;
    }
    d.exponent = std::atoi(std::string(text.substr(e + 1)).c_str());
    return d;
}

// Rounds the digit string half up so that it keeps `keep` digits; returns true on a carry
// out of the first digit (999 -> 1000).
bool RoundDigits(std::string& digits, int keep) {
    if (keep < 0) {
        digits.clear();
        return false;
    }
    if (static_cast<std::size_t>(keep) >= digits.size())
        return false;
    const bool up = digits[static_cast<std::size_t>(keep)] >= '5';
    digits.resize(static_cast<std::size_t>(keep));
    if (!up)
        return false;
    for (auto i = digits.size(); i-- > 0;) {
        if (digits[i] != '9') {
            ++digits[i];
            return false;
        }
        digits[i] = '0';
    }
    digits.insert(digits.begin(), '1');
    return true;
}

std::string FormatExponent(const Decimal& d, bool negative, std::string_view separator) {
    std::string mantissa = d.digits;
    while (mantissa.size() > 1 && mantissa.back() == '0')
        mantissa.pop_back();
    std::string out = negative ? "-" : "";
    out += mantissa[0];
    if (mantissa.size() > 1) {
        out += separator;
        out += mantissa.substr(1);
    }
    return out + "E" + std::to_string(d.exponent);
}

// A typed exponent, saturated: any exponent of more than a few digits already puts the value
// out of a double's range, and summing a wrapped one with the digit count would be undefined.
long long ExponentValue(std::string_view digits, bool negative) {
    constexpr long long beyondAnyDouble = 1'000'000;
    long long magnitude = 0;
    const auto res = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
    if (res.ec != std::errc() || magnitude > beyondAnyDouble)
        magnitude = beyondAnyDouble;
    return negative ? -magnitude : magnitude;
}

}  // namespace

std::string FormatFixed(double value, int decimals, std::string_view separator) {
    if (std::isnan(value))
        return "NAN";
    if (std::isinf(value))
        return value < 0 ? "-INF" : "INF";
    const bool negative = std::signbit(value);
    Decimal d = ToDecimal(std::fabs(value));
    if (value == 0.0)
        d.exponent = 0, d.digits.assign(kSignificantDigits, '0');
    if (d.exponent >= kSignificantDigits)
        return FormatExponent(d, negative, separator);

    // Digits kept: those before the separator plus `decimals` after it.
    const int intDigits = d.exponent + 1;  // may be <= 0 for values below 1
    if (RoundDigits(d.digits, intDigits + decimals))
        ++d.exponent;
    if (d.exponent >= kSignificantDigits)
        return FormatExponent(ToDecimal(std::fabs(value)), negative, separator);

    // Lay the digits out on a fixed grid: position 0 is the units digit.
    const int first = d.exponent;  // power of ten of digits[0]
    std::string whole, frac;
    auto digitAt = [&](int power) -> char {
        const int index = first - power;
        if (index < 0 || index >= static_cast<int>(d.digits.size()))
            return '0';
        return d.digits[static_cast<std::size_t>(index)];
    };
    for (int p = std::max(first, 0); p >= 0; --p)
        whole += digitAt(p);
    for (int p = -1; p >= -decimals; --p)
        frac += digitAt(p);

    const bool allZero = whole.find_first_not_of('0') == std::string::npos &&
                         frac.find_first_not_of('0') == std::string::npos;
    std::string out = (negative && !allZero) ? "-" : "";
    out += whole;
    if (decimals > 0) {
        out += separator;
        out += frac;
    }
    return out;
}

std::optional<double> ParseNumber(std::string_view text, std::string_view separator) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);

    // Check the grammar ourselves: from_chars alone would take "inf", "nan" and '.'.
    std::string normal;
    std::size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        if (text[i] == '-')
            normal += '-';
        ++i;
    }
    int digits = 0, intDigits = 0;
    bool seenSeparator = false;
    while (i < text.size()) {
        const char c = text[i];
        if (c >= '0' && c <= '9') {
            ++digits;
            if (!seenSeparator)
                ++intDigits;
            normal += c;
            ++i;
        } else if (!seenSeparator && !separator.empty() && text.substr(i).starts_with(separator)) {
            seenSeparator = true;
            normal += '.';
            i += separator.size();
        } else {
            break;
        }
    }
    if (digits == 0)
        return std::nullopt;
    long long exponent = 0;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        normal += 'e';
        ++i;
        const bool negativeExponent = i < text.size() && text[i] == '-';
        if (i < text.size() && (text[i] == '+' || text[i] == '-'))
            normal += text[i++];
        const std::size_t expStart = i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9')
            normal += text[i++];
        if (i == expStart)
            return std::nullopt;
        exponent = ExponentValue(text.substr(expStart, i - expStart), negativeExponent);
    }
    if (i != text.size())
        return std::nullopt;

    double value = 0.0;
    const auto res = std::from_chars(normal.data(), normal.data() + normal.size(), value);
    if (res.ec == std::errc::result_out_of_range) {
        // Too small to hold reads as zero; too large is refused.
        if (intDigits + exponent <= 0)
            return normal.front() == '-' ? -0.0 : 0.0;
        return std::nullopt;
    }
    if (res.ec != std::errc() || res.ptr != normal.data() + normal.size())
        return std::nullopt;
    if (!std::isfinite(value))
        return std::nullopt;
    return value;
}

namespace {

bool TakeForm(std::string_view& rest, std::string_view form) {
    if (form.empty() || !rest.starts_with(form))
        return false;
    rest.remove_prefix(form.size());
    return true;
}

}  // namespace

std::string ToReadableNumber(std::string_view text, const TypedForms& forms,
                             std::string_view separator) {
    std::string out;
    for (std::string_view rest = text; !rest.empty();) {
        bool taken = false;
        for (std::size_t d = 0; d < forms.digits.size() && !taken; ++d) {
            if ((taken = TakeForm(rest, forms.digits[d])))
                out += static_cast<char>('0' + d);
        }
        for (const std::string& mark : forms.marks) {
            if (!taken && (taken = TakeForm(rest, mark)))
                out += separator;
        }
        if (!taken && (taken = TakeForm(rest, forms.minus)))
            out += '-';
        if (!taken) {
            out += rest.front();
            rest.remove_prefix(1);
        }
    }
    return out;
}

std::string FrenchCount(std::uint64_t count) {
    const std::string digits = std::to_string(count);
    std::string text;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0)
            text += "\xe2\x80\xaf";  // U+202F
        text += digits[i];
    }
    return text;
}

}  // namespace morvane
