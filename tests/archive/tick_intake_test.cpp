// The broker's messages as the archive's rows.
#include "archive/tick_intake.h"

#include <gtest/gtest.h>

namespace morvane::archive {
namespace {

std::string Tick(const std::string& channel0) {
    std::string json = "{\"heure\":\"2026-12-16T14:03:55+01:00\",\"canaux\":[" + channel0;
    for (int c = 1; c < 7; ++c)
        json += ",{\"canal\":" + std::to_string(c) + ",\"tension\":-0.00" + std::to_string(c) +
                ",\"mesure\":" + (c == 2 ? "false" : "true") + "}";
    return json + "]}";
}

TEST(TickIntake, ReadsTheBenchTheSecondAndTheMillivolts) {
    const auto row = TickFromMessage(
        "site/banc 3/mesures", Tick("{\"canal\":0,\"tension\":4.998,\"mesure\":true}"), "site");
    ASSERT_TRUE(row);
    EXPECT_EQ(row->bench, "banc 3");
    EXPECT_EQ(row->tick.epoch, 1797426235);  // 13:03:55 UTC
    EXPECT_EQ(row->tick.mv[0], 4998);
    EXPECT_EQ(row->tick.mv[6], -6);
    EXPECT_EQ(row->tick.known, 0x7f);
    EXPECT_EQ(row->tick.measured, 0x7b);
}

TEST(TickIntake, AValueNeverMeasuredHasNoNumber) {
    const auto row = TickFromMessage(
        "site/b/mesures", Tick("{\"canal\":0,\"tension\":null,\"mesure\":false}"), "site");
    ASSERT_TRUE(row);
    EXPECT_EQ(row->tick.known, 0x7e);
    EXPECT_EQ(row->tick.measured & 1, 0);
}

TEST(TickIntake, OtherMessagesGiveNothing) {
    const std::string good = Tick("{\"canal\":0,\"tension\":1.000,\"mesure\":true}");
    EXPECT_FALSE(TickFromMessage("site/b/etat", "en ligne", "site"));
    EXPECT_FALSE(TickFromMessage("autre/b/mesures", good, "site"));
    EXPECT_FALSE(TickFromMessage("site/b/mesures", "{}", "site"));
    EXPECT_FALSE(TickFromMessage(
        "site/b/mesures", Tick("{\"canal\":0,\"tension\":99999999.000,\"mesure\":true}"), "site"));
}

}  // namespace
}  // namespace morvane::archive
