// What the recorder writes to a terminal (one line rewritten in place) and to a log.
#include "recorder/status_logger.h"

#include <gtest/gtest.h>
#include <stdio.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>
#include <string>

namespace morvane {
namespace {

// Everything the logger wrote, read back from a real file.
class Captured {
  public:
    Captured() : file_(std::tmpfile()) {}
    ~Captured() { std::fclose(file_); }
    std::FILE* File() { return file_; }
    // What the logger wrote, once its thread has written everything asked so far.
    std::string Text(StatusLogger& logger) {
        EXPECT_TRUE(logger.Flush());
        std::string text(1 << 16, '\0');
        const ssize_t got = ::pread(::fileno(file_), text.data(), text.size(), 0);
        text.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
        return text;
    }

  private:
    std::FILE* file_;
};

TickReport Values(double first) {
    TickReport report;
    report.Volts = {first, 1, 2, 3, 4, 5, 4.5};
    return report;
}

const NumberTexts Comma{","};

TEST(StatusLine, RewrittenInPlaceAndBlankedWhereShorter) {
    Captured out;
    StatusLogger status(out.File(), StatusLogger::Mode::StatusLine, Comma, false);
    status.ShowPortState("ouvert");
    status.ShowTick(Values(12.5), 1);
    EXPECT_EQ(status.StatusText(),
              "port ouvert | 1 ligne | C0 12,500 C1 1,000 C2 2,000 C3 3,000 C4 4,000 C5 5,000 "
              "C6 4,500");
    const std::string before = out.Text(status);
    status.ShowTick(Values(0.25), 2);
    const std::string redraw = out.Text(status).substr(before.size());
    // Same width: "12,500" became "0,250" and "ligne" became "lignes".
    EXPECT_EQ(redraw,
              "\rport ouvert | 2 lignes | C0 0,250 C1 1,000 C2 2,000 C3 3,000 C4 4,000 "
              "C5 5,000 C6 4,500");
    EXPECT_EQ(out.Text(status).find('\n'), std::string::npos);

    status.ShowPortState("en attente du périphérique");
    ASSERT_TRUE(status.Flush());
    status.ShowPortState("ouvert");
    const std::string shorter = out.Text(status).substr(out.Text(status).rfind('\r'));
    // Blanks over the 20 more columns of the longer state ('é' is one column, two bytes).
    EXPECT_EQ(shorter,
              "\rport ouvert | 2 lignes | C0 0,250 C1 1,000 C2 2,000 C3 3,000 C4 4,000 "
              "C5 5,000 C6 4,500" +
                  std::string(20, ' '));
}

TEST(StatusLine, EventTakesTheLineAndTheStatusComesBackBelow) {
    Captured out;
    StatusLogger status(out.File(), StatusLogger::Mode::StatusLine, Comma, false);
    status.ShowPortState("ouvert");
    const std::size_t start = out.Text(status).size();
    status.Event("courtier MQTT : connecté");
    EXPECT_EQ(out.Text(status).substr(start),
              "\rcourtier MQTT : connecté\n\rport ouvert | 0 ligne");
    status.Finish();
    EXPECT_EQ(out.Text(status).back(), '\n');
}

TEST(LogLines, OneLinePerEventAndPortChangeNoneForTicks) {
    Captured out;
    StatusLogger log(out.File(), StatusLogger::Mode::LogLines, Comma, false);
    log.ShowPortState("ouvert");
    log.ShowTick(Values(1), 1);
    log.ShowTick(Values(2), 2);
    log.ShowPortState("ouvert");
    log.Event("courtier MQTT : connecté");
    log.Finish();
    EXPECT_EQ(out.Text(log), "port : ouvert\ncourtier MQTT : connecté\n");
}

TEST(LogLines, StampedWithTheLocalTimeUnlessTheJournalStampsThem) {
    Captured out;
    StatusLogger log(out.File(), StatusLogger::Mode::LogLines, Comma, true);
    log.Event("arrêt");
    const std::string line = out.Text(log);
    // "2026-12-16T14:03:55+01:00 arrêt\n"
    ASSERT_GE(line.size(), 26u);
    EXPECT_EQ(line[10], 'T');
    EXPECT_EQ(line.substr(25), " arrêt\n");
}

TEST(StatusLine, ShowsTheBrokersStateWhenThereIsOne) {
    Captured out;
    StatusLogger status(out.File(), StatusLogger::Mode::StatusLine, Comma, false);
    status.ShowPortState("ouvert");
    EXPECT_EQ(status.StatusText(), "port ouvert | 0 ligne");
    status.ShowBrokerState("connecté");
    EXPECT_EQ(status.StatusText(), "port ouvert | MQTT connecté | 0 ligne");
    EXPECT_EQ(out.Text(status).substr(out.Text(status).rfind('\r')),
              "\rport ouvert | MQTT connecté | 0 ligne");
}

// Nobody reads the pipe (a `| less` left on its first page): nothing waits for it, what cannot
// be written is dropped, and once the reader is back a note says how much.
TEST(LogLines, APipeNobodyReadsHoldsNothingAndTheLossIsToldLater) {
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    std::FILE* writeEnd = ::fdopen(ends[1], "w");
    {
        StatusLogger log(writeEnd, StatusLogger::Mode::LogLines, Comma, false);
        const std::string text(2000, 'x');
        // Far more than a pipe holds (64 KiB) and than the queue keeps.
        for (int i = 0; i < 2000; ++i)
            log.Event(text);
        EXPECT_FALSE(log.Flush(std::chrono::milliseconds(100))) << "the output is held";

        ::fcntl(ends[0], F_SETFL, O_NONBLOCK);
        std::string read;
        char buffer[65536];
        pollfd readable{ends[0], POLLIN, 0};
        for (;;) {
            const ssize_t got = ::read(ends[0], buffer, sizeof buffer);
            if (got > 0) {
                read.append(buffer, static_cast<std::size_t>(got));
                continue;
            }
            if (log.Flush(std::chrono::milliseconds(50)) && ::poll(&readable, 1, 0) == 0)
                break;
        }
        const std::string noteEnd = " message(s) non écrit(s) : la sortie était bloquée";
        int dropped = 0;
        int written = 0;
        std::istringstream lines(read);
        for (std::string line; std::getline(lines, line);) {
            if (line.size() > noteEnd.size() &&
                line.compare(line.size() - noteEnd.size(), noteEnd.size(), noteEnd) == 0)
                dropped += std::stoi(line);
            else
                written += line == text;
        }
        EXPECT_GT(dropped, 0);
        EXPECT_EQ(written + dropped, 2000) << "each event is written or counted";
    }
    std::fclose(writeEnd);
    ::close(ends[0]);
}

// systemd names its journal stream by device and inode; a variable inherited from a desktop
// session names some other stream, and the lines then need their own time stamps.
TEST(JournalStream, OnlyTheStreamNamedByTheVariable) {
    std::FILE* file = std::tmpfile();
    std::FILE* other = std::tmpfile();
    struct stat info {};
    struct stat otherInfo {};
    ASSERT_EQ(::fstat(::fileno(file), &info), 0);
    ASSERT_EQ(::fstat(::fileno(other), &otherInfo), 0);
    const std::string ours = std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino);
    const std::string oursAndMore = ours + "x";
    const std::string theirs =
        std::to_string(otherInfo.st_dev) + ":" + std::to_string(otherInfo.st_ino);
    struct Case {
        const char* variable;
        bool journal;
    };
    for (const Case& c :
         {Case{ours.c_str(), true}, Case{theirs.c_str(), false}, Case{nullptr, false},
          Case{"", false}, Case{"8:", false}, Case{oursAndMore.c_str(), false}}) {
        EXPECT_EQ(IsJournalStream(::fileno(file), c.variable), c.journal)
            << (c.variable != nullptr ? c.variable : "(unset)");
    }
    std::fclose(file);
    std::fclose(other);
}

}  // namespace
}  // namespace morvane
