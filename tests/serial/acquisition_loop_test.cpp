// The acquisition loop's tick as the recorder follows it: the record line and the tick's report
// tell one moment, however long the line takes to reach the disk.
#include "serial/acquisition_loop.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QCoreApplication>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "plot/raster_canvas.h"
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

TEST(AcquisitionLoopTick, TheLineAndTheReportTellOneMoment) {
    int argc = 0;
    QCoreApplication app(argc, nullptr);
    std::string folder = (std::filesystem::temp_directory_path() / "morvane-loop-XXXXXX").string();
    ASSERT_NE(::mkdtemp(folder.data()), nullptr);
    const std::string path = folder + "/mesures.txt";

    AcquisitionState state;
    RasterCanvas canvas;
    SlowWorldClock clock;
    const NumberTexts texts{","};
    testing::ReadoutTexts readouts;
    testing::RecordingMessageBox box;
    AcquisitionLoop loop(state, canvas, clock, texts, readouts, box);
    LastReport observer;
    loop.SetTickObserver(&observer);
    ASSERT_FALSE(loop.Recorder().StartAppending(path, system_clock::now(), nullptr));

    for (int tick = 0; tick < 3; ++tick) {
        ASSERT_EQ(loop.Tick(), std::nullopt);
        ASSERT_TRUE(observer.report);
        std::ifstream in(path, std::ios::binary);
        const std::string file{std::istreambuf_iterator<char>(in), {}};
        const auto lineStart = file.rfind("14/03/2008\t");
        ASSERT_NE(lineStart, std::string::npos);
        EXPECT_EQ(file.substr(lineStart + 11, 8), TimeOfDay(observer.report->Time));
    }
    loop.Recorder().StopRecording();
    std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace morvane
