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
    // The receiving wall clock a week after T0, so that the test's ticks are never ahead of it.
    Lab lab = [] {
        Lab made("labo");
        made.WallClockMs = [] { return (T0 + 7 * 86400) * 1000; };
        return made;
    }();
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
        // Appended rather than "b" + ...: GCC 12 at -O2 takes that for an overlapping copy.
        std::string bench = "b";
        bench += std::to_string(b);
        for (int c = 0; c < ChannelCount; ++c)
            lab.SetLimits(bench, c, Limits{std::nullopt, 3.0, 0.0, 0});
        Send(bench, 0, 4.0);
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
        {"labo/x/mesures", "{\"heure\":\"1969-12-31T23:59:59Z" + Tick(T0).substr(35),
         &MessageCounts::BadPayload},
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
    // Each bench costs no history until it sends ticks.
    EXPECT_LE(lab.HistoryBytes(), 64 * sizeof(Sample));
    // A new bench that ticks takes the place of the one heard of least recently that never
    // ticked; a new name with a state alone stays out.
    lab.Receive("labo/banc1/etat", "arrêté", 500);
    EXPECT_TRUE(Send("nouveau", 2));
    EXPECT_EQ(lab.BenchCount(), MaxBenches);
    EXPECT_TRUE(lab.Find("nouveau"));
    EXPECT_TRUE(lab.Find("banc0"));
    EXPECT_TRUE(lab.Find("banc1"));
    EXPECT_FALSE(lab.Find("banc2"));
    EXPECT_FALSE(lab.Receive("labo/autre/etat", "en ligne", 3000));
    EXPECT_EQ(lab.Counts().TooManyBenches, 51u);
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

TEST_F(LabTest, ForgedFutureTickIsRefusedAndTheBenchsClockMayStepBack) {
    for (std::int64_t s : {0, 1, 2})
        Send("b", s, 1.0);
    // A tick dated 2099 (anyone on the broker may publish one) is refused, counted.
    EXPECT_FALSE(lab.Receive("labo/b/mesures", Tick(4102444800), 2500));
    EXPECT_EQ(lab.Counts().TooFarAhead, 1u);
    EXPECT_EQ(lab.Counts().Dropped(), 1u);
    // Dated up to the margin ahead of the receiving clock, it is taken.
    const std::int64_t wall = T0 + 7 * 86400;
    EXPECT_TRUE(lab.Receive("labo/c/mesures", Tick(wall + MaxTickAheadSeconds), 0));
    EXPECT_FALSE(lab.Receive("labo/c/mesures", Tick(wall + MaxTickAheadSeconds + 1), 0));
    // The bench's clock steps back 90 s: its ticks are shown as they come, and its history
    // stays in time order.
    for (std::int64_t k = 0; k < 5; ++k) {
        lab.Receive("labo/b/mesures", Tick(T0 + 2 - 90 + k, 2.0 + k), (3 + k) * 1000);
        const Bench& b = lab.At(*lab.Find("b"));
        EXPECT_EQ(b.Latest()->EpochSeconds, T0 + 2 - 90 + k);
        EXPECT_DOUBLE_EQ(b.Latest()->Volts[0], 2.0 + k);
        EXPECT_EQ(b.Status((3 + k) * 1000), BenchStatus::Online);
    }
    const SampleRing& history = lab.At(*lab.Find("b")).History();
    ASSERT_EQ(history.Size(), 5u);
    for (std::size_t k = 1; k < history.Size(); ++k)
        EXPECT_LT(history[k - 1].EpochSeconds, history[k].EpochSeconds);
    EXPECT_EQ(lab.At(*lab.Find("b")).PeriodSeconds(), 1);
}

TEST_F(LabTest, RetainedTickIsNeverTakenAsLive) {
    EXPECT_FALSE(lab.Receive("labo/b/mesures", Tick(T0), 0, true));
    EXPECT_EQ(lab.Counts().RetainedTicks, 1u);
    EXPECT_EQ(lab.BenchCount(), 0u);
    Send("b", 1);
    EXPECT_FALSE(lab.Receive("labo/b/mesures", Tick(T0 + 2), 2000, true));
    EXPECT_EQ(lab.At(0).Latest()->EpochSeconds, T0 + 1);
    EXPECT_EQ(lab.At(0).LastReceivedMs(), 1000);
}

// A stale last will, or a second recorder stopped on the same topic, says the bench is gone
// while its ticks go on: the ticks win, and the state is shown again once they stop.
TEST_F(LabTest, TicksArrivingBeatAnOlderPublishedState) {
    const struct {
        const char* payload;
        BenchStatus status;
    } cases[] = {{"hors ligne", BenchStatus::Offline},
                 {"arrêté", BenchStatus::Stopped},
                 {"carte absente", BenchStatus::DeviceAbsent},
                 {"carte muette", BenchStatus::BoardSilent}};
    for (const auto& c : cases) {
        Lab fresh("labo");
        fresh.WallClockMs = [] { return (T0 + 60) * 1000; };
        const auto tick = [&fresh](std::int64_t s) {
            fresh.Receive("labo/b/mesures", Tick(T0 + s), s * 1000);
        };
        for (std::int64_t s : {0, 1, 2})
            tick(s);
        fresh.Receive("labo/b/etat", c.payload, 2500);
        EXPECT_EQ(fresh.At(0).Status(2600), c.status) << c.payload;
        tick(3);
        EXPECT_EQ(fresh.At(0).Status(3000), BenchStatus::Online) << c.payload;
        tick(4);
        EXPECT_EQ(fresh.At(0).Status(4000 + 3000), BenchStatus::Online) << c.payload;
        EXPECT_EQ(fresh.At(0).Status(4000 + 3001), c.status) << c.payload;
        // The same state given again by the broker (a reconnection) is not news.
        tick(5);
        fresh.Receive("labo/b/etat", c.payload, 5500, true);
        EXPECT_EQ(fresh.At(0).Status(5600), BenchStatus::Online) << c.payload;
    }
}

// A recorder whose clock cannot be right (a board computer started in 1970) ticks on: its
// ticks show "horloge fausse" rather than "en ligne", and it still falls silent when they stop.
TEST_F(LabTest, ABenchWithAWrongClockShowsItWhileTickingAndCanFallSilent) {
    lab.Receive("labo/b/etat", "horloge fausse", 0);
    EXPECT_EQ(StatusAt("b", 100), BenchStatus::ClockWrong);
    for (std::int64_t s : {1, 2, 3})
        Send("b", s);
    EXPECT_EQ(StatusAt("b", 3000), BenchStatus::ClockWrong);
    EXPECT_EQ(StatusAt("b", 3000 + 3001), BenchStatus::Silent);
    lab.Receive("labo/b/etat", "en ligne", 7000);
    Send("b", 8);
    EXPECT_EQ(StatusAt("b", 8000), BenchStatus::Online);
}

TEST_F(LabTest, OnlineWithNoTickTurnsSilentWithinThreeMinutes) {
    lab.Receive("labo/b/etat", "en ligne", 0, true);
    EXPECT_EQ(StatusAt("b", 180'000), BenchStatus::Online);
    EXPECT_EQ(StatusAt("b", 180'001), BenchStatus::Silent);
    // Given again by the broker at a reconnection, it stays silent.
    lab.Receive("labo/b/etat", "en ligne", 200'000, true);
    EXPECT_EQ(StatusAt("b", 200'001), BenchStatus::Silent);
    // Published anew (the recorder connected again), it is online for another wait.
    lab.Receive("labo/b/etat", "en ligne", 300'000);
    EXPECT_EQ(StatusAt("b", 480'000), BenchStatus::Online);
    EXPECT_EQ(StatusAt("b", 480'001), BenchStatus::Silent);
}

TEST_F(LabTest, ChannelNeverMeasuredAndBoardSilent) {
    std::string tick = Tick(T0, 1.0);
    const std::string last = "\"tension\":1.000,\"mesure\":true}]}";
    tick.replace(tick.size() - last.size(), last.size(), "\"tension\":null,\"mesure\":false}]}");
    ASSERT_TRUE(lab.Receive("labo/b/mesures", tick, 0));
    EXPECT_TRUE(NeverMeasured(*lab.At(0).Latest(), 6));
    EXPECT_FALSE(NeverMeasured(*lab.At(0).Latest(), 5));
    ASSERT_TRUE(lab.Receive("labo/b/etat", "carte muette", 100));
    EXPECT_EQ(StatusAt("b", 200), BenchStatus::BoardSilent);
}

TEST_F(LabTest, TheSiteNamesItsBenches) {
    lab.Follow({"banc1", "salle-b-*"});
    EXPECT_TRUE(Send("banc1", 0));
    EXPECT_TRUE(Send("salle-b-3", 0));
    EXPECT_TRUE(lab.Receive("labo/salle-b-4/etat", "arrêté", 0));
    for (const char* other : {"banc2", "banc10", "salle-b", "xsalle-b-3"})
        EXPECT_FALSE(Send(other, 0)) << other;
    EXPECT_EQ(lab.Counts().NotFollowed, 4u);
    EXPECT_EQ(lab.BenchCount(), 3u);
    // The site's benches never expire, even one that never ticked.
    lab.ExpireNeverTicked(10 * NeverTickedExpirySeconds * 1000);
    EXPECT_EQ(lab.BenchCount(), 3u);
    EXPECT_FALSE(lab.TakeRemoved());
    // Narrowing the list drops the benches no longer named.
    lab.Follow({"salle-b-*"});
    EXPECT_EQ(lab.BenchCount(), 2u);
    EXPECT_TRUE(lab.TakeRemoved());
}

TEST_F(LabTest, ForgottenBenchGoesAndComesBackWithItsNextMessage) {
    Send("a", 0);
    Send("b", 0);
    Send("c", 0);
    lab.TakeChanged();
    lab.Forget("b");
    EXPECT_TRUE(lab.TakeRemoved());
    EXPECT_FALSE(lab.TakeRemoved());
    ASSERT_EQ(lab.BenchCount(), 2u);
    EXPECT_FALSE(lab.Find("b"));
    EXPECT_EQ(lab.At(*lab.Find("c")).Name(), "c");
    EXPECT_EQ(lab.TakeChanged(), (std::vector<std::size_t>{0, 1}));
    Send("b", 1);
    EXPECT_EQ(lab.BenchCount(), 3u);
    EXPECT_EQ(lab.At(*lab.Find("b")).History().Size(), 1u);
}

TEST_F(LabTest, BenchThatNeverTicksExpires) {
    lab.Receive("labo/rebut/etat", "en ligne", 0, true);
    lab.Receive("labo/stoppe/etat", "arrêté", 0, true);
    Send("vivant", 0);
    lab.Receive("labo/vivant/etat", "arrêté", 1000);
    // Retained again at a reconnection: still no news.
    lab.Receive("labo/rebut/etat", "en ligne", 1000 * NeverTickedExpirySeconds, true);
    lab.ExpireNeverTicked(1000 * NeverTickedExpirySeconds);
    EXPECT_EQ(lab.BenchCount(), 3u);
    lab.ExpireNeverTicked(1000 * NeverTickedExpirySeconds + 1);
    EXPECT_EQ(lab.BenchCount(), 1u);
    EXPECT_TRUE(lab.Find("vivant"));
}

}  // namespace
}  // namespace morvane
