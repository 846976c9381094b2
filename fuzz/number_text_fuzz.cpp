// Fuzz target: the number parser, and the way back through the number writer.
//
// The first byte picks the decimal separator and a count of decimals; the rest is the typed
// text. Whatever parses must be finite, and writing it back with those decimals must give a
// text that parses again to the same value, up to the rounding of the writing.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "common/number_text.h"

namespace {

[[noreturn]] void Fail(const char* what, std::string_view text, const std::string& written) {
    std::fprintf(stderr, "%s: typed \"%.*s\", written \"%s\"\n", what,
                 static_cast<int>(text.size()), text.data(), written.c_str());
    std::abort();
}

// Rounding to `decimals` decimals, and to 15 significant digits before that.
double WritingTolerance(double value, int decimals) {
    return 0.5 * std::pow(10.0, -decimals) * (1.0 + 1e-9) + std::fabs(value) * 1e-14;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    // Bit 3 picks the Arabic separator U+066B, two bytes long; bit 0 the point or the comma.
    const char* separator = (data[0] & 8) != 0 ? "\u066B" : (data[0] & 1) != 0 ? "." : ",";
    const int decimals = (data[0] >> 1) % 4;
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);

    const auto value = morvane::ParseNumber(text, separator);
    if (!value)
        return 0;
    if (!std::isfinite(*value))
        Fail("parsed a value that is not finite", text, "");

    const std::string written = morvane::FormatFixed(*value, decimals, separator);
    const auto back = morvane::ParseNumber(written, separator);
    if (!back)
        Fail("the written value does not parse", text, written);
    if (std::fabs(*back - *value) > WritingTolerance(*value, decimals)) {
        Fail("the written value reads back as another number", text, written);
    }
    return 0;
}
