// The reader against the recorder's own writer, and against what a broker may carry besides.
#include "mqtt/measurement_reader.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <cmath>
#include <limits>
#include <string>

#include "mqtt/measurement_json.h"
#include "mqtt/measurement_message.h"

namespace morvane {
namespace {

// Shared sample that the tests below alter by replacing a piece of its text, so a change of
// spelling here must be carried over to the texts they search for. Two channels differ from the
// rest: channel 3 has no value yet counts as measured, and channel 6 has a value yet does not
// count as measured, so a reader that derived one field from the other would fail.
const std::string kGood =
    "{\"heure\":\"2026-12-16T14:03:55+01:00\",\"canaux\":["
    "{\"canal\":0,\"tension\":1.234,\"mesure\":true},"
    "{\"canal\":1,\"tension\":0.000,\"mesure\":true},"
    "{\"canal\":2,\"tension\":5.000,\"mesure\":true},"
    "{\"canal\":3,\"tension\":null,\"mesure\":true},"
    "{\"canal\":4,\"tension\":2.500,\"mesure\":true},"
    "{\"canal\":5,\"tension\":5.000,\"mesure\":true},"
    "{\"canal\":6,\"tension\":-3.250,\"mesure\":false}]}";

// Changes the first occurrence only, in a copy, so the caller's text stays as it was. When `from`
// is absent, the expectation names it and replace() then throws std::out_of_range because `at` is
// npos, so no case can run on an unaltered message.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
    const auto at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return text.replace(at, from.size(), to);
}

// Writes a report with MeasurementJson and reads it back. The written time is local, with an
// offset that depends on TZ, so the same instant must come back from each zone. POSIX counts zones
// west of Greenwich as positive: "NST+3:30" is written as -03:30.
TEST(MeasurementReader, ReadsWhatTheRecorderWrites) {
    // In several zones, with values of every sign and size the writer produces.
    for (const char* zone : {"UTC0", "CET-1CEST,M3.5.0,M10.5.0/3", "NST+3:30"}) {
        ::setenv("TZ", zone, 1);
        ::tzset();
        TickReport report;
        report.Time = std::chrono::system_clock::time_point(std::chrono::seconds(1797426235));
        // The writer keeps three decimals, so the values come back within half a thousandth:
        // 1.2344 returns as 1.234 and 2.4996 as 2.500, both 0.0004 away. That is why the check
        // below allows 0.0005; exact equality would fail.
        report.Volts = {1.2344, 0.0, 5.0, -0.0001, 2.4996, 123456.789, -3.25};
        report.Measured = {true, false, true, true, false, true, false};
        const auto read = ReadMeasurement(MeasurementJson(report));
        ASSERT_TRUE(read) << zone << ": " << MeasurementJson(report);
        EXPECT_EQ(read->EpochSeconds, 1797426235) << zone;
        for (std::size_t c = 0; c < ChannelCount; ++c) {
            EXPECT_NEAR(read->Volts[c], report.Volts[c], 0.0005) << zone << " canal " << c;
            EXPECT_EQ(read->Measured[c], report.Measured[c]) << zone << " canal " << c;
        }
    }
    ::unsetenv("TZ");
    ::tzset();
}

TEST(MeasurementReader, KeepsTheRecorderClockAndItsNullValues) {
    const auto read = ReadMeasurement(kGood);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->EpochSeconds, 1797426235);  // 13:03:55 UTC
    EXPECT_EQ(read->OffsetMinutes, 60);
    // A null value is read as NaN, which compares unequal even to itself, hence isnan rather than
    // an equality check.
    EXPECT_TRUE(std::isnan(read->Volts[3]));
    EXPECT_DOUBLE_EQ(read->Volts[6], -3.25);
    EXPECT_FALSE(read->Measured[6]);
    // A channel not measured once since the recorder started, told from one held this tick.
    const auto never = ReadMeasurement(Replaced(kGood, "-3.250", "null"));
    ASSERT_TRUE(never);
    // Never measured takes both signs at once: no value and not measured. Channel 6 qualifies here
    // once its value is null; channel 3 does not, being null but measured, nor does channel 6 of
    // the unaltered message, which still holds -3.25.
    EXPECT_TRUE(NeverMeasured(*never, 6));
    EXPECT_FALSE(NeverMeasured(*never, 3));
    EXPECT_FALSE(NeverMeasured(*read, 6));
    const auto west = ReadMeasurement(Replaced(kGood, "+01:00", "-03:30"));
    ASSERT_TRUE(west);
    // The minus sign covers the minutes too: -(3 * 60 + 30) is -210, not -150.
    EXPECT_EQ(west->OffsetMinutes, -210);
    // The wall clock stays at 14:03:55 and only the offset moves, from one hour ahead of UTC to
    // three and a half behind, so the instant is 17:33:55 UTC, 16200 s later.
    EXPECT_EQ(west->EpochSeconds, 1797426235 + 3600 + 3 * 3600 + 30 * 60);
}

TEST(MeasurementReader, RefusesAnythingElse) {
    // Cutting the closing brackets lets the eight-channel case append one more channel and close
    // the message again.
    const std::string seven = kGood.substr(0, kGood.size() - 2);  // without "]}"
    // Rows that add an "x" key fail for its content, since the next test shows that unknown keys
    // are accepted. "channels out of order" yields 0, 2, 2, 3 and so on, with 2 twice and 1
    // absent; a plain reversed order is readable. The long row of zeros is a valid number, refused
    // for its size alone. In the NUL row, the explicit length 5 keeps the bytes after the NUL, up
    // to the 3, and the split literal stops "\034" from being read as one octal escape.
    const struct {
        const char* what;
        std::string payload;
    } cases[] = {
        {"empty", ""},
        {"other JSON", "{\"temperature\":21.5}"},
        {"not JSON", "bonjour"},
        {"six channels", Replaced(kGood, ",{\"canal\":6,\"tension\":-3.250,\"mesure\":false}", "")},
        {"eight channels", seven + ",{\"canal\":7,\"tension\":1.000,\"mesure\":true}]}"},
        {"channels out of order", Replaced(kGood, "\"canal\":1,", "\"canal\":2,")},
        {"NaN as a number", Replaced(kGood, "1.234", "NaN")},
        {"nan", Replaced(kGood, "1.234", "nan")},
        {"infinity", Replaced(kGood, "1.234", "inf")},
        {"string value", Replaced(kGood, "1.234", "\"1.234\"")},
        {"plus sign", Replaced(kGood, "1.234", "+1.234")},
        {"empty value", Replaced(kGood, "1.234", "")},
        {"measured as a number", Replaced(kGood, "\"mesure\":true}", "\"mesure\":1}")},
        {"keys swapped", Replaced(kGood, "{\"heure\"", "{\"Heure\"")},
        {"two messages", kGood + kGood},
        {"30 February", Replaced(kGood, "2026-12-16", "2026-02-30")},
        {"hour 24", Replaced(kGood, "T14:", "T24:")},
        {"no offset", Replaced(kGood, "+01:00", "")},
        {"measure missing", Replaced(kGood, ",\"mesure\":true}", "}")},
        {"channel twice", Replaced(kGood, "\"canal\":1,", "\"canal\":0,")},
        {"channel 1.5", Replaced(kGood, "\"canal\":1,", "\"canal\":1.5,")},
        {"time twice",
         Replaced(kGood, "\"canaux\"", "\"heure\":\"2026-12-16T14:03:56+01:00\",\"canaux\"")},
        {"leading zero", Replaced(kGood, "1.234", "01.234")},
        {"bare point", Replaced(kGood, "1.234", ".5")},
        {"point without digits", Replaced(kGood, "1.234", "1.")},
        {"beyond a double", Replaced(kGood, "1.234", "1e400")},
        {"trailing comma", Replaced(kGood, "\"mesure\":true}", "\"mesure\":true,}")},
        {"single quotes", Replaced(kGood, "\"canaux\"", "'canaux'")},
        {"comment", Replaced(kGood, "\"canaux\"", "/* x */\"canaux\"")},
        {"lone surrogate", Replaced(kGood, "\"canaux\"", "\"x\":\"\\ud800\",\"canaux\"")},
        {"bad escape", Replaced(kGood, "\"canaux\"", "\"x\":\"\\q\",\"canaux\"")},
        {"broken UTF-8", Replaced(kGood, "\"canaux\"", "\"x\":\"\xc3(\",\"canaux\"")},
        {"raw control", Replaced(kGood, "\"canaux\"", "\"x\":\"a\tb\",\"canaux\"")},
        {"nested too deep",
         Replaced(kGood, "\"canaux\"",
                  "\"x\":" + std::string(100, '[') + std::string(100, ']') + ",\"canaux\"")},
        {"array at the top", "[" + kGood + "]"},
        {"beyond the general bound",
         Replaced(kGood, "1.234", "1." + std::string(MaxGeneralMeasurementBytes, '0'))},
        {"NUL inside", Replaced(kGood, "1.234",
                                std::string("1.2\0"
                                            "34",
                                            5))},
    };
    for (const auto& c : cases)
        EXPECT_FALSE(ReadMeasurement(c.payload)) << c.what << ": " << c.payload;
    // Cut anywhere, the message is refused.
    for (std::size_t length = 0; length < kGood.size(); ++length)
        EXPECT_FALSE(ReadMeasurement(kGood.substr(0, length))) << length;
}

// What another publisher sends for the same tick: the fast path leaves it to the general one,
// which reads the same values.
TEST(MeasurementReader, ReadsAnyJsonOfTheTicksShape) {
    const std::string pretty =
        "{\n  \"canaux\" : [\r\n"
        "    {\"mesure\": false, \"tension\": -325e-2, \"canal\": 6},\n"
        "    {\"canal\": 5.0, \"tension\": 5, \"mesure\": true, \"unite\": \"V\"},\n"
        "    {\"canal\": 4, \"tension\": 0.25E1, \"mesure\": true},\n"
        "    {\"canal\": 3, \"tension\": null, \"mesure\": true},\n"
        "    {\"canal\": 2, \"tension\": 5.000000, \"mesure\": true, \"x\": {\"a\": [1, {}]}},\n"
        "    {\"canal\": 1, \"tension\": -0, \"mesure\": true},\n"
        "    {\"canal\": 0, \"tension\": 1.234, \"mesure\": true}\n"
        "  ],\n"
        "\t\"source\": \"node-red \\u00e9\\ud83d\\ude00\", \"\\u0068eure\": "
        "\"2026-12-16T14:03:55.250+01:00\"\n}\n";
    // The long number adds MaxMeasurementBytes zeros to 1.234, which takes the payload past that
    // size without changing the value: that constant does not limit what ReadMeasurement accepts.
    const struct {
        const char* what;
        std::string payload;
    } cases[] = {
        {"spaces", Replaced(kGood, "\"canaux\":[", "\"canaux\": [")},
        {"exponent", Replaced(kGood, "1.234", "1234e-3")},
        {"extra key", Replaced(kGood, "\"mesure\":true}", "\"mesure\":true,\"x\":[null]}")},
        {"trailing whitespace", kGood + " \n"},
        {"Z for UTC", Replaced(kGood, "14:03:55+01:00", "13:03:55Z")},
        {"long number", Replaced(kGood, "1.234", "1.234" + std::string(MaxMeasurementBytes, '0'))},
        {"pretty and reordered", pretty},
    };
    for (const auto& c : cases) {
        // Must refuse the payload, or the successful read below would say nothing about the
        // general path.
        EXPECT_FALSE(ReadRecorderMeasurement(c.payload)) << c.what;
        const auto read = ReadMeasurement(c.payload);
        ASSERT_TRUE(read) << c.what << ": " << c.payload;
        EXPECT_EQ(read->EpochSeconds, 1797426235) << c.what;
        EXPECT_NEAR(read->Volts[0], 1.234, 1e-9) << c.what;
        EXPECT_DOUBLE_EQ(read->Volts[2], 5.0) << c.what;
        EXPECT_TRUE(std::isnan(read->Volts[3])) << c.what;
        EXPECT_DOUBLE_EQ(read->Volts[6], -3.25) << c.what;
        EXPECT_FALSE(read->Measured[6]) << c.what;
        EXPECT_TRUE(read->Measured[5]) << c.what;
    }
    EXPECT_EQ(ReadMeasurement(pretty)->OffsetMinutes, 60);
    // Index 4 is the "Z for UTC" row, so a row inserted before it would shift this check to
    // another payload. Its 13:03:55Z is the same instant as 14:03:55+01:00, but with offset 0.
    EXPECT_EQ(ReadMeasurement(cases[4].payload)->OffsetMinutes, 0);
}

TEST(MeasurementReader, SplitsTheBenchOutOfItsTopic) {
    // An empty `bench` means the topic must be refused; rows without a fourth value expect
    // Measurements. The prefix may itself contain slashes, while the bench is exactly one level.
    // Blanks are accepted inside a name but not at its ends, and a name of MaxBenchNameBytes is
    // the longest accepted. Some literals are split after an escape because \x takes in all
    // hexadecimal digits that follow: the b of "banc1" would otherwise join \xae.
    const struct {
        std::string topic;
        std::string prefix;
        std::optional<std::string> bench;
        MessageKind kind = MessageKind::Measurements;
    } cases[] = {
        {"labo/banc1/mesures", "labo", "banc1"},
        {"labo/banc1/etat", "labo", "banc1", MessageKind::State},
        {"site/bat-A/serre 3/mesures", "site/bat-A", "serre 3"},
        {"labo/chambre froide é/etat", "labo", "chambre froide é", MessageKind::State},
        {"labo/banc1/autre", "labo", std::nullopt},
        {"labo2/banc1/mesures", "labo", std::nullopt},
        {"labo/mesures", "labo", std::nullopt},
        {"labo//mesures", "labo", std::nullopt},
        {"labo/a/b/mesures", "labo", std::nullopt},
        {"labo/ban\tc/mesures", "labo", std::nullopt},
        {"labo/ban\x7f/mesures", "labo", std::nullopt},
        {"labo/\xc2\x85/mesures", "labo", std::nullopt},      // C1 control
        {"labo/\xc3(/mesures", "labo", std::nullopt},         // broken UTF-8
        {"labo/\xc0\xaf/mesures", "labo", std::nullopt},      // overlong
        {"labo/\xed\xa0\x80/mesures", "labo", std::nullopt},  // surrogate
        // Names that could pass for another: invisible, format or blank characters.
        {"labo/banc1\xe2\x80\x8b/mesures", "labo", std::nullopt},  // zero-width space
        {"labo/\xe2\x80\xae"
         "banc1/mesures",
         "labo", std::nullopt},  // right-to-left override
        {"labo/ban\xe2\x81\xa0"
         "c1/mesures",
         "labo", std::nullopt},  // word joiner
        {"labo/\xef\xbb\xbf"
         "banc1/mesures",
         "labo", std::nullopt},  // byte order mark
        {"labo/banc\xc2\xad"
         "1/mesures",
         "labo", std::nullopt},  // soft hyphen
        {"labo/banc\xc2\xa0"
         "1/mesures",
         "labo", std::nullopt},  // no-break space
        {"labo/banc\xe3\x80\x80"
         "1/mesures",
         "labo", std::nullopt},                                        // ideographic space
        {"labo/banc1\xef\xb8\x8f/mesures", "labo", std::nullopt},      // variation selector
        {"labo/banc1\xe1\x85\x9f/mesures", "labo", std::nullopt},      // Hangul filler
        {"labo/banc1\xf3\xa0\x80\x81/mesures", "labo", std::nullopt},  // language tag
        {"labo/banc1\xee\x80\x80/mesures", "labo", std::nullopt},      // private use
        {"labo/banc1 /mesures", "labo", std::nullopt},
        {"labo/ banc1/mesures", "labo", std::nullopt},
        {"labo/banc \xe2\x84\x96 1/mesures", "labo", "banc \xe2\x84\x96 1"},  // numero sign
        {"labo/\xd8\xa8\xd9\x86\xd9\x83/mesures", "labo", "\xd8\xa8\xd9\x86\xd9\x83"},  // Arabic
        {"labo/" + std::string(MaxBenchNameBytes, 'b') + "/mesures", "labo",
         std::string(MaxBenchNameBytes, 'b')},
        {"labo/" + std::string(MaxBenchNameBytes + 1, 'b') + "/mesures", "labo", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto split = SplitBenchTopic(c.topic, c.prefix);
        // Stops the test on a mismatch, so that `*c.bench` below is read only when the row holds a
        // name.
        ASSERT_EQ(split.has_value(), c.bench.has_value()) << c.topic;
        // The reason given for a refusal is the same rule's, for every refusal.
        EXPECT_EQ(BenchTopicProblem(c.topic, c.prefix).has_value(), !split) << c.topic;
        if (split) {
            // A name taken out of a topic must also pass the check for bench names on its own,
            // which keeps the two functions in agreement.
            EXPECT_FALSE(BenchNameProblem(split->Bench));
            EXPECT_EQ(split->Bench, *c.bench);
            EXPECT_EQ(split->Kind, c.kind) << c.topic;
        }
    }
}

TEST(MeasurementReader, KnowsTheSixStatesByteForByte) {
    EXPECT_EQ(ReadState("en ligne"), PublishedState::Online);
    EXPECT_EQ(ReadState("hors ligne"), PublishedState::Offline);
    EXPECT_EQ(ReadState("arrêté"), PublishedState::Stopped);
    EXPECT_EQ(ReadState("carte absente"), PublishedState::DeviceAbsent);
    EXPECT_EQ(ReadState("carte muette"), PublishedState::BoardSilent);
    EXPECT_EQ(ReadState("horloge fausse"), PublishedState::ClockWrong);
    // Near misses: a different case, a trailing blank, missing accents, a translation, a truncated
    // text. Nothing is trimmed or folded before the comparison, and an unknown text gives an empty
    // result rather than a default state.
    for (const char* other :
         {"", "En ligne", "en ligne ", "arrete", "online", "carte muette ", "horloge"})
        EXPECT_FALSE(ReadState(other)) << other;
}

}  // namespace
}  // namespace morvane
