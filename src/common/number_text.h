// Number texts as the operator reads and types them: fixed-point, locale decimal separator.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace morvane {

// Writes `value` with exactly `decimals` decimals (the value first rounded to 15 significant
// digits) and `separator` as the decimal mark; more than 15 digits before the separator gives
// the exponent form, e.g. "1,5E20". No thousands separator; no minus sign on a value that
// rounds to zero. The separator is UTF-8 text of any length: some locales' marks are not ASCII
// (the Arabic decimal separator U+066B, for one).
std::string FormatFixed(double value, int decimals, std::string_view separator);

// Reads a number by the same rules: optional blanks, an optional sign, digits with at most one
// `separator`, an optional exponent. Empty text, anything else, NaN or infinity spelled out,
// and a magnitude beyond the range of a double give nullopt. Underflow reads as 0.
std::optional<double> ParseNumber(std::string_view text, std::string_view separator);

// What an operator types in a locale with digits of its own, brought back to the form that
// ParseNumber reads: each of `digits` (UTF-8, 0 to 9) becomes its ASCII digit, each of
// `marks` becomes `separator`, `minus` becomes '-'. Empty entries are not looked for.
struct TypedForms {
    std::array<std::string, 10> digits{};
    std::array<std::string, 2> marks{};
    std::string minus;
};
std::string ToReadableNumber(std::string_view text, const TypedForms& forms,
                             std::string_view separator);

// A count as French writes it, its digits in groups of three parted by a narrow no-break space
// (U+202F): "31 536 000".
std::string FrenchCount(std::uint64_t count);

// The number texts of the running locale, handed to whoever writes or reads a number. They are
// written with ASCII digits and the locale's mark; what the operator types may also use the
// locale's own digits and other marks (`typed`).
// The data file may need another mark than the one shown (`fileSeparator`, empty when it is
// `separator`): there it is what the user's spreadsheet reads.
struct NumberTexts {
    std::string separator = ",";
    TypedForms typed{};
    std::string fileSeparator{};

    std::string Volts(double v) const { return FormatFixed(v, 3, separator); }
    std::string FileVolts(double v) const {
        return FormatFixed(v, 3, fileSeparator.empty() ? separator : fileSeparator);
    }
    std::string TwoDecimals(double v) const { return FormatFixed(v, 2, separator); }
    std::optional<double> Parse(std::string_view text) const {
        return ParseNumber(ToReadableNumber(text, typed, separator), separator);
    }
};

}  // namespace morvane
