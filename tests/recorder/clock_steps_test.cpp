// morvane-record with its wall clock stepped under it, as NTP steps a drifting clock, and started
// in 1970, as a board computer without a clock battery starts: every tick has one line and one
// message, every step of a second or more is told, a clock that cannot be right is told and
// recorded through.
#include <gtest/gtest.h>
#include <QProcess>
#include <QTemporaryDir>

#include <signal.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <functional>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/faketime.h"
#include "support/mosquitto_broker.h"
#include "support/mqtt_subscriber.h"
#include "support/recording_files.h"

namespace morvane {
namespace {

using testing::MosquittoBroker;
using testing::MqttSubscriber;

using testing::ReadFile;

// The date and time fields of each record line, as "date time".
std::vector<std::string> LineMoments(const std::string& file) {
    static const std::regex line(R"(^([^\t]+)\t(\d\d:\d\d:\d\d)\t)");
    std::vector<std::string> moments;
    std::istringstream in(file);
    for (std::string text; std::getline(in, text);) {
        std::smatch m;
        if (std::regex_search(text, m, line))
            moments.push_back(m[1].str() + " " + m[2].str());
    }
    return moments;
}

std::string TimeOf(const std::string& text) {
    static const std::regex time(R"((\d\d:\d\d:\d\d))");
    std::smatch m;
    return std::regex_search(text, m, time) ? m[1].str() : std::string();
}

std::size_t Count(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

class RecorderClockTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!testing::FakeTimeAvailable())
            GTEST_SKIP() << "the faketime package is missing (./bootstrap.sh --test)";
        testing::SetFakeTime(stamp, "+0");
        ASSERT_TRUE(broker.Start());
        subscriber = std::make_unique<MqttSubscriber>(broker.Port(), "labo/banc1/#");
        ASSERT_TRUE(subscriber->Ready());
        board.start(MORVANE_BOARD_EXE,
                    {"--link", QString::fromStdString(link), "--count", "1=0x020000"});
        ASSERT_TRUE(board.waitForStarted(5000));
        ASSERT_TRUE(board.waitForReadyRead(5000));
    }
    void TearDown() override {
        for (QProcess* process : {&recorder, &board}) {
            if (process->state() != QProcess::NotRunning) {
                process->kill();
                process->waitForFinished(3000);
            }
        }
    }
    void StartRecorder() {
        recorder.setProcessEnvironment(testing::FakeTimeEnvironment(stamp));
        recorder.setProcessChannelMode(QProcess::MergedChannels);
        recorder.start(MORVANE_RECORD_EXE, {"--port", QString::fromStdString(link), "--period", "1",
                                            "--output", QString::fromStdString(output), "--mqtt",
                                            QStringLiteral("127.0.0.1:%1").arg(broker.Port()),
                                            "--topic", "labo/banc1"});
        ASSERT_TRUE(recorder.waitForStarted(5000));
    }
    // Reads the recorder's log and the broker's messages until `done` holds, `seconds` at most.
    bool WaitFor(const std::function<bool()>& done, int seconds = 20) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (!done()) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            recorder.waitForReadyRead(50);
            log += recorder.readAll().toStdString();
            subscriber->Pump();
        }
        return true;
    }
    std::size_t Lines() const { return LineMoments(ReadFile(output)).size(); }
    bool WaitForLines(std::size_t more) {
        const std::size_t target = Lines() + more;
        return WaitFor([&] { return Lines() >= target; });
    }
    std::vector<std::string> Ticks() const {
        std::vector<std::string> times;
        for (const auto& message : subscriber->On("labo/banc1/mesures"))
            times.push_back(TimeOf(message.payload));
        return times;
    }
    std::string LastState() const {
        const auto states = subscriber->On("labo/banc1/etat");
        return states.empty() ? std::string() : states.back().payload;
    }
    // Ends the recorder and waits until the broker has given every tick of the file.
    void Stop() {
        ::kill(static_cast<pid_t>(recorder.processId()), SIGTERM);
        ASSERT_TRUE(recorder.waitForFinished(10000));
        log += recorder.readAll().toStdString();
        const std::size_t lines = Lines();
        EXPECT_TRUE(WaitFor([&] { return Ticks().size() >= lines && LastState() == "arrêté"; }))
            << log;
    }
    // One line per tick and one message per tick, the same seconds in the same order, and no
    // second twice in a row.
    void ExpectOneLineAndOneMessagePerTick() {
        const auto moments = LineMoments(ReadFile(output));
        const auto ticks = Ticks();
        std::vector<std::string> lineTimes;
        for (const auto& moment : moments)
            lineTimes.push_back(TimeOf(moment));
        EXPECT_EQ(lineTimes, ticks) << log;
        for (std::size_t i = 1; i < moments.size(); ++i)
            EXPECT_NE(moments[i], moments[i - 1]) << "line " << i + 1 << "\n" << log;
    }

    QTemporaryDir dir;
    std::string link = dir.filePath("carte").toStdString();
    std::string output = dir.filePath("mesures.txt").toStdString();
    std::string stamp = dir.filePath("horloge").toStdString();
    MosquittoBroker broker;
    std::unique_ptr<MqttSubscriber> subscriber;
    QProcess board;
    QProcess recorder;
    std::string log;
};

// Steps forward and back, of fractions of a second and of more, two ticks apart.
TEST_F(RecorderClockTest, EveryTickHasOneLineAndOneMessageThroughStepsAndEachStepIsTold) {
    const std::vector<std::string> offsets{"+0.6",  "+1.2", "+0.5", "+0.2", "+0.9", "+1.4", "+0",
                                           "+0.45", "+1.3", "-0.5", "-1.3", "+0.6", "+0"};
    StartRecorder();
    ASSERT_TRUE(WaitForLines(2)) << log;
    double before = 0;
    std::vector<std::string> told;
    for (const std::string& offset : offsets) {
        SCOPED_TRACE(offset);
        testing::SetFakeTime(stamp, offset);
        ASSERT_TRUE(WaitForLines(2)) << log;
        const double step = std::stod(offset) - before;
        before = std::stod(offset);
        if (std::abs(step) >= 1.0) {
            std::ostringstream size;
            size.precision(1);
            size << std::fixed << std::abs(step);
            std::string words = step > 0 ? "horloge avancée de " : "horloge reculée de ";
            words += size.str();
            words += " s";
            words.replace(words.find('.'), 1, ",");
            told.push_back(words);
        }
    }
    Stop();
    ExpectOneLineAndOneMessagePerTick();
    EXPECT_NE(log.find("(nouveau fichier)"), std::string::npos) << log;
    EXPECT_EQ(log.find("ajouté à la suite"), std::string::npos) << "a file just created\n" << log;
    ASSERT_EQ(told.size(), 3u);
    for (const std::string& words : told)
        EXPECT_EQ(Count(log, words), 1u) << words << "\n" << log;
    EXPECT_EQ(Count(log, "horloge avancée") + Count(log, "horloge reculée"), told.size()) << log;
}

// A board computer without a clock battery: told at once in the log and in the retained state,
// recorded all the same, and told again when NTP sets the clock.
TEST_F(RecorderClockTest, AStartIn1970IsToldRecordedThroughAndItsEndTold) {
    testing::SetFakeTime(stamp, "@1970-01-01 00:00:10");
    StartRecorder();
    ASSERT_TRUE(WaitForLines(3)) << log;
    ASSERT_TRUE(WaitFor([&] { return LastState() == "horloge fausse"; })) << LastState();
    const auto told = log.find("horloge fausse : elle indique ");
    ASSERT_NE(told, std::string::npos) << log;
    EXPECT_NE(log.substr(told, log.find('\n', told) - told).find("1970"), std::string::npos) << log;
    for (const auto& moment : LineMoments(ReadFile(output)))
        EXPECT_NE(moment.find("1970"), std::string::npos) << moment;
    EXPECT_EQ(log.find("horloge de nouveau plausible"), std::string::npos) << log;

    testing::SetFakeTime(stamp, "+0");
    ASSERT_TRUE(WaitFor([&] {
        return log.find("horloge de nouveau plausible") != std::string::npos &&
               LastState() == "en ligne";
    })) << log;
    ASSERT_TRUE(WaitForLines(2)) << log;
    Stop();
    ExpectOneLineAndOneMessagePerTick();
    EXPECT_EQ(Count(log, "horloge avancée de "), 1u) << log;
    EXPECT_NE(log.find(" j "), std::string::npos) << "a step of decades, in days: " << log;
    EXPECT_EQ(Count(log, "horloge fausse :"), 1u) << log;
    const auto moments = LineMoments(ReadFile(output));
    EXPECT_EQ(moments.back().find("1970"), std::string::npos) << moments.back();
}

}  // namespace
}  // namespace morvane
