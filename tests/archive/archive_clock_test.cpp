// morvane-archive with its machine's wall clock stepped under it: each step of a second or more
// is told once in its log, with its size and direction, so that the log's times read across it.
#include <gtest/gtest.h>
#include <QProcess>
#include <QTemporaryDir>

#include <signal.h>

#include <chrono>
#include <string>

#include "support/faketime.h"
#include "support/mosquitto_broker.h"

namespace morvane {
namespace {

std::size_t Count(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

TEST(ArchiveClock, EachStepOfTheClockIsToldOnceInTheLog) {
    if (!testing::FakeTimeAvailable())
        GTEST_SKIP() << "the faketime package is missing (./bootstrap.sh --test)";
    QTemporaryDir dir;
    const std::string stamp = dir.filePath("horloge").toStdString();
    testing::SetFakeTime(stamp, "+0");
    testing::MosquittoBroker broker;
    ASSERT_TRUE(broker.Start());
    QProcess archive;
    archive.setProcessEnvironment(testing::FakeTimeEnvironment(stamp));
    archive.setProcessChannelMode(QProcess::MergedChannels);
    // No database is needed for this: the archive keeps its journal while the base is away.
    archive.start(MORVANE_ARCHIVE_EXE,
                  {"--mqtt", QStringLiteral("127.0.0.1:%1").arg(broker.Port()), "--topic", "labo",
                   "--db", "host=" + dir.filePath("aucune") + " dbname=morvane", "--journal",
                   dir.filePath("journal")});
    ASSERT_TRUE(archive.waitForStarted(5000));
    std::string log;
    const auto waitFor = [&](const std::string& part) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (log.find(part) == std::string::npos && std::chrono::steady_clock::now() < end) {
            archive.waitForReadyRead(100);
            log += archive.readAll().toStdString();
        }
        return log.find(part) != std::string::npos;
    };
    ASSERT_TRUE(waitFor("archive : base")) << log;
    testing::SetFakeTime(stamp, "+3600");
    EXPECT_TRUE(waitFor("horloge avancée de 1 h 00 min 00 s")) << log;
    testing::SetFakeTime(stamp, "+3570");
    EXPECT_TRUE(waitFor("horloge reculée de 30 s")) << log;
    ::kill(static_cast<pid_t>(archive.processId()), SIGTERM);
    ASSERT_TRUE(archive.waitForFinished(10000));
    log += archive.readAll().toStdString();
    EXPECT_EQ(Count(log, "horloge avancée de 1 h 00 min 00 s"), 1u) << log;
    EXPECT_EQ(Count(log, "horloge reculée de 30 s"), 1u) << log;
    EXPECT_EQ(Count(log, "horloge "), 2u) << log;
}

}  // namespace
}  // namespace morvane
