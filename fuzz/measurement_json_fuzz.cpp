// Fuzz target: any bytes through the general JSON reader of a tick, and through the recorder's
// fast path beside it.
//
// Checks what the model relies on: a tick read holds values that are finite or marked as none
// (NaN), a time the reader could compute, and the two paths agree wherever the fast one reads.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "mqtt/measurement_json.h"
#include "mqtt/measurement_reader.h"

namespace {

using namespace morvane;

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

void Check(const Measurement& m) {
    for (double volts : m.Volts) {
        if (std::isinf(volts))
            Fail("an infinite value was taken");
    }
    if (m.OffsetMinutes < -(23 * 60 + 59) || m.OffsetMinutes > 23 * 60 + 59)
        Fail("an offset beyond a day");
}

bool Same(double a, double b) {
    return (std::isnan(a) && std::isnan(b)) || a == b;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto general = ReadMeasurementJson(text);
    if (general)
        Check(*general);
    const auto fast = ReadRecorderMeasurement(text);
    if (!fast)
        return 0;
    Check(*fast);
    if (!general)
        Fail("the general reader refused what the fast path read");
    if (fast->EpochSeconds != general->EpochSeconds ||
        fast->OffsetMinutes != general->OffsetMinutes)
        Fail("the two paths read another time");
    for (std::size_t c = 0; c < fast->Volts.size(); ++c) {
        if (!Same(fast->Volts[c], general->Volts[c]) || fast->Measured[c] != general->Measured[c])
            Fail("the two paths read another value");
    }
    return 0;
}
