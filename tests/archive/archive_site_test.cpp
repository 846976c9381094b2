// The site's chain end to end: real recorders on simulated boards (ptys) publishing to a real
// mosquitto, the archive storing into a real PostgreSQL cluster; the archive killed and
// restarted, the database stopped a while and started again, the broker restarted. Every line of
// every recorder's file must be in the archive exactly once, with its values.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QCoreApplication>
#include <QProcess>
#include <filesystem>
#include <fstream>

#include "archive/file_import.h"
#include "archive_fixture.h"
#include "recording/local_time.h"
#include "recording/recording_reader.h"
#include "site_db/site_database.h"
#include "support/recording_files.h"

namespace morvane::archive {
namespace {

using testing::ReadFile;
using testing::WaitFor;
namespace fs = std::filesystem;

// Two recorders write text files while the test disturbs the archive, the database and the broker
// in turn. Those files are the reference: FileTicks turns them into ticks, Archived reads the same
// benches back from the database, and the two lists are compared index by index. A core
// application must exist before any QProcess runs, and TZ must be set before the recorders start,
// since they inherit the environment.
void EnsureCoreApplication() {
    static int argc = 1;
    static char name[] = "archive_site_test";
    static char* argv[] = {name, nullptr};
    if (QCoreApplication::instance() == nullptr)
        new QCoreApplication(argc, argv);
}

// The file's lines as ticks, read with the viewer's reader as --import reads them.
std::vector<site_db::Tick> FileTicks(const std::string& path) {
    const std::string bytes = ReadFile(path);
    const viewer::Recording recording = viewer::ReadRecording(bytes);
    viewer::MemorySource source(bytes);
    std::vector<site_db::Tick> ticks;
    for (std::size_t b = 0; b < recording.blocks.size(); ++b) {
        const viewer::Block& block = recording.blocks[b];
        const std::int64_t midnight = viewer::DayOf(block.date, recording.order) * 86400;
        // Passing b as both ends keeps each call to one block, so midnight and block.base suit
        // every line the callback receives.
        viewer::ReadLinesBack(recording, source, b, b, [&](const viewer::LineRead& line) {
            site_db::Tick tick;
            // Taking block.base off leaves the seconds since local midnight: 3600 on day 20000
            // gives 1728003600, which EpochOfLocal converts from local time and which stays the
            // same under UTC.
            tick.epoch = viewer::EpochOfLocal(midnight + (line.time - block.base));
            tick.mv = *line.values;
            // The file shows which channels have a value, not whether it was held, so only known
            // is filled and later compared.
            tick.known = line.measured;
            ticks.push_back(tick);
        });
    }
    return ticks;
}

struct Bench {
    std::string name;
    std::string link;
    std::string output;
    QProcess board;
    QProcess recorder;
};

class ArchiveSiteTest : public testing::ArchiveFixture {
  protected:
    void SetUp() override {
        EnsureCoreApplication();
        // The recorders write UTC clock texts, which the comparison reads back in UTC.
        ::setenv("TZ", "UTC", 1);
        ::tzset();
        StartServers("morvane-site-test");
    }
    void TearDown() override {
        // A failed ASSERT leaves the test early with processes still running. Each recorder is
        // ended before its board, so it never outlives the port it reads.
        for (Bench& bench : benches_)
            for (QProcess* process : {&bench.recorder, &bench.board})
                if (process->state() != QProcess::NotRunning) {
                    process->kill();
                    process->waitForFinished(3000);
                }
        ArchiveFixture::TearDown();
    }

    // The name must be set first: the link, the output file and the topic derive from it, and
    // Archived later queries the same name.
    void StartBench(Bench& bench) {
        bench.link = folder_ + "/carte-" + bench.name;
        bench.output = folder_ + "/" + bench.name + ".txt";
        bench.board.start(MORVANE_BOARD_EXE, {"--link", QString::fromStdString(bench.link)});
        ASSERT_TRUE(bench.board.waitForStarted(30000));
        // Being launched is not enough: the recorder waits until the board has printed something.
        ASSERT_TRUE(bench.board.waitForReadyRead(30000));
        bench.recorder.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        bench.recorder.start(MORVANE_RECORD_EXE,
                             {"--port", QString::fromStdString(bench.link), "--period", "1",
                              "--output", QString::fromStdString(bench.output), "--mqtt",
                              QStringLiteral("127.0.0.1:%1").arg(broker_->Port()), "--topic",
                              QString::fromStdString("site/" + bench.name)});
        ASSERT_TRUE(bench.recorder.waitForStarted(30000));
    }
    std::size_t Lines(const Bench& bench) { return FileTicks(bench.output).size(); }
    // Until every bench's file has `more` lines beyond what it had.
    bool WaitForMoreLines(std::size_t more) {
        // The baseline is taken at the call, so each wait asks for lines written after the
        // preceding disturbance, from both benches.
        std::vector<std::size_t> before;
        for (const Bench& bench : benches_)
            before.push_back(Lines(bench));
        return WaitFor([&] {
            for (std::size_t i = 0; i < benches_.size(); ++i)
                if (Lines(benches_[i]) < before[i] + more)
                    return false;
            return true;
        });
    }
    std::vector<site_db::Tick> Archived(const std::string& bench) {
        site_db::SiteDatabase db;
        // Open returns a true value on failure. An empty list then lets a polling caller simply
        // try again.
        if (db.Open(cluster_->ConnInfo()))
            return {};
        std::string error;
        auto ticks = db.Ticks(bench, 0, std::int64_t{1} << 40, error);
        return ticks ? *ticks : std::vector<site_db::Tick>{};
    }

    // QProcess can be neither copied nor moved, so both benches are built in place and the vector
    // must not grow.
    std::vector<Bench> benches_ = std::vector<Bench>(2);
};

TEST_F(ArchiveSiteTest, EveryLineOfEveryRecorderIsArchivedExactlyOnce) {
    archive_ = NewArchive();
    ASSERT_TRUE(archive_->Start());
    // The recorders start only after the subscription exists; the broker would not keep earlier
    // ticks for the archive.
    ASSERT_TRUE(WaitSubscribed(1797400000)) << archive_->Log();
    benches_[0].name = "banc-a";
    benches_[1].name = "banc-b";
    for (Bench& bench : benches_)
        StartBench(bench);
    ASSERT_TRUE(WaitForMoreLines(3));

    archive_->Kill(SIGKILL);
    // With the archive dead, the recorders go on writing and publishing, so these lines must reach
    // it after its restart.
    ASSERT_TRUE(WaitForMoreLines(2));
    archive_ = NewArchive();
    ASSERT_TRUE(archive_->Start());
    ASSERT_TRUE(WaitForMoreLines(2));

    cluster_->Stop();
    ASSERT_TRUE(WaitForMoreLines(4));
    ASSERT_TRUE(cluster_->Start());
    ASSERT_TRUE(WaitForMoreLines(2));

    broker_->Stop();
    ASSERT_TRUE(broker_->Start());
    ASSERT_TRUE(WaitForMoreLines(3));

    // The recorders stop first so that their files no longer grow while they serve as the
    // reference.
    for (Bench& bench : benches_) {
        ::kill(static_cast<pid_t>(bench.recorder.processId()), SIGTERM);
        ASSERT_TRUE(bench.recorder.waitForFinished(30000));
    }
    for (const Bench& bench : benches_) {
        const std::vector<site_db::Tick> lines = FileTicks(bench.output);
        // The waits above add up to 3 + 2 + 2 + 4 + 2 + 3 = 16 lines per bench.
        ASSERT_GE(lines.size(), 16u);
        // Using >= ends the wait on a surplus too, which the equality check below then reports as
        // a duplicate.
        ASSERT_TRUE(WaitFor([&] { return Archived(bench.name).size() >= lines.size(); }))
            << bench.name << ": " << Archived(bench.name).size() << " of " << lines.size() << "\n"
            << archive_->Log();
        const std::vector<site_db::Tick> archived = Archived(bench.name);
        ASSERT_EQ(archived.size(), lines.size()) << bench.name;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            EXPECT_EQ(archived[i].epoch, lines[i].epoch) << bench.name << " line " << i;
            EXPECT_EQ(archived[i].mv, lines[i].mv) << bench.name << " line " << i;
            EXPECT_EQ(archived[i].known, lines[i].known) << bench.name << " line " << i;
        }
    }
    // The database was stopped once, so one message each way is due, however many ticks waited.
    EXPECT_EQ(archive_->Count("attendent dans le journal"), 1) << archive_->Log();
    EXPECT_EQ(archive_->Count("base de données de retour"), 1) << archive_->Log();
    EXPECT_EQ(archive_->Kill(SIGTERM), 0);
}

}  // namespace
}  // namespace morvane::archive
