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

// The tile turned red at once while the alarm waited for the next crossing: a limit set below
// the present value is crossed then, and its alarm is raised with it.
TEST_F(LabTest, NewLimitsCrossedWhenSetRaiseTheirAlarmAtOnce) {
    Send("b", 0, 4.0);
    lab.TakeChanged();
    lab.SetLimits("b", 0, Limits{std::nullopt, 3.0});
    EXPECT_TRUE(lab.At(0).BeyondLimits()[0]);
    ASSERT_EQ(lab.Alarms().size(), 1u);
    EXPECT_EQ(lab.Alarms()[0].EpochSeconds, T0);
    EXPECT_DOUBLE_EQ(lab.Alarms()[0].Limit, 3.0);
    EXPECT_EQ(lab.AlarmRows().TakeRaised().size(), 1u) << "the command is run for it";
    EXPECT_EQ(lab.TakeChanged(), std::vector<std::size_t>{0});
    Send("b", 1, 4.5);                                      // the same alarm goes on
    lab.SetLimits("b", 0, Limits{std::nullopt, 3.0, 0.1});  // set again: still the same one
    EXPECT_EQ(lab.Alarms()[0].Count, 1u);
    EXPECT_TRUE(lab.AlarmRows().TakeRaised().empty());
    // A limit the value is within raises nothing; one removed ends the alarm.
    lab.SetLimits("b", 1, Limits{std::nullopt, 5.0});
    lab.SetLimits("b", 0, Limits{});
    EXPECT_FALSE(lab.At(0).AnyBeyond());
    const auto events = lab.AlarmRows().TakeEvents();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].Kind, AlarmEventKind::Raised);
    EXPECT_EQ(events[1].Kind, AlarmEventKind::Ended);
    EXPECT_EQ(events[1].Row.Channel, 0);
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

// A bench whose clock is ahead of this computer's by more than the margin: its ticks are refused,
// and it shows why, never "muet", for as long as they come.
TEST_F(LabTest, BenchWhoseTicksAreRefusedIsNeverSilent) {
    const std::int64_t wall = T0 + 7 * 86400;
    const std::int64_t ahead = MaxTickAheadSeconds + 60;  // six minutes ahead
    for (std::int64_t s = 0; s < 400; ++s) {
        EXPECT_FALSE(lab.Receive("labo/b/mesures", Tick(wall + ahead + s), s * 1000));
        ASSERT_EQ(StatusAt("b", s * 1000 + 500), BenchStatus::ClockAhead) << s;
    }
    EXPECT_EQ(lab.At(0).AheadSeconds(), ahead + 399) << "the latest refused tick";
    EXPECT_EQ(lab.Counts().TooFarAhead, 400u);
    EXPECT_FALSE(lab.At(0).Latest());
    // The refused ticks stop: the bench is silent three periods later, as any bench.
    EXPECT_EQ(StatusAt("b", 399000 + 3 * UnknownPeriodSeconds * 1000), BenchStatus::ClockAhead);
    EXPECT_EQ(StatusAt("b", 399001 + 3 * UnknownPeriodSeconds * 1000), BenchStatus::Unknown);
    // A bench that was shown, then jumps ahead: its last values stay, stale, and it says why.
    Send("c", 0);
    Send("c", 1);
    lab.Receive("labo/c/mesures", Tick(wall + 3600), 2000);
    EXPECT_EQ(StatusAt("c", 2500), BenchStatus::Online) << "its last tick is recent";
    for (std::int64_t s = 3; s < 10; ++s)
        lab.Receive("labo/c/mesures", Tick(wall + 3600 + s), s * 1000);
    EXPECT_EQ(StatusAt("c", 9500), BenchStatus::ClockAhead);
    EXPECT_TRUE(lab.At(*lab.Find("c")).Stale(9500));
    EXPECT_NEAR(static_cast<double>(lab.At(*lab.Find("c")).AheadSeconds()), 3609, 1);
    // A clean stop published after them still shows.
    lab.Receive("labo/c/etat", "arrêté", 9600);
    EXPECT_EQ(StatusAt("c", 9700), BenchStatus::Stopped);
}

class StateAlarmTest : public LabTest {
  protected:
    // The bench ticks at 1 s from 0 to `last`, then nothing.
    void TicksUntil(const std::string& bench, std::int64_t last) {
        for (std::int64_t s = 0; s <= last; ++s)
            Send(bench, s);
    }
    // The window judges the states once a second.
    void WatchUntil(std::int64_t fromMs, std::int64_t toMs) {
        for (std::int64_t ms = fromMs; ms <= toMs; ms += 1000)
            lab.WatchStates(ms);
    }
};

TEST_F(StateAlarmTest, EachStateThatDeliversNothingRaisesAfterTheDelay) {
    const struct {
        const char* state;  // published after the ticks; none: the bench goes quiet
        BenchStatus shown;
        std::int64_t badFromMs;  // when the bench starts showing it
    } cases[] = {
        {nullptr, BenchStatus::Silent, 10000 + 3001},
        {"hors ligne", BenchStatus::Offline, 10500},
        {"carte absente", BenchStatus::DeviceAbsent, 10500},
        {"carte muette", BenchStatus::BoardSilent, 10500},
    };
    for (const auto& c : cases) {
        Lab fresh("labo");
        fresh.WallClockMs = [] { return (T0 + 7 * 86400) * 1000; };
        fresh.SetStateAlarmDelay(30);
        for (std::int64_t s = 0; s <= 10; ++s)
            fresh.Receive("labo/b/mesures", Tick(T0 + s), s * 1000);
        if (c.state)
            fresh.Receive("labo/b/etat", c.state, 10500);
        for (std::int64_t ms = 10500; ms < c.badFromMs + 30000; ms += 250) {
            fresh.WatchStates(ms);
            ASSERT_TRUE(fresh.Alarms().empty()) << c.state << " " << ms;
        }
        fresh.WatchStates(c.badFromMs + 30000 + 250);
        ASSERT_EQ(fresh.Alarms().size(), 1u) << (c.state ? c.state : "muet");
        const Alarm& row = fresh.Alarms()[0];
        EXPECT_TRUE(row.IsState());
        EXPECT_EQ(row.State, c.shown);
        EXPECT_EQ(row.DelaySeconds, 30);
        // Dated when the state began, on the receiving wall clock.
        EXPECT_NEAR(static_cast<double>(row.EpochSeconds), double(T0 + 7 * 86400 - 30), 1.0);
        const auto raised = fresh.AlarmRows().TakeRaised();
        ASSERT_EQ(raised.size(), 1u);
        EXPECT_EQ(raised[0].State, c.shown);
        fresh.WatchStates(c.badFromMs + 90000);  // one alarm for the whole stretch
        EXPECT_EQ(fresh.Alarms()[0].Count, 1u);
    }
}

TEST_F(StateAlarmTest, ABenchBackBeforeTheDelayRaisesNothingAndOneBackEndsItsAlarm) {
    lab.SetStateAlarmDelay(60);
    TicksUntil("b", 10);
    WatchUntil(10000, 13000 + 59000);  // silent from 13 s, back within the minute
    Send("b", 72);
    WatchUntil(72000, 72000);
    EXPECT_TRUE(lab.Alarms().empty());
    WatchUntil(73000, 76000 + 61000);
    ASSERT_EQ(lab.Alarms().size(), 1u);
    lab.AlarmRows().TakeEvents();
    Send("b", 140);
    lab.WatchStates(140000);
    const auto events = lab.AlarmRows().TakeEvents();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].Kind, AlarmEventKind::Ended);
    EXPECT_EQ(events[0].Row.State, BenchStatus::Silent);
    EXPECT_EQ(lab.Alarms().size(), 1u) << "the row waits for its acknowledgement";
    // A clean stop is wanted: no alarm.
    lab.AlarmRows().TakeRaised();
    lab.Receive("labo/b/etat", "arrêté", 141000);
    WatchUntil(141000, 400000);
    EXPECT_TRUE(lab.AlarmRows().TakeRaised().empty());
}

// A bench known only from a state the broker kept, that never ticked during the run, may be one
// taken away long ago: it raises nothing unless the site names it.
TEST_F(StateAlarmTest, OnlyBenchesThatTickedOrThatTheSiteNamesRaise) {
    lab.SetStateAlarmDelay(0);
    lab.Receive("labo/ancien/etat", "hors ligne", 0, true);
    lab.WatchStates(1000);
    EXPECT_TRUE(lab.Alarms().empty());
    lab.Follow({"ancien", "salle-*"});
    lab.Receive("labo/ancien/etat", "hors ligne", 2000, true);
    lab.Receive("labo/salle-b/etat", "carte absente", 2000);
    lab.WatchStates(3000);
    EXPECT_EQ(lab.Alarms().size(), 2u);
}

TEST_F(StateAlarmTest, RefusedTicksRaiseTheirStatesAlarm) {
    lab.SetStateAlarmDelay(5);
    const std::int64_t wall = T0 + 7 * 86400;
    for (std::int64_t s = 0; s <= 10; ++s) {
        lab.Receive("labo/b/mesures", Tick(wall + 3600 + s), s * 1000);
        lab.WatchStates(s * 1000);
    }
    ASSERT_EQ(lab.Alarms().size(), 1u);
    EXPECT_EQ(lab.Alarms()[0].State, BenchStatus::ClockAhead);
}

TEST_F(LabTest, GeneralThresholdsHoldWhereABenchHasNoneOfItsOwn) {
    lab.SetGeneralLimits("*", 0, Limits{std::nullopt, 3.0, 0.0, 0});
    lab.SetGeneralLimits("salle-b-*", 0, Limits{std::nullopt, 4.0, 0.0, 0});
    lab.SetLimits("salle-b-2", 0, Limits{std::nullopt, 2.0, 0.0, 0});
    const struct {
        const char* bench;
        double limit;
        const char* pattern;  // nullptr: the bench's own
    } cases[] = {
        {"a", 3.0, "*"},
        {"salle-b-1", 4.0, "salle-b-*"},  // the longer pattern is the more specific
        {"salle-b-2", 2.0, nullptr},      // its own wins
    };
    for (const auto& c : cases) {
        EXPECT_EQ(lab.LimitsOf(c.bench)[0].Max, c.limit) << c.bench;
        EXPECT_EQ(lab.GeneralPatternFor(c.bench, 0).has_value() && !lab.OwnLimitsOf(c.bench)[0].Max,
                  c.pattern != nullptr)
            << c.bench;
        Send(c.bench, 0, c.limit + 0.5);
        Send(c.bench, 1, c.limit - 0.2);  // inside every limit but its own... or beyond
        EXPECT_FALSE(lab.At(*lab.Find(c.bench)).BeyondLimits()[0]) << c.bench;
    }
    EXPECT_EQ(lab.Alarms().size(), 3u);
    EXPECT_FALSE(lab.LimitsOf("a")[1].Max) << "other channels keep none";
    // A general threshold set later judges the benches it names at once.
    Send("zz", 2, 2.9);
    lab.AlarmRows().TakeRaised();
    lab.SetGeneralLimits("z*", 0, Limits{std::nullopt, 2.5});
    EXPECT_TRUE(lab.At(*lab.Find("zz")).BeyondLimits()[0]);
    EXPECT_EQ(lab.AlarmRows().TakeRaised().size(), 1u);
    // Removed, the broader one holds again, and the alarm it no longer holds ends.
    lab.AlarmRows().TakeEvents();
    lab.SetGeneralLimits("z*", 0, Limits{});
    EXPECT_EQ(lab.General().size(), 2u);
    EXPECT_EQ(lab.LimitsOf("zz")[0].Max, 3.0);
    EXPECT_FALSE(lab.At(*lab.Find("zz")).BeyondLimits()[0]);
    const auto events = lab.AlarmRows().TakeEvents();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].Kind, AlarmEventKind::Ended);
}

}  // namespace
}  // namespace morvane
