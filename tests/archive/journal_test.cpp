// The archive's journal: records read back as written, a torn end dropped, segments removed
// once the database holds them, one archive per journal.
#include "archive/journal.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace morvane::archive {
namespace {

namespace fs = std::filesystem;

class JournalTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/morvane-journal-XXXXXX";
        folder_ = ::mkdtemp(pattern);
    }
    void TearDown() override { fs::remove_all(folder_); }
    std::vector<fs::path> Segments() const {
        std::vector<fs::path> found;
        for (const auto& entry : fs::directory_iterator(folder_))
            if (entry.path().extension() == ".mj")
                found.push_back(entry.path());
        return found;
    }
    std::string folder_;
};

TEST(JournalRecords, ReadBackAsWrittenAndStopAtTheFirstDamage) {
    const std::string first = EncodeRecord({1, "site/a/mesures", "{\"x\":1}"});
    const std::string second = EncodeRecord({2, "", std::string("\0\xff", 2)});
    const ParsedJournal whole = ParseJournal(first + second);
    ASSERT_EQ(whole.records.size(), 2u);
    EXPECT_FALSE(whole.damaged);
    EXPECT_EQ(whole.records[0].topic, "site/a/mesures");
    EXPECT_EQ(whole.records[1].payload, std::string("\0\xff", 2));
    EXPECT_EQ(whole.records[1].sequence, 2u);
    for (std::size_t cut = 1; cut < second.size(); ++cut) {
        const ParsedJournal torn = ParseJournal(first + second.substr(0, cut));
        EXPECT_EQ(torn.records.size(), 1u) << cut;
        EXPECT_TRUE(torn.damaged);
        EXPECT_EQ(torn.wholeBytes, first.size());
    }
    std::string flipped = first + second;
    flipped[first.size() + 12] ^= 1;
    EXPECT_EQ(ParseJournal(flipped).records.size(), 1u);
}

TEST_F(JournalTest, KeepsRecordsUntilCommittedAndAcrossARestart) {
    std::vector<std::uint64_t> sequences;
    std::string error;
    {
        Journal journal;
        ASSERT_FALSE(journal.Open(folder_));
        ASSERT_TRUE(journal.Append({{"t", "a"}, {"t", "b"}}, sequences, error)) << error;
        EXPECT_EQ(sequences, (std::vector<std::uint64_t>{1, 2}));
        journal.Committed(1);
        EXPECT_EQ(journal.ReadAfter(0, 100).size(), 2u) << "a segment goes only when all of it is";
    }
    Journal reopened;
    ASSERT_FALSE(reopened.Open(folder_));
    EXPECT_EQ(reopened.LastSequence(), 2u);
    const auto records = reopened.ReadAfter(1, 100);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].payload, "b");
    ASSERT_TRUE(reopened.Append({{"t", "c"}}, sequences, error));
    EXPECT_EQ(sequences, (std::vector<std::uint64_t>{3}));
    reopened.Committed(3);
    EXPECT_TRUE(Segments().empty());
    EXPECT_EQ(reopened.Bytes(), 0u);
}

TEST_F(JournalTest, ATornEndIsDroppedAtOpen) {
    {
        Journal journal;
        ASSERT_FALSE(journal.Open(folder_));
        std::vector<std::uint64_t> sequences;
        std::string error;
        ASSERT_TRUE(journal.Append({{"t", "kept"}}, sequences, error));
    }
    ASSERT_EQ(Segments().size(), 1u);
    std::ofstream(Segments()[0], std::ios::app) << "MJ\x20\x00";
    Journal journal;
    ASSERT_FALSE(journal.Open(folder_));
    EXPECT_EQ(journal.TornSegments(), 1u);
    const auto records = journal.ReadAfter(0, 10);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].payload, "kept");
    std::vector<std::uint64_t> sequences;
    std::string error;
    ASSERT_TRUE(journal.Append({{"t", "next"}}, sequences, error));
    EXPECT_EQ(journal.ReadAfter(0, 10).size(), 2u);
}

TEST_F(JournalTest, AFullJournalRefusesAndASecondArchiveIsKeptOut) {
    Journal journal;
    ASSERT_FALSE(journal.Open(folder_, 100));
    std::vector<std::uint64_t> sequences;
    std::string error;
    EXPECT_FALSE(journal.Append({{"t", std::string(200, 'x')}}, sequences, error));
    EXPECT_NE(error.find("plein"), std::string::npos);
    EXPECT_TRUE(sequences.empty());
    Journal second;
    const auto refused = second.Open(folder_);
    ASSERT_TRUE(refused);
    EXPECT_NE(refused->find("déjà pris"), std::string::npos);
}

}  // namespace
}  // namespace morvane::archive
