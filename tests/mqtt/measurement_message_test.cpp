// The JSON of a tick and its ISO 8601 local time.
#include "mqtt/measurement_message.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <cmath>
#include <limits>

namespace morvane {
namespace {

// A zone with summer time, given as a POSIX rule so that no time-zone database is needed.
class InParis : public ::testing::Test {
  protected:
    // Keeps a copy of TZ, since the pointer from getenv may not survive setenv. tzset then makes
    // the C library take up the new rule: CET is one hour ahead of UTC, with summer time from the
    // last Sunday of March to the last Sunday of October.
    void SetUp() override {
        if (const char* tz = ::getenv("TZ"))
            saved_ = tz;
        ::setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
        ::tzset();
    }
    // TZ belongs to the whole process, so it is put back for the tests that follow; an empty
    // `saved_` leads to unsetting it.
    void TearDown() override {
        if (saved_.empty())
            ::unsetenv("TZ");
        else
            ::setenv("TZ", saved_.c_str(), 1);
        ::tzset();
    }
    std::string saved_;
};

std::chrono::system_clock::time_point Utc(long long seconds, int milliseconds = 0) {
    return std::chrono::system_clock::time_point(std::chrono::seconds(seconds) +
                                                 std::chrono::milliseconds(milliseconds));
}

// The 999 ms must be cut off, not rounded up to second 56.
TEST_F(InParis, LocalTimeCarriesTheOffsetOfItsDate) {
    // 2026-12-16 13:03:55 UTC (winter) and 2026-07-01 10:00:00 UTC (summer).
    EXPECT_EQ(IsoLocalTime(Utc(1797426235, 999)), "2026-12-16T14:03:55+01:00");
    EXPECT_EQ(IsoLocalTime(Utc(1782900000)), "2026-07-01T12:00:00+02:00");
}

TEST(LocalTime, NegativeAndHalfHourOffsets) {
    ::setenv("TZ", "NST+3:30", 1);  // Newfoundland, no summer rule
    ::tzset();
    // The epoch moved back by 3 h 30 falls on the previous day, so the date has to follow the
    // offset as well as the hour.
    EXPECT_EQ(IsoLocalTime(Utc(0)), "1969-12-31T20:30:00-03:30");
    ::unsetenv("TZ");
    ::tzset();
}

TEST_F(InParis, MessageHoldsTimeVoltsAndWhetherMeasured) {
    TickReport report;
    report.Time = Utc(1797426235);
    // Rounding cases: 4.999999 becomes 5.000, and -0.0001 must come out as 0.000 without a minus
    // sign.
    report.Volts = {1.2344, 0.0, 5.0, -0.0001, 2.4996, 4.999999, -3.25};
    report.Measured = {true, true, true, true, true, true, false};
    EXPECT_EQ(MeasurementJson(report),
              "{\"heure\":\"2026-12-16T14:03:55+01:00\",\"canaux\":["
              "{\"canal\":0,\"tension\":1.234,\"mesure\":true},"
              "{\"canal\":1,\"tension\":0.000,\"mesure\":true},"
              "{\"canal\":2,\"tension\":5.000,\"mesure\":true},"
              "{\"canal\":3,\"tension\":0.000,\"mesure\":true},"
              "{\"canal\":4,\"tension\":2.500,\"mesure\":true},"
              "{\"canal\":5,\"tension\":5.000,\"mesure\":true},"
              "{\"canal\":6,\"tension\":-3.250,\"mesure\":false}]}");
}

// JSON has no notation for NaN or infinity. The comma that ends each searched text shows that null
// is the whole value.
TEST_F(InParis, ValueThatIsNoNumberIsPublishedAsNull) {
    TickReport report;
    report.Time = Utc(1797426235);
    report.Volts[2] = std::numeric_limits<double>::quiet_NaN();
    report.Volts[3] = std::numeric_limits<double>::infinity();
    const std::string json = MeasurementJson(report);
    EXPECT_NE(json.find("{\"canal\":2,\"tension\":null,"), std::string::npos) << json;
    EXPECT_NE(json.find("{\"canal\":3,\"tension\":null,"), std::string::npos) << json;
}

}  // namespace
}  // namespace morvane
