// Thresholds with a dead band and a minimum duration, fed through the lab's model as the
// broker's ticks would come: one row per bench and channel, counted.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "labo/model/lab_model.h"

namespace morvane {
namespace {

constexpr std::int64_t T0 = 1797426235;  // 2026-12-16 13:03:55 UTC

std::string Tick(std::int64_t second, double volts) {
    const std::int64_t t = T0 + second;
    char json[700];
    std::snprintf(json, sizeof json,
                  "{\"heure\":\"2026-12-16T%02lld:%02lld:%02lld+00:00\",\"canaux\":[",
                  static_cast<long long>(t % 86400 / 3600), static_cast<long long>(t % 3600 / 60),
                  static_cast<long long>(t % 60));
    std::string text = json;
    for (int c = 0; c < ChannelCount; ++c) {
        std::snprintf(json, sizeof json, "%s{\"canal\":%d,\"tension\":%.3f,\"mesure\":true}",
                      c ? "," : "", c, volts);
        text += json;
    }
    return text + "]}";
}

class AlarmTest : public ::testing::Test {
  protected:
    void Send(const std::string& bench, std::int64_t second, double volts) {
        lab.Receive("labo/" + bench + "/mesures", Tick(second, volts), second * 1000);
    }
    Lab lab{"labo"};
};

// A noisy channel: a 3.3 V maximum with the value ringing a few counts around it gave one alarm
// per upward crossing.
TEST_F(AlarmTest, NoisyChannelAroundItsLimitRaisesOneAlarm) {
    lab.SetLimits("b", 0, Limits{std::nullopt, 3.3});
    const double noise[] = {3.29, 3.31, 3.32, 3.28, 3.31, 3.30, 3.33, 3.29};
    for (int s = 0; s < 10; ++s)
        Send("b", s, 3.35);
    for (int s = 10; s < 75; ++s)
        Send("b", s, noise[s % 8]);
    ASSERT_EQ(lab.Alarms().size(), 1u);
    EXPECT_EQ(lab.Alarms()[0].Count, 1u);
}

TEST_F(AlarmTest, ShortExcursionsRaiseNothing) {
    lab.SetLimits("b", 0, Limits{1.0, 3.0});
    Send("b", 0, 2.0);
    for (int s = 1; s <= DefaultMinimumSeconds; ++s)  // beyond for less than the minimum
        Send("b", s, s % 2 ? 3.5 : 0.5);              // and on both sides
    Send("b", 10, 2.0);
    for (int s = 11; s < 11 + DefaultMinimumSeconds; ++s)
        Send("b", s, 3.5);
    EXPECT_TRUE(lab.Alarms().empty());
    Send("b", 11 + DefaultMinimumSeconds, 3.6);  // held for the minimum time
    ASSERT_EQ(lab.Alarms().size(), 1u);
    const Alarm& row = lab.Alarms()[0];
    EXPECT_EQ(row.EpochSeconds, T0 + 11) << "the time the value went beyond";
    EXPECT_DOUBLE_EQ(row.Volts, 3.6);
    EXPECT_DOUBLE_EQ(row.Limit, 3.0);
    EXPECT_TRUE(row.Above);
}

TEST_F(AlarmTest, BackInsideByTheDeadBandThenOutAgainCountsTheSameRow) {
    lab.SetLimits("b", 1, Limits{std::nullopt, 3.0, 0.1, 0});
    lab.SetLimits("c", 1, Limits{std::nullopt, 3.0, 0.1, 0});
    Send("b", 0, 3.5);
    Send("b", 1, 2.95);  // inside, but within the dead band: still the same alarm
    Send("b", 2, 3.5);
    ASSERT_EQ(lab.Alarms().size(), 1u);
    EXPECT_EQ(lab.Alarms()[0].Count, 1u);
    Send("c", 3, 3.5);
    Send("b", 4, 2.85);  // back by more than the band
    Send("b", 5, 3.2);
    ASSERT_EQ(lab.Alarms().size(), 2u);
    const Alarm& b = lab.Alarms().back();  // counted again, it is the newest row
    EXPECT_EQ(b.Bench, "b");
    EXPECT_EQ(b.Count, 2u);
    EXPECT_EQ(b.EpochSeconds, T0);
    EXPECT_EQ(b.LastEpochSeconds, T0 + 5);
    EXPECT_EQ(lab.Alarms().front().Bench, "c");
    // Acknowledged, the next crossing makes a new row.
    lab.Acknowledge(b.Id);
    Send("b", 6, 2.0);
    Send("b", 7, 3.4);
    ASSERT_EQ(lab.Alarms().size(), 2u);
    EXPECT_EQ(lab.Alarms().back().Count, 1u);
    EXPECT_EQ(lab.Alarms().back().EpochSeconds, T0 + 7);
}

TEST_F(AlarmTest, RaisedAlarmsWaitForTheirCommandOnce) {
    lab.SetLimits("b", 0, Limits{std::nullopt, 3.0, 0.0, 0});
    Send("b", 0, 3.5);
    Send("b", 1, 2.0);
    Send("b", 2, 3.5);
    const std::vector<Alarm> raised = lab.AlarmRows().TakeRaised();
    ASSERT_EQ(raised.size(), 2u);
    EXPECT_EQ(raised[1].Count, 2u);
    EXPECT_TRUE(lab.AlarmRows().TakeRaised().empty());
}

}  // namespace
}  // namespace morvane
