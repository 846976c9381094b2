// morvane-record run as a service would run it: against a board on a pty (morvane-board behind
// a link) and a real broker, ended by SIGTERM.
#include <gtest/gtest.h>
#include <QProcess>
#include <QTemporaryDir>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "support/mosquitto_broker.h"
#include "support/mqtt_subscriber.h"

namespace morvane {
namespace {

using testing::MosquittoBroker;
using testing::MqttSubscriber;

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Time of day and the seven values, as "hh:mm:ss v0 v1 ... v6" with a point for decimals.
using Sample = std::string;

std::vector<Sample> FileSamples(const std::string& file) {
    static const std::regex line(R"((\d\d:\d\d:\d\d)[^\t]*((?:\t-?\d+[.,]\d{3}){7})\r)");
    std::vector<Sample> samples;
    std::istringstream in(file);
    for (std::string text; std::getline(in, text);) {
        std::smatch m;
        if (!std::regex_search(text, m, line))
            continue;
        std::string values = m[2];
        std::replace(values.begin(), values.end(), ',', '.');
        std::replace(values.begin(), values.end(), '\t', ' ');
        samples.push_back(m[1].str() + values);
    }
    return samples;
}

struct Published {
    Sample sample;
    std::vector<bool> measured;
};

Published FromMessage(const std::string& json) {
    static const std::regex time(R"("heure":"[0-9-]+T(\d\d:\d\d:\d\d))");
    static const std::regex channel(R"("tension":(-?[0-9.]+),"mesure":(true|false))");
    Published p;
    std::smatch m;
    if (std::regex_search(json, m, time))
        p.sample = m[1];
    for (auto it = std::sregex_iterator(json.begin(), json.end(), channel);
         it != std::sregex_iterator(); ++it) {
        p.sample += " " + (*it)[1].str();
        p.measured.push_back((*it)[2] == "true");
    }
    return p;
}

class RecorderProgramTest : public ::testing::Test {
  protected:
    void TearDown() override {
        for (QProcess* process : {&recorder, &board}) {
            if (process->state() != QProcess::NotRunning) {
                process->kill();
                process->waitForFinished(3000);
            }
        }
    }
    void StartBoard(const QStringList& extra) {
        board.start(MORVANE_BOARD_EXE, QStringList{"--link", QString::fromStdString(link)} + extra);
        ASSERT_TRUE(board.waitForStarted(5000));
        ASSERT_TRUE(board.waitForReadyRead(5000));
    }
    void StartRecorder(const QStringList& arguments) {
        recorder.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        recorder.start(MORVANE_RECORD_EXE, arguments);
        ASSERT_TRUE(recorder.waitForStarted(5000));
    }
    static QStringList BrokerArguments(const MosquittoBroker& broker) {
        return {"--mqtt", QStringLiteral("127.0.0.1:%1").arg(broker.Port()), "--topic",
                "labo/banc1"};
    }
    static void Pump(MqttSubscriber& subscriber, int ms) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end) {
            subscriber.Pump();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    QTemporaryDir dir;
    std::string link = dir.filePath("carte").toStdString();
    std::string output = dir.filePath("mesures.txt").toStdString();
    QProcess board;
    QProcess recorder;
};

TEST_F(RecorderProgramTest, FileAndBrokerAgreeLineForLineAndSigtermEndsCleanly) {
    MosquittoBroker broker;
    ASSERT_TRUE(broker.Start());
    MqttSubscriber subscriber(broker.Port(), "labo/banc1/#");
    ASSERT_TRUE(subscriber.Ready());
    StartBoard({"--count", "1=0x020000", "--mute", "5"});
    StartRecorder(QStringList{"--port", QString::fromStdString(link), "--period", "1", "--output",
                              QString::fromStdString(output)} +
                  BrokerArguments(broker));
    Pump(subscriber, 4600);
    ::kill(static_cast<pid_t>(recorder.processId()), SIGTERM);
    ASSERT_TRUE(recorder.waitForFinished(8000));
    EXPECT_EQ(recorder.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(recorder.exitCode(), 0);
    Pump(subscriber, 300);

    const std::string file = ReadFile(output);
    EXPECT_EQ(file.substr(file.size() - 2), "\r\n") << "the last line is whole";
    const auto lines = FileSamples(file);
    ASSERT_GE(lines.size(), 3u) << file;
    std::vector<Published> published;
    for (const auto& message : subscriber.On("labo/banc1/mesures"))
        published.push_back(FromMessage(message.payload));
    // One line per tick whose time text is new, one message per tick.
    std::vector<Sample> messageSamples;
    for (const Published& p : published) {
        ASSERT_EQ(p.measured.size(), 7u);
        EXPECT_FALSE(p.measured[5]) << "the muted channel is published as held";
        if (messageSamples.empty() || messageSamples.back().substr(0, 8) != p.sample.substr(0, 8))
            messageSamples.push_back(p.sample);
    }
    EXPECT_EQ(messageSamples, lines);
    EXPECT_NE(lines.back().find(" 2.502 "), std::string::npos) << lines.back();
    const auto states = subscriber.On("labo/banc1/etat");
    ASSERT_FALSE(states.empty());
    EXPECT_EQ(states.back().payload, "arrêté");
}

// A lab view that looks at the retained state must tell a board that is gone from a recorder
// that runs.
TEST_F(RecorderProgramTest, StateSaysWhileTheBoardIsAwayAndAgainOnItsReturn) {
    MosquittoBroker broker;
    ASSERT_TRUE(broker.Start());
    MqttSubscriber subscriber(broker.Port(), "labo/banc1/etat");
    ASSERT_TRUE(subscriber.Ready());
    StartBoard({"--unplug-after", "1500", "--unplug-for", "3000"});
    StartRecorder(QStringList{"--port", QString::fromStdString(link), "--period", "1"} +
                  BrokerArguments(broker));
    Pump(subscriber, 3500);
    {
        MqttSubscriber late(broker.Port(), "labo/banc1/etat");
        Pump(late, 300);
        ASSERT_FALSE(late.Messages().empty());
        EXPECT_EQ(late.Messages().back().payload, "carte absente") << "retained while away";
        EXPECT_TRUE(late.Messages().back().retained);
    }
    Pump(subscriber, 3500);
    ::kill(static_cast<pid_t>(recorder.processId()), SIGTERM);
    ASSERT_TRUE(recorder.waitForFinished(8000));
    Pump(subscriber, 300);
    std::vector<std::string> states;
    for (const auto& message : subscriber.Messages())
        states.push_back(message.payload);
    const std::vector<std::string> expected{"en ligne", "carte absente", "en ligne", "arrêté"};
    EXPECT_EQ(states, expected);
}

// The password read, the process can no longer be dumped nor read by another process of its
// user; the log warns of a password file that every user may read, and of a password sent
// without TLS.
TEST_F(RecorderProgramTest, PasswordIsGuardedAndItsRisksAreTold) {
    MosquittoBroker broker(MosquittoBroker::Options{{{"banc1", "s3cret"}}, false});
    ASSERT_TRUE(broker.Start());
    const std::string password = dir.filePath("banc1.password").toStdString();
    std::ofstream(password) << "s3cret\n";
    ::chmod(password.c_str(), 0644);
    StartBoard({});
    recorder.start(MORVANE_RECORD_EXE,
                   QStringList{"--port", QString::fromStdString(link), "--period", "1"} +
                       BrokerArguments(broker) +
                       QStringList{"--mqtt-user", "banc1", "--mqtt-password-file",
                                   QString::fromStdString(password)});
    ASSERT_TRUE(recorder.waitForStarted(5000));
    QByteArray log;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!log.contains("connecté") && std::chrono::steady_clock::now() < until) {
        recorder.waitForReadyRead(200);
        log += recorder.readAllStandardError();
    }
    // A process that cannot be dumped has its /proc files owned by root.
    struct stat info {};
    const std::string environ = "/proc/" + std::to_string(recorder.processId()) + "/environ";
    ASSERT_EQ(::stat(environ.c_str(), &info), 0);
    const bool guarded = info.st_uid == 0;
    ::kill(static_cast<pid_t>(recorder.processId()), SIGTERM);
    ASSERT_TRUE(recorder.waitForFinished(8000));
    log += recorder.readAllStandardError();
    const std::string text = log.toStdString();
    EXPECT_NE(text.find("peut être lu par tous"), std::string::npos) << text;
    EXPECT_NE(text.find("en clair"), std::string::npos) << text;
    EXPECT_EQ(text.find("s3cret"), std::string::npos) << text;
    if (::geteuid() == 0)
        GTEST_SKIP() << "as root the files of every process are root's: run as a user to see "
                        "the process made undumpable";
    EXPECT_TRUE(guarded) << "the process holding the password can be dumped";
}

TEST_F(RecorderProgramTest, RefusedOptionsExitWithTwoAndWriteNothing) {
    StartBoard({});
    // Bytes that are no UTF-8 cannot travel as a QString argument: a configuration file holds them.
    const std::string badTopic = dir.filePath("topic.conf").toStdString();
    std::ofstream(badTopic) << "topic = labo/banc\xff\n";
    const std::string noCertificate = dir.filePath("ca.pem").toStdString();
    std::ofstream(noCertificate) << "pas un certificat\n";
    const QStringList withBroker{
        "--port",   QString::fromStdString(link),   "--period", "1",
        "--output", QString::fromStdString(output), "--mqtt",   "127.0.0.1:1883"};
    const QStringList cases[] = {
        withBroker + QStringList{"--config", QString::fromStdString(badTopic)},
        withBroker + QStringList{"--topic", "labo//banc1"},
        withBroker +
            QStringList{"--topic", "t", "--mqtt-cafile", QString::fromStdString(noCertificate)},
        withBroker + QStringList{"--topic", "t", "--vref-plus", "1e60"},
        {"--port", QString::fromStdString(link), "--period", "0,5", "--output",
         QString::fromStdString(output)},
        {"--port", QString::fromStdString(link), "--period", "1", "--output",
         QString::fromStdString(output), "--mqtt", "127.0.0.1:1883"},
        {"--period", "1", "--output", QString::fromStdString(output)},
    };
    for (const QStringList& arguments : cases) {
        QProcess run;
        run.start(MORVANE_RECORD_EXE, arguments);
        ASSERT_TRUE(run.waitForFinished(5000));
        EXPECT_EQ(run.exitCode(), 2) << arguments.join(' ').toStdString();
        EXPECT_FALSE(run.readAllStandardError().isEmpty());
        EXPECT_NE(::access(output.c_str(), F_OK), 0) << "no file for refused options";
    }
}

}  // namespace
}  // namespace morvane
