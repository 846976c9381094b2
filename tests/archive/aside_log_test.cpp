// Ticks kept beside or apart told once per bench, reason and burst.
#include "archive/aside_log.h"

#include <gtest/gtest.h>

namespace morvane::archive {
namespace {

using Aside = site_db::SiteDatabase::Aside;
using std::chrono::minutes;

// Feeds AsideLog batches at invented times and counts the lines it emits, then checks the wording
// of the text. Lines is the event sink that keeps each message in order, so a test can check both
// how many were said and what the first one was.
struct Lines final : EventLog {
    std::vector<std::string> said;
    void Event(std::string_view text) override { said.emplace_back(text); }
};

TEST(AsideLog, TellsEachBenchAndReasonOncePerBurst) {
    Lines lines;
    AsideLog log(lines);
    // Invented times let 22 minutes pass without sleeping.
    const auto t0 = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
    const struct {
        minutes at;
        std::vector<site_db::SiteDatabase::AsideTicks> aside;
        std::size_t told;  // lines said so far
    } steps[] = {
        {minutes(0), {{"banc1", Aside::Collision, 1797400000, 20}}, 1},
        {minutes(1), {{"banc1", Aside::Collision, 1797400060, 5}}, 1},     // same burst
        {minutes(2), {{"banc1", Aside::AheadOfClock, 1797900000, 1}}, 2},  // another reason
        {minutes(3), {{"banc2", Aside::Collision, 1797400000, 1}}, 3},     // another bench
        {minutes(10), {{"banc1", Aside::Collision, 1797400700, 1}}, 3},    // 9 quiet minutes
        {minutes(21), {{"banc1", Aside::Collision, 1797401400, 2}}, 4},    // a new burst
        {minutes(22), {}, 4},
    };
    // For banc1 collisions, 9 quiet minutes (1 to 10) stay within the burst, while 11 (10 to 21)
    // open a new one.
    for (const auto& step : steps) {
        log.Tell(step.aside, t0 + step.at);
        EXPECT_EQ(lines.said.size(), step.told) << step.at.count();
    }
    // The count is the first batch's 20; the 5 that follow a minute later are not added.
    EXPECT_EQ(lines.said[0],
              "banc « banc1 » : des mesures (20 dans ce premier lot) aux valeurs différentes "
              "pour des secondes déjà enregistrées (dès 2026-12-16 05:46:40 UTC ; horloge du "
              "banc reculée ?), gardées à côté des premières");
}

TEST(AsideLog, AnyDateReads) {
    // Too large for a calendar date, the epoch is given as raw seconds.
    EXPECT_NE(AsideText({"b", Aside::AheadOfClock, INT64_MAX, 1}).find("9223372036854775807 s"),
              std::string::npos);
    // Zero is a real date here, not a missing one.
    EXPECT_NE(AsideText({"b", Aside::BeforeEarliest, 0, 1}).find("1970-01-01 00:00:00 UTC"),
              std::string::npos);
}

}  // namespace
}  // namespace morvane::archive
