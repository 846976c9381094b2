// What the recorder writes to a terminal (one line rewritten in place) and to a log.
#include "recorder/status_logger.h"

#include <gtest/gtest.h>
#include <stdio.h>

#include <cstdlib>

namespace morvane {
namespace {

// Everything the logger wrote, read back from memory.
class Captured {
  public:
    Captured() : file_(::open_memstream(&buffer_, &size_)) {}
    ~Captured() {
        std::fclose(file_);
        std::free(buffer_);
    }
    std::FILE* File() { return file_; }
    std::string Text() {
        std::fflush(file_);
        return std::string(buffer_, size_);
    }

  private:
    char* buffer_ = nullptr;
    std::size_t size_ = 0;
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
              "port ouvert | 1 ligne | 12,500 1,000 2,000 3,000 4,000 5,000 4,500");
    const std::string before = out.Text();
    status.ShowTick(Values(0.25), 2);
    const std::string redraw = out.Text().substr(before.size());
    // Same width: "12,500" became "0,250" and "ligne" became "lignes".
    EXPECT_EQ(redraw, "\rport ouvert | 2 lignes | 0,250 1,000 2,000 3,000 4,000 5,000 4,500");
    EXPECT_EQ(out.Text().find('\n'), std::string::npos);

    status.ShowPortState("en attente du périphérique");
    status.ShowPortState("ouvert");
    const std::string shorter = out.Text().substr(out.Text().rfind('\r'));
    // Blanks over the 20 more columns of the longer state ('é' is one column, two bytes).
    EXPECT_EQ(shorter, "\rport ouvert | 2 lignes | 0,250 1,000 2,000 3,000 4,000 5,000 4,500" +
                           std::string(20, ' '));
}

TEST(StatusLine, EventTakesTheLineAndTheStatusComesBackBelow) {
    Captured out;
    StatusLogger status(out.File(), StatusLogger::Mode::StatusLine, Comma, false);
    status.ShowPortState("ouvert");
    const std::size_t start = out.Text().size();
    status.Event("courtier MQTT : connecté");
    EXPECT_EQ(out.Text().substr(start), "\rcourtier MQTT : connecté\n\rport ouvert | 0 ligne");
    status.Finish();
    EXPECT_EQ(out.Text().back(), '\n');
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
    EXPECT_EQ(out.Text(), "port : ouvert\ncourtier MQTT : connecté\n");
}

TEST(LogLines, StampedWithTheLocalTimeUnlessTheJournalStampsThem) {
    Captured out;
    StatusLogger log(out.File(), StatusLogger::Mode::LogLines, Comma, true);
    log.Event("arrêt");
    const std::string line = out.Text();
    // "2026-12-16T14:03:55+01:00 arrêt\n"
    ASSERT_GE(line.size(), 26u);
    EXPECT_EQ(line[10], 'T');
    EXPECT_EQ(line.substr(25), " arrêt\n");
}

}  // namespace
}  // namespace morvane
