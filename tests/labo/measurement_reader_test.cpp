// The reader against the recorder's own writer, and against what a broker may carry besides.
#include "mqtt/measurement_reader.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <cmath>
#include <limits>
#include <string>

#include "mqtt/measurement_message.h"

namespace morvane {
namespace {

const std::string kGood =
    "{\"heure\":\"2026-12-16T14:03:55+01:00\",\"canaux\":["
    "{\"canal\":0,\"tension\":1.234,\"mesure\":true},"
    "{\"canal\":1,\"tension\":0.000,\"mesure\":true},"
    "{\"canal\":2,\"tension\":5.000,\"mesure\":true},"
    "{\"canal\":3,\"tension\":null,\"mesure\":true},"
    "{\"canal\":4,\"tension\":2.500,\"mesure\":true},"
    "{\"canal\":5,\"tension\":5.000,\"mesure\":true},"
    "{\"canal\":6,\"tension\":-3.250,\"mesure\":false}]}";

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
    const auto at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return text.replace(at, from.size(), to);
}

TEST(MeasurementReader, ReadsWhatTheRecorderWrites) {
    // In several zones, with values of every sign and size the writer produces.
    for (const char* zone : {"UTC0", "CET-1CEST,M3.5.0,M10.5.0/3", "NST+3:30"}) {
        ::setenv("TZ", zone, 1);
        ::tzset();
        TickReport report;
        report.Time = std::chrono::system_clock::time_point(std::chrono::seconds(1797426235));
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
    EXPECT_TRUE(std::isnan(read->Volts[3]));
    EXPECT_DOUBLE_EQ(read->Volts[6], -3.25);
    EXPECT_FALSE(read->Measured[6]);
    const auto west = ReadMeasurement(Replaced(kGood, "+01:00", "-03:30"));
    ASSERT_TRUE(west);
    EXPECT_EQ(west->OffsetMinutes, -210);
    EXPECT_EQ(west->EpochSeconds, 1797426235 + 3600 + 3 * 3600 + 30 * 60);
}

TEST(MeasurementReader, RefusesAnythingElse) {
    const std::string seven = kGood.substr(0, kGood.size() - 2);  // without "]}"
    const struct {
        const char* what;
        std::string payload;
    } cases[] = {
        {"empty", ""},
        {"other JSON", "{\"temperature\":21.5}"},
        {"not JSON", "bonjour"},
        {"spaces", Replaced(kGood, "\"canaux\":[", "\"canaux\": [")},
        {"six channels", Replaced(kGood, ",{\"canal\":6,\"tension\":-3.250,\"mesure\":false}", "")},
        {"eight channels", seven + ",{\"canal\":7,\"tension\":1.000,\"mesure\":true}]}"},
        {"channels out of order", Replaced(kGood, "\"canal\":1,", "\"canal\":2,")},
        {"NaN as a number", Replaced(kGood, "1.234", "NaN")},
        {"nan", Replaced(kGood, "1.234", "nan")},
        {"infinity", Replaced(kGood, "1.234", "inf")},
        {"string value", Replaced(kGood, "1.234", "\"1.234\"")},
        {"exponent", Replaced(kGood, "1.234", "1e3")},
        {"plus sign", Replaced(kGood, "1.234", "+1.234")},
        {"empty value", Replaced(kGood, "1.234", "")},
        {"measured as a number", Replaced(kGood, "\"mesure\":true}", "\"mesure\":1}")},
        {"extra key", Replaced(kGood, "\"mesure\":true}", "\"mesure\":true,\"x\":1}")},
        {"keys swapped", Replaced(kGood, "{\"heure\"", "{\"Heure\"")},
        {"trailing bytes", kGood + " "},
        {"two messages", kGood + kGood},
        {"30 February", Replaced(kGood, "2026-12-16", "2026-02-30")},
        {"hour 24", Replaced(kGood, "T14:", "T24:")},
        {"no offset", Replaced(kGood, "+01:00", "")},
        {"Z instead of offset", Replaced(kGood, "+01:00", "Z")},
        {"too long", Replaced(kGood, "1.234", "1." + std::string(MaxMeasurementBytes, '0'))},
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

TEST(MeasurementReader, SplitsTheBenchOutOfItsTopic) {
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
        {"labo/" + std::string(MaxBenchNameBytes, 'b') + "/mesures", "labo",
         std::string(MaxBenchNameBytes, 'b')},
        {"labo/" + std::string(MaxBenchNameBytes + 1, 'b') + "/mesures", "labo", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto split = SplitBenchTopic(c.topic, c.prefix);
        ASSERT_EQ(split.has_value(), c.bench.has_value()) << c.topic;
        if (split) {
            EXPECT_EQ(split->Bench, *c.bench);
            EXPECT_EQ(split->Kind, c.kind) << c.topic;
        }
    }
}

TEST(MeasurementReader, KnowsTheFourStatesByteForByte) {
    EXPECT_EQ(ReadState("en ligne"), PublishedState::Online);
    EXPECT_EQ(ReadState("hors ligne"), PublishedState::Offline);
    EXPECT_EQ(ReadState("arrêté"), PublishedState::Stopped);
    EXPECT_EQ(ReadState("carte absente"), PublishedState::DeviceAbsent);
    for (const char* other : {"", "En ligne", "en ligne ", "arrete", "online"})
        EXPECT_FALSE(ReadState(other)) << other;
}

}  // namespace
}  // namespace morvane
