// morvane-record run as a service would run it: against a board on a pty (morvane-board behind
// a link) and a real broker, ended by SIGTERM.
#include <gtest/gtest.h>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "support/mosquitto_broker.h"
#include "support/mqtt_subscriber.h"
#include "support/pty.h"
#include "support/recording_files.h"

extern char** environ;

namespace morvane {
namespace {

using testing::MosquittoBroker;
using testing::MqttSubscriber;

using testing::ReadFile;

// Time of day and the seven values, as "hh:mm:ss v0 v1 ... v6" with a point for decimals.
using Sample = std::string;

void AppendToFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::app) << bytes;
}

std::size_t Count(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

// A channel never measured is an empty field in the file and null in a message: both read here
// as "null".
std::vector<Sample> FileSamples(const std::string& file) {
    static const std::regex line(R"((\d\d:\d\d:\d\d)[^\t]*((?:\t(?:-?\d+[.,]\d{3})?){7})\r)");
    std::vector<Sample> samples;
    std::istringstream in(file);
    for (std::string text; std::getline(in, text);) {
        std::smatch m;
        if (!std::regex_search(text, m, line))
            continue;
        std::string values = m[2].str() + '\t';
        std::replace(values.begin(), values.end(), ',', '.');
        std::string sample = m[1].str();
        for (std::size_t at = 1; at < values.size(); at = values.find('\t', at) + 1) {
            const std::size_t end = values.find('\t', at);
            const std::string field = values.substr(at, end - at);
            sample += ' ' + (field.empty() ? std::string("null") : field);
        }
        samples.push_back(sample);
    }
    return samples;
}

struct Published {
    Sample sample;
    std::vector<bool> measured;
};

Published FromMessage(const std::string& json) {
    static const std::regex time(R"("heure":"[0-9-]+T(\d\d:\d\d:\d\d))");
    static const std::regex channel(R"("tension":(-?[0-9.]+|null),"mesure":(true|false))");
    Published p;
    std::smatch m;
    if (std::regex_search(json, m, time))
        p.sample = m[1];
    for (auto it = std::sregex_iterator(json.begin(), json.end(), channel);
         it != std::sregex_iterator(); ++it) {
        p.sample.append(" ").append((*it)[1].str());  // not " " + ...: a false -Wrestrict at -O2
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
        ASSERT_TRUE(board.waitForStarted(30000));
        ASSERT_TRUE(board.waitForReadyRead(30000));
    }
    void StartRecorder(const QStringList& arguments) {
        recorder.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        recorder.start(MORVANE_RECORD_EXE, arguments);
        ASSERT_TRUE(recorder.waitForStarted(30000));
    }
    static QStringList BrokerArguments(const MosquittoBroker& broker) {
        return {"--mqtt", QStringLiteral("127.0.0.1:%1").arg(broker.Port()), "--topic",
                "labo/banc1"};
    }
    // One run of the recorder on `arguments` for `ms`, ended by `signal`; its exit code (-1 when
    // killed) and what it wrote on stderr.
    struct Run {
        int exitCode;
        std::string log;
    };
    static Run RunFor(const QStringList& arguments, int ms, int signal = SIGTERM) {
        return RunUntil(
            arguments, [] { return false; }, ms, signal);
    }
    // The same, ended as soon as `done` holds (a slow machine takes longer to start).
    template <typename Done>
    static Run RunUntil(const QStringList& arguments, Done done, int ms, int signal = SIGTERM) {
        QProcess run;
        run.setProcessChannelMode(QProcess::MergedChannels);
        run.start(MORVANE_RECORD_EXE, arguments);
        EXPECT_TRUE(run.waitForStarted(30000));
        // A run that ends by itself ends the wait.
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end && !done() &&
               run.state() != QProcess::NotRunning)
            run.waitForFinished(50);
        if (run.state() != QProcess::NotRunning) {
            ::kill(static_cast<pid_t>(run.processId()), signal);
            EXPECT_TRUE(run.waitForFinished(30000));
        }
        const bool exited = run.exitStatus() == QProcess::NormalExit;
        return {exited ? run.exitCode() : -1, run.readAll().toStdString()};
    }
    // A run that ends once it has added `lines` lines to the output.
    Run RunForLines(std::size_t lines, int signal = SIGTERM) const {
        const std::size_t before = FileSamples(ReadFile(output)).size();
        return RunUntil(
            Recording("mesures.txt"),
            [&] { return FileSamples(ReadFile(output)).size() >= before + lines; }, 20000, signal);
    }
    // Waits until the output holds `lines` lines, 20 s at most.
    bool WaitForLines(std::size_t lines) const {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (FileSamples(ReadFile(output)).size() < lines) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return true;
    }
    QStringList Recording(const QString& outputName) const {
        return {"--port",   QString::fromStdString(link), "--period", "1",
                "--output", dir.filePath(outputName)};
    }
    // Reads what the broker sends until `done` holds; false if it never does.
    template <typename Done>
    static bool PumpUntil(MqttSubscriber& subscriber, Done done, int ms = 30000) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            subscriber.Pump();
            if (done())
                return true;
            if (std::chrono::steady_clock::now() > end)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    // The payloads received on `topic`, the last one when any.
    static std::string LastOn(const MqttSubscriber& subscriber, const std::string& topic) {
        const auto messages = subscriber.On(topic);
        return messages.empty() ? std::string() : messages.back().payload;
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
    ASSERT_TRUE(WaitForLines(3));
    ::kill(static_cast<pid_t>(recorder.processId()), SIGTERM);
    ASSERT_TRUE(recorder.waitForFinished(30000));
    EXPECT_EQ(recorder.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(recorder.exitCode(), 0);
    // The stopped state goes out after the last tick.
    EXPECT_TRUE(
        PumpUntil(subscriber, [&] { return LastOn(subscriber, "labo/banc1/etat") == "arrêté"; }));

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

std::vector<std::string> Payloads(const std::vector<testing::ReceivedMessage>& messages) {
    std::vector<std::string> payloads;
    for (const auto& message : messages)
        payloads.push_back(message.payload);
    return payloads;
}

// A board switched off behind a plugged adapter, and one still starting after a power cut: no
// value is made up while nothing answers (an empty field, null in the message), the broker's
// retained state and the log say the board is silent, and "en ligne" comes back with its first
// answer.
TEST_F(RecorderProgramTest, NothingIsMadeUpWhileTheBoardDoesNotAnswer) {
    struct Case {
        QStringList board;
        std::vector<std::string> states;
    };
    const std::vector<Case> cases{
        {{"--silent"}, {"en ligne", "carte muette", "arrêté"}},
        {{"--boot", "6500"}, {"en ligne", "carte muette", "en ligne", "arrêté"}},
    };
    const QStringList everyChannel{"--count", "0=0x010000", "--count", "1=0x010000",
                                   "--count", "2=0x010000", "--count", "3=0x010000",
                                   "--count", "4=0x010000", "--count", "5=0x010000",
                                   "--count", "6=0x010000"};
    const Sample silent = " null null null null null null null";
    const Sample answered = " 1.251 1.251 1.251 1.251 1.251 1.251 1.251";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.board.join(' ').toStdString());
        MosquittoBroker broker;
        ASSERT_TRUE(broker.Start());
        MqttSubscriber subscriber(broker.Port(), "labo/banc1/#");
        ASSERT_TRUE(subscriber.Ready());
        std::filesystem::remove(output);
        StartBoard(c.board + everyChannel);
        QProcess run;
        run.setProcessChannelMode(QProcess::MergedChannels);
        run.start(MORVANE_RECORD_EXE, Recording("mesures.txt") + BrokerArguments(broker));
        ASSERT_TRUE(run.waitForStarted(30000));
        const bool answers = c.board.first() == "--boot";
        // Five lines, every state but the stopped one, and a booting board's answers.
        ASSERT_TRUE(PumpUntil(
            subscriber,
            [&] {
                const auto lines = FileSamples(ReadFile(output));
                return lines.size() >= 5 &&
                       Payloads(subscriber.On("labo/banc1/etat")).size() >= c.states.size() - 1 &&
                       (!answers || lines.back().substr(8) == answered);
            },
            60000))
            << ::testing::PrintToString(Payloads(subscriber.On("labo/banc1/etat")));
        ::kill(static_cast<pid_t>(run.processId()), SIGTERM);
        ASSERT_TRUE(run.waitForFinished(30000));
        EXPECT_TRUE(PumpUntil(subscriber,
                              [&] { return LastOn(subscriber, "labo/banc1/etat") == "arrêté"; }));
        board.kill();
        board.waitForFinished(3000);

        const auto lines = FileSamples(ReadFile(output));
        ASSERT_GE(lines.size(), 5u);
        EXPECT_EQ(lines.front().substr(8), silent);
        EXPECT_EQ(lines.back().substr(8), answers ? answered : silent);
        // A tick in the middle of the first round of answers holds both forms.
        const std::regex neverMadeUp("( (null|1\\.251)){7}");
        for (const Sample& line : lines)
            EXPECT_TRUE(std::regex_match(line.substr(8), neverMadeUp)) << line;
        for (const auto& message : subscriber.On("labo/banc1/mesures")) {
            const Published p = FromMessage(message.payload);
            ASSERT_EQ(p.measured.size(), 7u) << message.payload;
            EXPECT_TRUE(std::regex_match(p.sample.substr(8), neverMadeUp)) << message.payload;
            if (p.sample.substr(8) == silent) {
                EXPECT_EQ(Count(message.payload, "\"tension\":null,\"mesure\":false"), 7u);
            }
        }
        EXPECT_EQ(Payloads(subscriber.On("labo/banc1/etat")), c.states);
        const std::string log = run.readAll().toStdString();
        EXPECT_NE(log.find("carte muette"), std::string::npos) << log;
        EXPECT_EQ(log.find("la carte répond de nouveau") != std::string::npos, answers) << log;
    }
}

// A board plugged in after the recorder started (a bench powered on in any order) is waited for
// as one that went away: retained "carte absente" meanwhile, then lines and "en ligne".
TEST_F(RecorderProgramTest, ABoardMissingAtTheStartIsWaitedFor) {
    MosquittoBroker broker;
    ASSERT_TRUE(broker.Start());
    MqttSubscriber subscriber(broker.Port(), "labo/banc1/etat");
    ASSERT_TRUE(subscriber.Ready());
    QProcess run;
    run.setProcessChannelMode(QProcess::MergedChannels);
    run.start(MORVANE_RECORD_EXE, Recording("mesures.txt") + BrokerArguments(broker));
    ASSERT_TRUE(run.waitForStarted(30000));
    ASSERT_TRUE(PumpUntil(
        subscriber, [&] { return LastOn(subscriber, "labo/banc1/etat") == "carte absente"; }));
    ASSERT_EQ(run.state(), QProcess::Running) << run.readAll().toStdString();
    {
        MqttSubscriber late(broker.Port(), "labo/banc1/etat");
        ASSERT_TRUE(PumpUntil(late, [&] { return !late.Messages().empty(); }));
        EXPECT_EQ(late.Messages().back().payload, "carte absente") << "retained while away";
        EXPECT_TRUE(late.Messages().back().retained);
    }
    StartBoard({});
    EXPECT_TRUE(WaitForLines(2));
    ::kill(static_cast<pid_t>(run.processId()), SIGTERM);
    ASSERT_TRUE(run.waitForFinished(30000));
    EXPECT_EQ(run.exitCode(), 0);
    EXPECT_TRUE(
        PumpUntil(subscriber, [&] { return LastOn(subscriber, "labo/banc1/etat") == "arrêté"; }));
    const auto states = Payloads(subscriber.Messages());
    ASSERT_GE(states.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(states.end() - 3, states.end()),
              (std::vector<std::string>{"carte absente", "en ligne", "arrêté"}));
    const std::string log = run.readAll().toStdString();
    EXPECT_NE(log.find("absent au démarrage"), std::string::npos) << log;
}

// A data file that cannot be opened at the start (here held by another program; a full disk
// does the same) does not end the recorder: the broker still gets every tick, the file is
// tried again at every tick, and the ticks it missed are counted once it starts.
TEST_F(RecorderProgramTest, ADataFileThatCannotStartIsTriedAgainWhileTheBrokerIsFed) {
    MosquittoBroker broker;
    ASSERT_TRUE(broker.Start());
    MqttSubscriber subscriber(broker.Port(), "labo/banc1/mesures");
    ASSERT_TRUE(subscriber.Ready());
    StartBoard({});
    AppendToFile(output, "");
    QProcess run;
    run.setProcessChannelMode(QProcess::MergedChannels);
    {
        const int held = ::open(output.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(held, 0);
        ASSERT_EQ(::flock(held, LOCK_EX), 0);
        run.start(MORVANE_RECORD_EXE, Recording("mesures.txt") + BrokerArguments(broker));
        ASSERT_TRUE(run.waitForStarted(30000));
        // Ticks published while the file is held: each tried the file and missed it.
        EXPECT_TRUE(
            PumpUntil(subscriber, [&] { return subscriber.On("labo/banc1/mesures").size() >= 2; }));
        ::close(held);
    }
    ASSERT_EQ(run.state(), QProcess::Running) << run.readAll().toStdString();
    EXPECT_FALSE(subscriber.On("labo/banc1/mesures").empty());
    EXPECT_TRUE(WaitForLines(2));
    ::kill(static_cast<pid_t>(run.processId()), SIGTERM);
    ASSERT_TRUE(run.waitForFinished(30000));
    EXPECT_EQ(run.exitCode(), 0);
    const std::string log = run.readAll().toStdString();
    EXPECT_NE(log.find("Nouvel essai"), std::string::npos) << log;
    EXPECT_NE(log.find("non enregistré"), std::string::npos) << log;
}

// The broker goes silent, then away, while the board is unplugged and plugged back; the broker
// comes back. What the recorder had handed over unacknowledged is sent again first: the
// retained state is the current one ("en ligne", not the old "carte absente"), and the ticks
// reach subscribers in order.
TEST_F(RecorderProgramTest, AfterABrokerOutageTheBrokerHoldsTheCurrentState) {
    MosquittoBroker broker;
    ASSERT_TRUE(broker.Start());
    StartBoard({});
    StartRecorder(Recording("mesures.txt") + BrokerArguments(broker));
    ASSERT_TRUE(WaitForLines(2));
    broker.Signal(SIGSTOP);
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    ::kill(static_cast<pid_t>(board.processId()), SIGUSR1);  // unplugged
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    broker.Signal(SIGKILL);
    broker.Stop();
    ::kill(static_cast<pid_t>(board.processId()), SIGUSR1);  // plugged back
    const std::size_t before = FileSamples(ReadFile(output)).size();
    ASSERT_TRUE(WaitForLines(before + 2));
    const std::string lastBeforeRestart = FileSamples(ReadFile(output)).back().substr(0, 8);
    ASSERT_TRUE(broker.Start());
    MqttSubscriber subscriber(broker.Port(), "labo/banc1/#");
    ASSERT_TRUE(subscriber.Ready());
    // What was sent again, then the state, then the queue go out before a tick of after the
    // restart: once one has come, all of them have.
    ASSERT_TRUE(PumpUntil(
        subscriber,
        [&] {
            const auto ticks = subscriber.On("labo/banc1/mesures");
            return ticks.size() >= 3 &&
                   FromMessage(ticks.back().payload).sample.substr(0, 8) > lastBeforeRestart;
        },
        60000))
        << subscriber.On("labo/banc1/mesures").size() << " ticks";
    EXPECT_EQ(LastOn(subscriber, "labo/banc1/etat"), "en ligne")
        << ::testing::PrintToString(Payloads(subscriber.On("labo/banc1/etat")));

    std::vector<std::string> times;
    for (const auto& message : subscriber.On("labo/banc1/mesures"))
        times.push_back(FromMessage(message.payload).sample.substr(0, 8));
    ASSERT_GE(times.size(), 3u);
    EXPECT_TRUE(std::is_sorted(times.begin(), times.end()))
        << "an older tick after a newer one: " << ::testing::PrintToString(times);
    MqttSubscriber late(broker.Port(), "labo/banc1/etat");
    ASSERT_TRUE(PumpUntil(late, [&] { return !late.Messages().empty(); }));
    EXPECT_EQ(late.Messages().back().payload, "en ligne")
        << ::testing::PrintToString(Payloads(subscriber.On("labo/banc1/etat")));
}

// A lab view that looks at the retained state must tell a board that is gone from a recorder
// that runs.
TEST_F(RecorderProgramTest, StateSaysWhileTheBoardIsAwayAndAgainOnItsReturn) {
    MosquittoBroker broker;
    ASSERT_TRUE(broker.Start());
    MqttSubscriber subscriber(broker.Port(), "labo/banc1/etat");
    ASSERT_TRUE(subscriber.Ready());
    // Unplugged and plugged back by the test's own signals, once the recorder has seen each.
    StartBoard({});
    StartRecorder(QStringList{"--port", QString::fromStdString(link), "--period", "1"} +
                  BrokerArguments(broker));
    const auto stateIs = [&](const char* state) {
        return PumpUntil(subscriber,
                         [&] { return LastOn(subscriber, "labo/banc1/etat") == state; });
    };
    ASSERT_TRUE(stateIs("en ligne"));
    ::kill(static_cast<pid_t>(board.processId()), SIGUSR1);  // unplugged
    ASSERT_TRUE(stateIs("carte absente"));
    {
        MqttSubscriber late(broker.Port(), "labo/banc1/etat");
        ASSERT_TRUE(PumpUntil(late, [&] { return !late.Messages().empty(); }));
        EXPECT_EQ(late.Messages().back().payload, "carte absente") << "retained while away";
        EXPECT_TRUE(late.Messages().back().retained);
    }
    ::kill(static_cast<pid_t>(board.processId()), SIGUSR1);  // plugged back
    ASSERT_TRUE(stateIs("en ligne"));
    ::kill(static_cast<pid_t>(recorder.processId()), SIGTERM);
    ASSERT_TRUE(recorder.waitForFinished(30000));
    EXPECT_TRUE(stateIs("arrêté"));
    std::vector<std::string> states;
    for (const auto& message : subscriber.Messages())
        states.push_back(message.payload);
    const std::vector<std::string> expected{"en ligne", "carte absente", "en ligne", "arrêté"};
    EXPECT_EQ(states, expected);
}

// A channel that stays silent after the board's return holds the lines back only for a while;
// the log then names it.
TEST_F(RecorderProgramTest, AChannelSilentAfterTheReturnIsNamedInTheLog) {
    StartBoard({"--mute", "3", "--unplug-after", "1500", "--unplug-for", "1500"});
    QProcess run;
    run.setProcessChannelMode(QProcess::MergedChannels);
    run.start(MORVANE_RECORD_EXE, Recording("mesures.txt"));
    ASSERT_TRUE(run.waitForStarted(30000));
    QByteArray log;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!log.contains("canal 3 muet") && std::chrono::steady_clock::now() < until) {
        run.waitForReadyRead(200);
        log += run.readAll();
    }
    ::kill(static_cast<pid_t>(run.processId()), SIGTERM);
    ASSERT_TRUE(run.waitForFinished(30000));
    EXPECT_TRUE(log.contains("canal 3 muet depuis le retour")) << log.toStdString();
    EXPECT_EQ(run.exitCode(), 0);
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
    ASSERT_TRUE(recorder.waitForStarted(30000));
    QByteArray log;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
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
    ASSERT_TRUE(recorder.waitForFinished(30000));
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
        ASSERT_TRUE(run.waitForFinished(30000));
        EXPECT_EQ(run.exitCode(), 2) << arguments.join(' ').toStdString();
        EXPECT_FALSE(run.readAllStandardError().isEmpty());
        EXPECT_NE(::access(output.c_str(), F_OK), 0) << "no file for refused options";
    }
}

// Three starts on the same file, the second killed, then a line cut by a power cut: every line
// written stays, in order, and the next line starts on a line of its own.
TEST_F(RecorderProgramTest, RestartsAndACutLineKeepEveryEarlierLineInOrder) {
    StartBoard({});
    const Run first = RunForLines(2);
    EXPECT_EQ(first.exitCode, 0) << first.log;
    const std::string afterFirst = ReadFile(output);
    ASSERT_GE(FileSamples(afterFirst).size(), 2u) << afterFirst;

    const Run second = RunForLines(2, SIGKILL);
    EXPECT_EQ(second.exitCode, -1);
    // The killed recorder could not take back its exclusive use of the board's pty, which the
    // board keeps open; a real device is released with its last user. A new board, as after a
    // power cut.
    board.kill();
    board.waitForFinished(3000);
    StartBoard({});
    // A write cannot be cut by a signal; a power cut can leave part of one on the disk.
    AppendToFile(output, "16/12/2026\t14:0");
    const std::string afterSecond = ReadFile(output);
    ASSERT_GT(FileSamples(afterSecond).size(), FileSamples(afterFirst).size() + 1);

    const Run third = RunForLines(2);
    EXPECT_EQ(third.exitCode, 0) << third.log;
    EXPECT_NE(third.log.find("dernière ligne incomplète"), std::string::npos) << third.log;

    const std::string last = ReadFile(output);
    EXPECT_EQ(last.rfind(afterSecond, 0), 0u) << "nothing written before was changed";
    EXPECT_EQ(last.substr(afterSecond.size(), 20), "#ligne interrompue\r\n")
        << "the torn line was marked and ended";
    EXPECT_EQ(Count(last, "Morvane 7 canaux"), 1u);
    const auto samples = FileSamples(last);
    EXPECT_GT(samples.size(), FileSamples(afterSecond).size() + 1);
    EXPECT_TRUE(std::is_sorted(samples.begin(), samples.end())) << last;
    EXPECT_EQ(last.substr(last.size() - 2), "\r\n");
    QDir folder(dir.path());
    EXPECT_EQ(folder.entryList({"*.BAK*"}, QDir::Files).size(), 0) << "nothing renamed";
}

TEST_F(RecorderProgramTest, AFileOfAnotherKindIsRefusedWithTwoAndLeftUntouched) {
    StartBoard({});
    const std::string notes = "courses : pain, lait\n";
    AppendToFile(output, notes);
    const Run run = RunFor(Recording("mesures.txt"), 30000);  // ends by itself
    EXPECT_EQ(run.exitCode, 2) << run.log;
    EXPECT_NE(run.log.find("n'est pas un fichier de données de Morvane"), std::string::npos)
        << run.log;
    EXPECT_EQ(ReadFile(output), notes);
}

TEST_F(RecorderProgramTest, AClockNamedOutputOpensANewFileWithItsHeaderWhenTheNameChanges) {
    StartBoard({});
    const auto files = [&] { return QDir(dir.path()).entryList({"mesures-*.txt"}, QDir::Files); };
    const Run run = RunUntil(
        Recording("mesures-%H%M%S.txt"), [&] { return files().size() >= 3; }, 20000);
    EXPECT_EQ(run.exitCode, 0) << run.log;
    ASSERT_GE(files().size(), 3) << run.log;
    for (const QString& name : files()) {
        const std::string file = ReadFile(dir.filePath(name).toStdString());
        EXPECT_EQ(file.rfind("Morvane 7 canaux\r\n", 0), 0u) << name.toStdString();
        EXPECT_EQ(Count(file, "Morvane 7 canaux"), 1u);
    }
    EXPECT_NE(run.log.find("nouveau fichier de données"), std::string::npos) << run.log;
}

// The terminal's reader stops (Ctrl-S): the status line cannot be written, the lines go on.
TEST_F(RecorderProgramTest, AStoppedTerminalDoesNotStopTheLines) {
    StartBoard({});
    testing::Pty terminal;
    termios mode{};
    ::tcgetattr(terminal.slave.Get(), &mode);
    mode.c_iflag |= IXON;
    ::tcsetattr(terminal.slave.Get(), TCSANOW, &mode);
    recorder.setStandardErrorFile(QString::fromStdString(terminal.path));
    recorder.start(MORVANE_RECORD_EXE, Recording("mesures.txt"));
    ASSERT_TRUE(recorder.waitForStarted(30000));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    terminal.Send({0x13});  // Ctrl-S
    EXPECT_TRUE(WaitForLines(3)) << "lines go on behind a held terminal";
    ::kill(static_cast<pid_t>(recorder.processId()), SIGTERM);
    ASSERT_TRUE(recorder.waitForFinished(30000)) << "a held terminal does not hold the end either";
    EXPECT_EQ(recorder.exitCode(), 0);
}

// A reader that ended (a `| tee` stopped): the recording goes on, nothing is written there.
TEST_F(RecorderProgramTest, AnOutputWhoseReaderEndedDoesNotEndTheRun) {
    StartBoard({});
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    ::close(ends[0]);
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
    ::posix_spawn_file_actions_adddup2(&actions, ends[1], STDERR_FILENO);
    std::vector<std::string> args{MORVANE_RECORD_EXE, "--port", link, "--period", "1",
                                  "--output",         output};
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    ASSERT_EQ(::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
    ::posix_spawn_file_actions_destroy(&actions);
    ::close(ends[1]);

    EXPECT_TRUE(WaitForLines(2));
    int status = 0;
    EXPECT_EQ(::waitpid(pid, &status, WNOHANG), 0) << "still recording";
    ::kill(pid, SIGTERM);
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_GE(FileSamples(ReadFile(output)).size(), 2u);
}

// The recorder says in its own words which path it could not open and why; with a
// JOURNAL_STREAM that names another stream (inherited from a desktop session) it stamps its
// lines itself.
TEST_F(RecorderProgramTest, APortThatCannotBeOpenedIsNamedWithItsReason) {
    struct Case {
        QString port;
        std::string reason;
    };
    const Case cases[] = {
        {dir.path(), "c'est un dossier"},
    };
    for (const Case& c : cases) {
        QProcess run;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("JOURNAL_STREAM", "1:1");
        run.setProcessEnvironment(environment);
        run.start(MORVANE_RECORD_EXE, {"--port", c.port, "--period", "1"});
        ASSERT_TRUE(run.waitForFinished(30000));
        EXPECT_EQ(run.exitCode(), 1);
        const std::string log = run.readAllStandardError().toStdString();
        EXPECT_NE(log.find("Impossible d'ouvrir le port série « " + c.port.toStdString() +
                           " » : " + c.reason + "."),
                  std::string::npos)
            << log;
        EXPECT_TRUE(std::regex_search(log, std::regex(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d)")))
            << "stamped: " << log;
    }
}

}  // namespace
}  // namespace morvane
