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

TEST(JournalRecords, DamageBetweenSoundRecordsCostsOnlyItself) {
    const std::string first = EncodeRecord({1, "site/a/mesures", "un"});
    const std::string second = EncodeRecord({2, "site/a/mesures", "deux"});
    const std::string third = EncodeRecord({3, "site/a/mesures", "trois"});
    for (std::size_t at = 0; at < second.size(); ++at) {
        std::string bytes = first + second + third;
        bytes[first.size() + at] ^= 0x40;
        const ParsedJournal parsed = ParseJournal(bytes);
        ASSERT_EQ(parsed.records.size(), 2u) << at;
        EXPECT_EQ(parsed.records[1].payload, "trois") << at;
        EXPECT_FALSE(parsed.damaged) << at;
        ASSERT_EQ(parsed.skipped.size(), 1u) << at;
        EXPECT_EQ(parsed.skipped[0].bytes, second.size()) << at;
    }
}

TEST_F(JournalTest, AMessageTooLargeForARecordIsLeftOutAndTheOthersReadBack) {
    std::vector<std::uint64_t> sequences;
    std::string error;
    {
        Journal journal;
        ASSERT_FALSE(journal.Open(folder_));
        const std::string huge(2 << 20, 'x');
        ASSERT_TRUE(journal.Append({{"t", "a"}, {"t", huge}, {"t", "b"}}, sequences, error));
        EXPECT_EQ(sequences, (std::vector<std::uint64_t>{1, 0, 2}));
        ASSERT_TRUE(journal.Append({{"t", huge}}, sequences, error));
        EXPECT_EQ(sequences, (std::vector<std::uint64_t>{0}));
        ASSERT_TRUE(journal.Append({{"t", "c"}}, sequences, error));
    }
    Journal reopened;
    ASSERT_FALSE(reopened.Open(folder_));
    EXPECT_EQ(reopened.TornSegments(), 0u);
    const auto records = reopened.ReadAfter(0, 100);
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[2].payload, "c");
}

TEST_F(JournalTest, DamageInsideASegmentIsPassedOverNotCut) {
    {
        Journal journal;
        ASSERT_FALSE(journal.Open(folder_));
        std::vector<std::uint64_t> sequences;
        std::string error;
        ASSERT_TRUE(journal.Append({{"t", "a"}, {"t", "b"}, {"t", "c"}}, sequences, error));
    }
    ASSERT_EQ(Segments().size(), 1u);
    const auto size = fs::file_size(Segments()[0]);
    {
        std::fstream file(Segments()[0], std::ios::in | std::ios::out | std::ios::binary);
        file.seekp(static_cast<std::streamoff>(size / 2));
        file.put('\xff');
    }
    Journal journal;
    ASSERT_FALSE(journal.Open(folder_));
    EXPECT_EQ(journal.TornSegments(), 0u);
    EXPECT_EQ(journal.SkippedPlaces(), 1u);
    EXPECT_EQ(fs::file_size(Segments()[0]), size);
    const auto records = journal.ReadAfter(0, 10);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].payload, "a");
    EXPECT_EQ(records[1].payload, "c");
}

// A journal smaller than one large segment: what the database holds is given back as it goes,
// so a steady flow never finds it full.
TEST_F(JournalTest, ASmallJournalGivesBackTheSpaceOfStoredMessages) {
    Journal journal;
    constexpr std::uint64_t kMax = 1 << 20;
    ASSERT_FALSE(journal.Open(folder_, kMax));
    std::vector<std::uint64_t> sequences;
    std::string error;
    const std::string payload(400, 'v');
    std::uint64_t stored = 0;
    for (int burst = 0; burst < 200; ++burst) {
        // The database one burst behind the broker, as it always is under a flow.
        std::vector<JournalMessage> messages(100, {"site/banc/mesures", payload});
        ASSERT_TRUE(journal.Append(messages, sequences, error)) << burst << " " << error;
        journal.Committed(stored);
        stored = sequences.back();
        EXPECT_LE(journal.Bytes(), kMax / 4) << burst;
    }
}

}  // namespace
}  // namespace morvane::archive
