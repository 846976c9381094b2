// morvane-board run as its own process, answering a small client of this test on its pty.
#include <gtest/gtest.h>
#include <QProcess>
#include <QTemporaryDir>

#include <signal.h>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "common/unique_fd.h"
#include "serial/board_signals.h"
#include "serial_test_support.h"

namespace morvane {
namespace {

using Clock = std::chrono::steady_clock;

// Runs the tool as a child process and talks to it over the pty whose path it prints, checking
// replies, hang-ups, the link and refused options. Start launches the process, takes the path from
// its first output line and has Connect open it into the shared descriptor; Ask then writes one
// request byte and Gather collects the answer. Tests that talk to the board must therefore call
// Start first. Those on refused options and on help run a process of their own and leave the
// shared one unstarted.
class BoardToolTest : public ::testing::Test {
  protected:
    void SetUp() override { testing::EnsureApplication(); }
    void TearDown() override {
        if (board.state() != QProcess::NotRunning) {
            board.terminate();
            board.waitForFinished(3000);
        }
    }
    // Starts the tool and opens the pty it prints, raw, as a program would.
    void Start(const QStringList& arguments) {
        board.start(MORVANE_BOARD_EXE, arguments);
        ASSERT_TRUE(board.waitForStarted(30000));
        ASSERT_TRUE(board.waitForReadyRead(30000));
        const std::string path = board.readLine().trimmed().toStdString();
        // With a link asked for, the printed path need not be under /dev/pts, so the prefix is
        // checked only without one.
        if (!arguments.contains("--link")) {
            ASSERT_EQ(path.rfind("/dev/pts/", 0), 0u) << path;
        }
        Connect(path);
    }
    void Connect(const std::string& path) {
        // O_NOCTTY keeps the pty from becoming the controlling terminal of the test process.
        client.Reset(::open(path.c_str(), O_RDWR | O_NOCTTY));
        ASSERT_TRUE(client.Valid()) << path;
        // In a terminal's default mode the reply bytes would wait for a newline, be echoed back to
        // the board as requests, and 0x03 would count as the interrupt character.
        termios raw{};
        ::tcgetattr(client.Get(), &raw);
        ::cfmakeraw(&raw);
        ::tcsetattr(client.Get(), TCSANOW, &raw);
    }
    // Sends one request and gathers what comes back within `waitMs`, up to `want` bytes.
    std::vector<std::uint8_t> Ask(std::uint8_t channel, std::size_t want, int waitMs = 30000) {
        EXPECT_EQ(::write(client.Get(), &channel, 1), 1);
        return Gather(want, waitMs);
    }
    // Stops at `want` bytes, at the deadline or when the read fails, and returns what it has, so a
    // short result means a timeout or a hang-up. Chunks are added whole, so the result can also
    // exceed `want`.
    std::vector<std::uint8_t> Gather(std::size_t want, int waitMs) {
        std::vector<std::uint8_t> bytes;
        const auto deadline = Clock::now() + std::chrono::milliseconds(waitMs);
        while (bytes.size() < want && Clock::now() < deadline) {
            pollfd ready{client.Get(), POLLIN, 0};
            // Waiting in slices of 50 ms lets the loop look at the deadline again; a slice without
            // data is simply retried.
            if (::poll(&ready, 1, 50) <= 0)
                continue;
            std::uint8_t chunk[16];
            const ssize_t got = ::read(client.Get(), chunk, sizeof chunk);
            if (got <= 0)
                break;
            bytes.insert(bytes.end(), chunk, chunk + got);
        }
        return bytes;
    }

    QProcess board;
    UniqueFd client;
};

TEST_F(BoardToolTest, AnswersFixedCountsAndSignals) {
    Start({"--count", "2=130944", "--count", "0=0x03FF00"});
    // 130944 is 0x01FF80, sent with the highest byte first: 0x01, 0xFF, 0x80.
    EXPECT_EQ(Ask(2, 3), (std::vector<std::uint8_t>{0x01, 0xFF, 0x80}));
    EXPECT_EQ(Ask(0, 3), (std::vector<std::uint8_t>{0x03, 0xFF, 0x00}));
    const auto reply = Ask(5, 3);
    ASSERT_EQ(reply.size(), 3u);
    // Channel 5 has no fixed count here, so only the upper bound of its value can be checked.
    EXPECT_LE((reply[0] << 16) | (reply[1] << 8) | reply[2], int{BoardFullScaleCount});
    // A byte that names no channel gets no answer.
    EXPECT_TRUE(Ask(7, 1, 300).empty());
}

TEST_F(BoardToolTest, SplitLateAndStrayReplies) {
    Start({"--count", "1=0x010203", "--split", "--late", "100", "--stray", "2"});
    EXPECT_EQ(Ask(1, 3), (std::vector<std::uint8_t>{0x01, 0x02, 0x03}));
    // The stray byte comes with every second reply. Had it followed the first one, it would stand
    // at the head of this answer.
    EXPECT_EQ(Ask(1, 4), (std::vector<std::uint8_t>{0x01, 0x02, 0x03, 0xA5}));
}

TEST_F(BoardToolTest, SilentBoardNeverAnswers) {
    Start({"--silent"});
    EXPECT_TRUE(Ask(3, 1, 400).empty());
}

// A board still booting reads the requests but answers only once its boot time is over: asked
// from the start, its first answer comes no sooner (however long the start took).
TEST_F(BoardToolTest, ABootingBoardAnswersOnlyAfterItsBootTime) {
    // Taken before the process exists, so the boot time lies wholly inside the measured span and
    // 3000 ms is a sure lower bound.
    const auto started = Clock::now();
    Start({"--count", "3=0x010203", "--boot", "3000"});
    std::vector<std::uint8_t> reply;
    const auto deadline = started + std::chrono::seconds(30);
    while (reply.empty() && Clock::now() < deadline)
        reply = Ask(3, 3, 200);
    EXPECT_GE(Clock::now() - started, std::chrono::milliseconds(3000))
        << "an answer came during the boot time";
    EXPECT_EQ(reply, (std::vector<std::uint8_t>{0x01, 0x02, 0x03}));
}

TEST_F(BoardToolTest, HangsUpAndExits) {
    Start({"--hangup-after", "200"});
    ASSERT_TRUE(board.waitForFinished(30000));
    EXPECT_EQ(board.exitCode(), 0);
    // POLLHUP is reported without being asked for in `events`.
    pollfd state{client.Get(), POLLIN, 0};
    ASSERT_EQ(::poll(&state, 1, 1000), 1);
    EXPECT_NE(state.revents & POLLHUP, 0);
}

// Unplugged by a signal, the board's link goes with its pty; plugged back, the same path
// leads to a new pty that answers.
TEST_F(BoardToolTest, UnplugsAndPlugsBackUnderTheSamePath) {
    QTemporaryDir dir;
    const std::string link = dir.filePath(QStringLiteral("carte")).toStdString();
    Start({"--count", "3=0x010203", "--link", QString::fromStdString(link)});
    EXPECT_EQ(Ask(3, 3), (std::vector<std::uint8_t>{0x01, 0x02, 0x03}));

    ::kill(static_cast<pid_t>(board.processId()), SIGUSR1);
    pollfd state{client.Get(), POLLIN, 0};
    ASSERT_EQ(::poll(&state, 1, 30000), 1);
    EXPECT_NE(state.revents & POLLHUP, 0);
    EXPECT_NE(::access(link.c_str(), F_OK), 0) << "the link is gone while unplugged";

    ::kill(static_cast<pid_t>(board.processId()), SIGUSR1);
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    // access() follows the link, so it succeeds only once the link leads to an existing pty.
    while (::access(link.c_str(), F_OK) != 0 && Clock::now() < deadline)
        ::usleep(10000);
    // The old descriptor still belongs to the pty that hung up, so the path has to be opened
    // again.
    Connect(link);
    EXPECT_EQ(Ask(3, 3), (std::vector<std::uint8_t>{0x01, 0x02, 0x03}));

    board.terminate();
    ASSERT_TRUE(board.waitForFinished(30000));
    EXPECT_NE(::access(link.c_str(), F_OK), 0) << "the link is removed on the way out";
}

// Refused before any pty is made: status 2, a line on stderr, no path on stdout.
TEST_F(BoardToolTest, RefusesABadOption) {
    // One fault per case: 7 is the first number past the last channel, and the final case puts a
    // valid option before the bad one.
    const QStringList refused[] = {
        {"--count", "9=1"},
        {"--bogus"},
        {"--late"},
        {"--mute", "7"},
        {"--mute", "x"},
        {"--late", "-5"},
        {"extra"},
        {"--unplug-after", "x"},
        {"--silent", "--unplug-for", "-1"},
    };
    for (const QStringList& arguments : refused) {
        SCOPED_TRACE(arguments.join(' ').toStdString());
        QProcess refusing;
        refusing.start(MORVANE_BOARD_EXE, arguments);
        ASSERT_TRUE(refusing.waitForFinished(30000));
        // The exit code means something only after a normal exit, so this is checked first.
        EXPECT_EQ(refusing.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(refusing.exitCode(), 2);
        EXPECT_TRUE(refusing.readAllStandardOutput().isEmpty());
        const QString error = QString::fromLocal8Bit(refusing.readAllStandardError());
        EXPECT_TRUE(error.startsWith("morvane-board: ")) << error.toStdString();
        EXPECT_TRUE(error.contains("--help")) << error.toStdString();
    }
}

TEST_F(BoardToolTest, HelpListsTheOptionsAndEndsWithZero) {
    QProcess helping;
    helping.start(MORVANE_BOARD_EXE, {"--help"});
    ASSERT_TRUE(helping.waitForFinished(30000));
    EXPECT_EQ(helping.exitCode(), 0);
    const QString help = QString::fromLocal8Bit(helping.readAllStandardOutput());
    for (const char* option : {"--count", "--silent", "--mute", "--link", "--unplug-after"})
        EXPECT_TRUE(help.contains(option)) << option;
}

}  // namespace
}  // namespace morvane
