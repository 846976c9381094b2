// The lab's model fed with broker messages and a clock the test moves.
#include "labo/model/lab_model.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>

namespace morvane {
namespace {

// A tick at `epoch` (UTC) with every channel at `volts`, as the recorder writes it.
std::string Tick(std::int64_t epoch, double volts = 1.0, bool measured = true) {
    const std::int64_t day = epoch / 86400, second = epoch % 86400;
    const std::chrono::year_month_day date{std::chrono::sys_days(std::chrono::days(day))};
    char heure[32];
    std::snprintf(heure, sizeof heure, "%04d-%02u-%02uT%02lld:%02lld:%02lld+00:00",
                  int(date.year()), unsigned(date.month()), unsigned(date.day()),
                  static_cast<long long>(second / 3600), static_cast<long long>(second / 60 % 60),
                  static_cast<long long>(second % 60));
    char value[32];
    std::snprintf(value, sizeof value, "%.3f", volts);
    std::string json = std::string("{\"heure\":\"") + heure + "\",\"canaux\":[";
    for (int c = 0; c < ChannelCount; ++c) {
        json += (c ? ",{\"canal\":" : "{\"canal\":") + std::to_string(c) + ",\"tension\":" + value +
                (measured ? ",\"mesure\":true}" : ",\"mesure\":false}");
    }
    return json + "]}";
}

constexpr std::int64_t T0 = 1797426235;

class LabTest : public ::testing::Test {
  protected:
    // A tick of `bench` at T0 + `second`, received at that second on the lab's clock.
    bool Send(const std::string& bench, std::int64_t second, double volts = 1.0) {
        return lab.Receive("labo/" + bench + "/mesures", Tick(T0 + second, volts), second * 1000);
    }
    BenchStatus StatusAt(const std::string& bench, std::int64_t ms) {
        return lab.At(*lab.Find(bench)).Status(ms);
    }
    Lab lab{"labo"};
};

TEST_F(LabTest, SilentAfterThreeUsualIntervals) {
    lab.Receive("labo/b/etat", "en ligne", 0);
    for (std::int64_t s : {0, 2, 4})
        Send("b", s);
    EXPECT_EQ(lab.At(0).PeriodSeconds(), 2);
    EXPECT_EQ(StatusAt("b", 4000 + 6000), BenchStatus::Online);
    EXPECT_EQ(StatusAt("b", 4000 + 6001), BenchStatus::Silent);
    Send("b", 11);
    EXPECT_EQ(StatusAt("b", 11000), BenchStatus::Online);
    // A lost message or two lengthen one interval; the period stays the recorder's.
    EXPECT_EQ(lab.At(0).PeriodSeconds(), 2);
}

TEST_F(LabTest, PeriodUnknownAfterOneMessageWaitsLonger) {
    Send("b", 0);
    EXPECT_FALSE(lab.At(0).PeriodKnown());
    EXPECT_EQ(StatusAt("b", SilentIntervals * UnknownPeriodSeconds * 1000), BenchStatus::Online);
    EXPECT_EQ(StatusAt("b", SilentIntervals * UnknownPeriodSeconds * 1000 + 1),
              BenchStatus::Silent);
}

TEST_F(LabTest, PublishedStatesAreNeverSilent) {
    const struct {
        const char* payload;
        BenchStatus status;
    } cases[] = {{"hors ligne", BenchStatus::Offline},
                 {"arrêté", BenchStatus::Stopped},
                 {"carte absente", BenchStatus::DeviceAbsent},
                 {"en ligne", BenchStatus::Silent}};
    for (const auto& c : cases) {
        Lab fresh("labo");
        fresh.Receive("labo/b/mesures", Tick(T0), 0);
        fresh.Receive("labo/b/mesures", Tick(T0 + 1), 1000);
        fresh.Receive("labo/b/etat", c.payload, 1000);
        EXPECT_EQ(fresh.At(0).Status(3600 * 1000), c.status) << c.payload;
    }
    Lab stateOnly("labo");
    stateOnly.Receive("labo/b/etat", "en ligne", 0);
    EXPECT_EQ(stateOnly.At(0).Status(3600 * 1000), BenchStatus::Online);
}

TEST_F(LabTest, HistoryHoldsAnHourAtTheBenchPeriodAndNoMore) {
    for (std::int64_t s = 0; s < 3 * 3600; s += 10)
        Send("b", s);
    const SampleRing& history = lab.At(0).History();
    EXPECT_EQ(history.Capacity(), 361u);
    EXPECT_EQ(history.Size(), 361u);
    EXPECT_EQ(history[0].EpochSeconds, T0 + 3 * 3600 - 10 - 3600);
    EXPECT_EQ(history[history.Size() - 1].EpochSeconds, T0 + 3 * 3600 - 10);
    EXPECT_LE(history.BytesHeld(), 361 * sizeof(Sample) * 2);
    EXPECT_EQ(history.FirstAtOrAfter(T0 + 3 * 3600 - 600), 361u - 60);
}

TEST_F(LabTest, CopiesAndOlderTicksLeaveHistoryInOrder) {
    Send("b", 0);
    Send("b", 1);
    Send("b", 1);  // sent again after a reconnection
    Send("b", 0);
    EXPECT_EQ(lab.At(0).History().Size(), 2u);
    EXPECT_EQ(lab.At(0).PeriodSeconds(), 1);
}

TEST_F(LabTest, ThresholdCrossingRaisesOneAlarmUntilBackWithin) {
    lab.SetLimits("b", 2, Limits{1.0, 3.0, 0.0, 0});  // no dead band, no minimum duration
    Send("b", 0, 2.0);
    Send("b", 1, 3.5);
    Send("b", 2, 4.0);  // still beyond: no new alarm
    EXPECT_TRUE(lab.At(0).AnyBeyond());
    Send("b", 3, 2.0);
    EXPECT_FALSE(lab.At(0).AnyBeyond());
    Send("b", 4, 0.5);
    // One row for the bench's channel, counting both crossings.
    ASSERT_EQ(lab.Alarms().size(), 1u);
    const Alarm& row = lab.Alarms()[0];
    EXPECT_EQ(row.Channel, 2);
    EXPECT_EQ(row.Count, 2u);
    EXPECT_EQ(row.EpochSeconds, T0 + 1);
    EXPECT_EQ(row.LastEpochSeconds, T0 + 4);
    EXPECT_DOUBLE_EQ(row.Volts, 0.5);
    EXPECT_DOUBLE_EQ(row.Limit, 1.0);
    EXPECT_FALSE(row.Above);
    lab.Acknowledge(row.Id);
    EXPECT_TRUE(lab.Alarms().empty());
}

TEST_F(LabTest, NewLimitsTurnTheTileRedWithoutAnAlarm) {
    Send("b", 0, 4.0);
    lab.TakeChanged();
    lab.SetLimits("b", 0, Limits{std::nullopt, 3.0});
    EXPECT_TRUE(lab.At(0).BeyondLimits()[0]);
    EXPECT_TRUE(lab.Alarms().empty());
    EXPECT_EQ(lab.TakeChanged(), std::vector<std::size_t>{0});
    Send("b", 1, 4.5);  // it was already beyond
    EXPECT_TRUE(lab.Alarms().empty());
}

TEST_F(LabTest, AlarmListIsBounded) {
    // 150 benches of seven channels crossing: 1050 rows, the oldest 50 go.
    for (int b = 0; b < 150; ++b) {
        for (int c = 0; c < ChannelCount; ++c)
            lab.SetLimits("b" + std::to_string(b), c, Limits{std::nullopt, 3.0, 0.0, 0});
        Send("b" + std::to_string(b), 0, 4.0);
    }
    EXPECT_EQ(lab.Alarms().size(), MaxAlarms);
    EXPECT_EQ(lab.AlarmsDropped(), 50u);
}

TEST_F(LabTest, JunkIsCountedAndMakesNoBench) {
    const struct {
        const char* topic;
        std::string payload;
        std::uint64_t MessageCounts::*counter;
    } cases[] = {
        {"labo/x/mesures", "{}", &MessageCounts::BadPayload},
        {"labo/x/mesures", Tick(T0) + "x", &MessageCounts::BadPayload},
        {"labo/x/etat", "perdu", &MessageCounts::BadPayload},
        {"labo/x/y/mesures", Tick(T0), &MessageCounts::BadTopic},
        {"autre/x/mesures", Tick(T0), &MessageCounts::BadTopic},
        {"labo/\x01/etat", "en ligne", &MessageCounts::BadTopic},
    };
    for (const auto& c : cases) {
        Lab fresh("labo");
        EXPECT_FALSE(fresh.Receive(c.topic, c.payload, 0)) << c.topic << " " << c.payload;
        EXPECT_EQ(fresh.Counts().*c.counter, 1u) << c.topic << " " << c.payload;
        EXPECT_EQ(fresh.Counts().Dropped(), 1u);
        EXPECT_EQ(fresh.BenchCount(), 0u);
    }
}

TEST_F(LabTest, FloodOfNamesStopsAtTheCapAndKnownBenchesGoOn) {
    for (std::size_t k = 0; k < MaxBenches + 50; ++k)
        lab.Receive("labo/banc" + std::to_string(k) + "/etat", "en ligne", 0);
    EXPECT_EQ(lab.BenchCount(), MaxBenches);
    EXPECT_EQ(lab.Counts().TooManyBenches, 50u);
    EXPECT_TRUE(Send("banc0", 1));
    EXPECT_FALSE(Send("banc" + std::to_string(MaxBenches + 1), 1));
    // Each bench costs no history until it sends ticks.
    EXPECT_LE(lab.HistoryBytes(), 64 * sizeof(Sample));
}

TEST_F(LabTest, BenchGoneForLongCostsOnlyItsTile) {
    for (std::int64_t s = 0; s < 600; ++s)
        Send("b", s);
    EXPECT_GT(lab.HistoryBytes(), 0u);
    lab.ReleaseStale(599 * 1000 + HistorySeconds * 1000);
    EXPECT_GT(lab.HistoryBytes(), 0u);
    lab.ReleaseStale(599 * 1000 + HistorySeconds * 1000 + 1);
    EXPECT_EQ(lab.HistoryBytes(), 0u);
    EXPECT_EQ(lab.BenchCount(), 1u);
    Send("b", 600 + 24 * 3600);  // back the next day
    EXPECT_EQ(lab.At(0).History().Size(), 1u);
}

TEST_F(LabTest, ChangedBenchesAreTakenOnce) {
    Send("a", 0);
    Send("b", 0);
    Send("a", 1);
    EXPECT_EQ(lab.TakeChanged(), (std::vector<std::size_t>{0, 1}));
    EXPECT_TRUE(lab.TakeChanged().empty());
}

}  // namespace
}  // namespace morvane
