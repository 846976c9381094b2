// The acquisition loop's tick as the recorder follows it: one line and one report per tick, each
// telling its own moment, and ticks that keep to the wall clock's seconds.
#include "serial/acquisition_loop.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QCoreApplication>
#include <atomic>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <thread>

#include "plot/raster_canvas.h"
#include "serial/wall_clock_ticks.h"
#include "support/fakes.h"

namespace morvane {
namespace {

using std::chrono::system_clock;

std::string TimeOfDay(system_clock::time_point time) {
    const std::time_t seconds = system_clock::to_time_t(time);
    std::tm local{};
    ::localtime_r(&seconds, &local);
    char text[16];
    std::strftime(text, sizeof text, "%H:%M:%S", &local);
    return text;
}

// A clock on which a second goes by at every look, as when each step of a tick (the reading,
// the write, the sync on a slow card) takes that long.
class SlowWorldClock : public ClockTexts {
  public:
    system_clock::time_point now = system_clock::from_time_t(1'200'000'000);
    std::string TimeText() override { return TimeOfDay(Next()); }
    std::string DateText() override { return "14/03/2008"; }
    ClockReading Read() override {
        const auto time = Next();
        return {time, TimeOfDay(time), "14/03/2008"};
    }

  private:
    system_clock::time_point Next() { return now += std::chrono::seconds(1); }
};

class LastReport : public TickObserver {
  public:
    std::optional<TickReport> report;
    void OnTick(const TickReport& r) override { report = r; }
};

// A loop that records into a file of a temporary folder, gone with it, on `Clock`.
template <typename Clock>
struct LoopOnFile {
    template <typename... ClockArguments>
    explicit LoopOnFile(ClockArguments... arguments) : clock(arguments...) {
        folder = ::mkdtemp(folder.data()) != nullptr ? folder : std::string{};
        path = folder + "/mesures.txt";
    }
    ~LoopOnFile() {
        loop.Recorder().StopRecording();
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    bool StartRecording() {
        return !folder.empty() &&
               !loop.Recorder().StartAppending(path, system_clock::now(), nullptr);
    }

    int argc = 0;
    QCoreApplication app{argc, nullptr};
    std::string folder = (std::filesystem::temp_directory_path() / "morvane-loop-XXXXXX").string();
    std::string path;
    AcquisitionState state;
    RasterCanvas canvas;
    Clock clock;
    const NumberTexts texts{","};
    testing::ReadoutTexts readouts;
    testing::RecordingMessageBox box;
    AcquisitionLoop loop{state, canvas, clock, texts, readouts, box};
};

TEST(AcquisitionLoopTick, TheLineAndTheReportTellOneMoment) {
    LoopOnFile<SlowWorldClock> bench;
    LastReport observer;
    bench.loop.SetTickObserver(&observer);
    ASSERT_TRUE(bench.StartRecording());

    for (int tick = 0; tick < 3; ++tick) {
        ASSERT_EQ(bench.loop.Tick(), std::nullopt);
        ASSERT_EQ(bench.loop.Recorder().WaitForWrites(), std::nullopt);
        ASSERT_TRUE(observer.report);
        std::ifstream in(bench.path, std::ios::binary);
        const std::string file{std::istreambuf_iterator<char>(in), {}};
        const auto lineStart = file.rfind("14/03/2008\t");
        ASSERT_NE(lineStart, std::string::npos);
        EXPECT_EQ(file.substr(lineStart + 11, 8), TimeOfDay(observer.report->Time));
    }
}

// A clock that moves by `step` at every look.
class SteppingClock : public ClockTexts {
  public:
    explicit SteppingClock(std::chrono::seconds step) : step_(step) {}
    system_clock::time_point now = system_clock::from_time_t(1'200'000'000);
    std::string TimeText() override { return TimeOfDay(now); }
    std::string DateText() override { return DateOf(now); }
    ClockReading Read() override {
        now += step_;
        return {now, TimeOfDay(now), DateOf(now)};
    }

  private:
    static std::string DateOf(system_clock::time_point time) {
        const std::time_t seconds = system_clock::to_time_t(time);
        std::tm local{};
        ::localtime_r(&seconds, &local);
        char text[16];
        std::strftime(text, sizeof text, "%d/%m/%Y", &local);
        return text;
    }
    std::chrono::seconds step_;
};

std::size_t LinesIn(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::string file{std::istreambuf_iterator<char>(in), {}};
    std::size_t lines = 0;
    for (auto at = file.find("/20"); at != std::string::npos; at = file.find("/20", at + 1))
        ++lines;
    return lines;
}

TEST(AcquisitionLoopTick, APeriodOfADayWritesALineEveryTick) {
    LoopOnFile<SteppingClock> bench(std::chrono::hours(24));
    ASSERT_TRUE(bench.StartRecording());
    for (int tick = 0; tick < 4; ++tick)
        ASSERT_EQ(bench.loop.Tick(), std::nullopt);
    bench.loop.Recorder().StopRecording();
    EXPECT_EQ(LinesIn(bench.path), 4u);
}

// Start instants at several phases of the second, with a period of a second and of a day: every
// tick falls at the same point of its second, one period after the previous one, so no two
// ticks share a second and none is skipped.
TEST(WallClockTicks, EveryTickFallsAtTheSamePointOfItsOwnSecond) {
    constexpr std::int64_t base = 1'200'000'000'000;
    for (const std::int64_t period : {1000LL, 2000LL, 86'400'000LL}) {
        for (const std::int64_t phase : {0LL, 1LL, 499LL, 500LL, 501LL, 998LL, 999LL}) {
            SCOPED_TRACE("period " + std::to_string(period) + " phase " + std::to_string(phase));
            const std::int64_t start = base + phase;
            std::int64_t tick = FirstTickMs(start, period);
            EXPECT_EQ(tick % 1000, TickPhaseMs);
            EXPECT_GE(tick - start, period - 500);
            EXPECT_LE(tick - start, period + 500);
            for (int n = 0; n < 5; ++n) {
                // The timer fired late by up to most of a second, or a little early.
                for (const std::int64_t late : {-3LL, 0LL, 20LL, 499LL}) {
                    const std::int64_t next = NextTickMs(tick, tick + late, period);
                    EXPECT_EQ(next - tick, period);
                }
                tick = NextTickMs(tick, tick, period);
                EXPECT_EQ(tick % 1000, TickPhaseMs);
            }
        }
    }
}

// A timer a little early waits for its instant; a wall clock set back by an hour does not stop
// the ticks for an hour.
TEST(WallClockTicks, AnEarlyWakeWaitsAndAClockSetBackStartsAfresh) {
    constexpr std::int64_t tick = 1'200'000'000'500;
    EXPECT_EQ(EarlyWakeTickMs(tick, tick - 3, 1000), tick);
    const std::int64_t setBack = tick - 3'600'000;
    const std::int64_t fresh = EarlyWakeTickMs(tick, setBack, 1000);
    EXPECT_EQ(fresh % 1000, TickPhaseMs);
    EXPECT_LE(fresh - setBack, 1500);
}

TEST(WallClockTicks, TicksMissedWhileHeldAreSkippedNotRunTwice) {
    constexpr std::int64_t tick = 1'200'000'000'500;
    EXPECT_EQ(NextTickMs(tick, tick + 3'200, 1000), tick + 4'000);
    EXPECT_EQ(NextTickMs(tick, tick + 1'000, 1000), tick + 2'000);
    // A tick late in its second has that second's line: the next falls in the next second.
    EXPECT_EQ(NextTickMs(tick, tick + 999, 1000), tick + 2'000);
}

// After a step of the wall clock the timer wakes at another point of the seconds than planned.
// A wake in the second of the previous tick (the clock set back) does not tick: the file has
// that second's line. A late wake (the clock set forward) ticks, unless in the last tenth of
// its second, and the next tick is in another second: never a tick without its line.
TEST(WallClockTicks, AStepOfTheClockNeverGivesTwoTicksInOneSecond) {
    constexpr std::int64_t t = 1'200'000'000'000;  // the start of a second
    constexpr std::int64_t second = t / 1000;
    const struct {
        std::int64_t now, scheduled;
        std::optional<std::int64_t> lastTickSecond;
        bool ticks;
    } wakes[] = {
        {t + 500, t + 500, second - 1, true},      // on time
        {t + 499, t + 500, second - 1, true},      // a millisecond early
        {t + 500, t + 500, second, false},         // set back into the last tick's second
        {t + 1'100, t + 500, second - 1, true},    // set forward by 0.6 s
        {t + 1'950, t + 500, second - 1, false},   // late, at the edge of its second
        {t + 999, t + 1'000, second - 1, true},    // a period off the phase, a bit early
        {t + 2'400, t + 500, std::nullopt, true},  // the first tick, late
    };
    for (const auto& w : wakes) {
        SCOPED_TRACE(w.now - t);
        EXPECT_EQ(MayTickAt(w.now, w.scheduled, w.lastTickSecond), w.ticks);
    }
    // The tick of a wake 0.6 s late is in the next second: the one after it is a second later,
    // not 0.4 s later in the same second (which had published a tick without a line).
    EXPECT_EQ(NextTickMs(t + 500, t + 1'100, 1000), t + 2'500);
    // Set back by 1.6 s: the first planned instant after now, in the second of the last tick,
    // where the wake does not tick and waits for the next one.
    EXPECT_EQ(EarlyWakeTickMs(t + 1'500, t - 100, 1000), t + 500);
    EXPECT_EQ(NextTickMs(t + 500, t + 500, 1000), t + 1'500);
    // A period of 7.5 s set back by a day keeps its instants.
    EXPECT_EQ((EarlyWakeTickMs(t + 7'500, t - 86'400'000, 7'500) - (t + 7'500)) % 7'500, 0);
}

// A disk whose sync does not come back until the test lets it (an SD card, a USB stick taking
// its time), and what it has done so far.
std::atomic<bool> syncReleased{false};
std::atomic<int> syncsStarted{0};
std::atomic<int> syncsDone{0};
int HeldSync(int) {
    ++syncsStarted;
    for (int i = 0; i < 6000 && !syncReleased; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ++syncsDone;
    return 0;
}

template <typename Condition>
bool WaitFor(Condition condition) {
    for (int i = 0; i < 6000 && !condition(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return condition();
}

// The tick hands its line over and returns while the disk still syncs the previous one, so
// the polls go on; a queue that fills up drops the newest lines, says so, and counts them once
// it has room again. No line that was queued is lost or reordered.
TEST(AcquisitionLoopTick, ASlowDiskHoldsNeitherTheTickNorThePolls) {
    LoopOnFile<SteppingClock> bench(std::chrono::seconds(1));
    AcquisitionLoop& loop = bench.loop;
    loop.Recorder().SetQueueBound(3);
    ASSERT_TRUE(bench.StartRecording());
    syncReleased = false;
    syncsStarted = 0;
    syncsDone = 0;
    DataRecorder::SetSyncForTests(&HeldSync);

    EXPECT_EQ(loop.Tick(), std::nullopt);
    EXPECT_EQ(syncsDone, 0) << "the tick waited for the disk";
    ASSERT_TRUE(WaitFor([] { return syncsStarted == 1; }));
    std::vector<std::string> told;
    for (int tick = 0; tick < 9; ++tick) {
        if (auto message = loop.Tick())
            told.push_back(*message);
    }
    EXPECT_EQ(syncsDone, 0);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_NE(told[0].find("trop lent"), std::string::npos) << told[0];

    syncReleased = true;
    EXPECT_EQ(loop.Recorder().WaitForWrites(), std::nullopt);
    const auto room = loop.Tick();
    ASSERT_TRUE(room.has_value());
    EXPECT_NE(room->find("6 lignes perdues"), std::string::npos) << *room;
    loop.Recorder().StopRecording();
    DataRecorder::SetSyncForTests(nullptr);
    EXPECT_EQ(LinesIn(bench.path), 5u);
}

}  // namespace
}  // namespace morvane
