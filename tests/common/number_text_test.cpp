// Number texts: the operator's fixed-point forms and the parse rules.
#include "common/number_text.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>

namespace morvane {
namespace {

struct FormatCase {
    double value;
    int decimals;
    const char* text;
};

class FormatFixedTest : public ::testing::TestWithParam<FormatCase> {};

TEST_P(FormatFixedTest, WritesTheOperatorsForm) {
    const auto& c = GetParam();
    EXPECT_EQ(FormatFixed(c.value, c.decimals, ","), c.text);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FormatFixedTest,
    ::testing::Values(
        FormatCase{5.0, 3, "5,000"}, FormatCase{0.0, 3, "0,000"}, FormatCase{480.0, 2, "480,00"},
        FormatCase{2.5, 3, "2,500"}, FormatCase{131072.0 / 261888.0 * 5.0, 3, "2,502"},
        FormatCase{16777215.0 / 261888.0 * 5.0, 3, "320,313"}, FormatCase{-1.0, 3, "-1,000"},
        FormatCase{-0.0001, 3, "0,000"}, FormatCase{-0.0, 3, "0,000"},
        FormatCase{1.000625, 3, "1,001"}, FormatCase{1.0 / 12.0, 2, "0,08"},
        FormatCase{2.0 / 3.0, 2, "0,67"}, FormatCase{0.9996, 3, "1,000"},
        FormatCase{999.9999, 3, "1000,000"},
        // 1.0005 is stored just below; 15 significant digits give 1,0005 -> 1,001
        FormatCase{1.0005, 3, "1,001"}, FormatCase{123456789012.3456, 3, "123456789012,346"},
        FormatCase{1234567890123.456, 3, "1234567890123,460"},
        FormatCase{999999999999999.0, 2, "999999999999999,00"}, FormatCase{1e15, 2, "1E15"},
        FormatCase{-1.5e20, 3, "-1,5E20"}, FormatCase{1e300, 3, "1E300"}));

TEST(FormatFixed, UsesTheSeparatorGivenNotTheProcessLocale) {
    // Whatever the C locale says, the separator is the one passed in.
    std::setlocale(LC_NUMERIC, "C");
    EXPECT_EQ(FormatFixed(4.5, 3, "."), "4.500");
    EXPECT_EQ(FormatFixed(4.5, 3, ","), "4,500");
}

// The Arabic decimal separator U+066B, two bytes in UTF-8, as Persian and Arabic locales give.
constexpr const char* ArabicSeparator = "\u066B";

TEST(FormatFixed, WritesASeparatorThatIsNotAscii) {
    EXPECT_EQ(FormatFixed(4.5, 3, ArabicSeparator), "4\u066B500");
    EXPECT_EQ(FormatFixed(-1.5e20, 3, ArabicSeparator), "-1\u066B5E20");
    EXPECT_EQ(FormatFixed(480.0, 2, ArabicSeparator), "480\u066B00");
}

TEST(ParseNumber, ReadsASeparatorThatIsNotAscii) {
    const struct {
        std::string text;
        std::optional<double> value;
    } cases[] = {
        {"4\u066B5", 4.5},
        {" -0\u066B25 ", -0.25},
        {"\u066B5", 0.5},
        {"1\u066B5E2", 150.0},
        {"4,5", std::nullopt},
        {"4.5", std::nullopt},
        {"4\u066B5\u066B0", std::nullopt},
        {"4\xD9"
         "5",
         std::nullopt},  // the separator's first byte alone
        {"4\xD9\xAA"
         "5",
         std::nullopt},  // another character of the same block
        {"\u066B", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto got = ParseNumber(c.text, ArabicSeparator);
        EXPECT_EQ(got, c.value) << c.text;
    }
}

struct ParseCase {
    const char* text;
    std::optional<double> value;
};

class ParseNumberTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseNumberTest, ReadsByTheLocaleRules) {
    const auto& c = GetParam();
    const auto got = ParseNumber(c.text, ",");
    ASSERT_EQ(got.has_value(), c.value.has_value()) << '"' << c.text << '"';
    if (got) {
        EXPECT_DOUBLE_EQ(*got, *c.value) << c.text;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ParseNumberTest,
    ::testing::Values(ParseCase{"4,5", 4.5}, ParseCase{"8", 8.0}, ParseCase{"-5,000", -5.0},
                      ParseCase{"+2", 2.0}, ParseCase{" 3,25 ", 3.25}, ParseCase{",5", 0.5},
                      ParseCase{"5,", 5.0}, ParseCase{"1E3", 1000.0}, ParseCase{"1,5e-2", 0.015},
                      ParseCase{"1E-400", 0.0}, ParseCase{"480,30", 480.30},
                      // failures
                      ParseCase{"", std::nullopt}, ParseCase{"   ", std::nullopt},
                      ParseCase{"abc", std::nullopt}, ParseCase{"4.5", std::nullopt},
                      ParseCase{"1E400", std::nullopt}, ParseCase{"-1E400", std::nullopt},
                      ParseCase{"NaN", std::nullopt}, ParseCase{"nan", std::nullopt},
                      ParseCase{"inf", std::nullopt}, ParseCase{"-INF", std::nullopt},
                      ParseCase{"infinity", std::nullopt}, ParseCase{"1,2,3", std::nullopt},
                      ParseCase{"1E", std::nullopt}, ParseCase{",", std::nullopt},
                      ParseCase{"-", std::nullopt}, ParseCase{"3 V", std::nullopt},
                      ParseCase{"0x10", std::nullopt},
                      ParseCase{"99E2999991999999999999999", std::nullopt},
                      ParseCase{"1E-2999991999999999999999", 0.0}));

TEST(ParseNumber, RoundTripsWhatFormatWrites) {
    for (const char* separator : {",", ".", ArabicSeparator}) {
        for (double v : {0.0, 4.5, -1.25, 480.3, 123456.789, 1e20, -3.5e-7}) {
            const auto text = FormatFixed(v, 3, separator);
            ASSERT_TRUE(ParseNumber(text, separator).has_value()) << text;
        }
    }
}

TEST(ParseNumber, LargestDoubleIsInRange) {
    const auto got = ParseNumber("1,7976931348623157E308", ",");
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, std::numeric_limits<double>::max());
}

}  // namespace
}  // namespace morvane
