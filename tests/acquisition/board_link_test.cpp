// Polling order, reply decoding and the gathering of split replies.
#include "acquisition/board_link.h"

#include <gtest/gtest.h>

#include "support/fakes.h"

namespace morvane {
namespace {

using testing::ScriptedPort;

class BoardLinkTest : public ::testing::Test {
  protected:
    AcquisitionState state;
    ReplyAssembler assembler;
    ScriptedPort port;
    testing::ReadoutTexts readouts;
    testing::RecordingMessageBox box;
    NumberTexts texts{","};

    void Deliver(std::initializer_list<std::uint8_t> bytes) {
        port.incoming.insert(port.incoming.end(), bytes);
        ReceiveReply(state, assembler, port, static_cast<int>(port.incoming.size()), readouts, box,
                     texts);
    }
};

TEST_F(BoardLinkTest, PollsChannelsOneToSixThenZeroAndGoesOnAfterReopening) {
    for (int i = 0; i < 7; ++i)
        ASSERT_FALSE(PollBoard(state, assembler, port));
    port.open = false;
    for (int i = 0; i < 20; ++i)
        PollBoard(state, assembler, port);
    port.open = true;
    PollBoard(state, assembler, port);
    EXPECT_EQ(port.written, (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6, 0, 1}));
    EXPECT_EQ(state.RequestByte, 1);
}

TEST_F(BoardLinkTest, ClosedPortSendsNothingAndChangesNothing) {
    port.open = false;
    for (int i = 0; i < 10; ++i)
        PollBoard(state, assembler, port);
    EXPECT_TRUE(port.written.empty());
    EXPECT_EQ(state.PolledChannel, 0);
}

TEST_F(BoardLinkTest, FailedSendReportsThePortMessageAfterAdvancing) {
    port.writeError = "WriteFile function failed (win error code: 5)";
    EXPECT_EQ(PollBoard(state, assembler, port), port.writeError);
    EXPECT_EQ(state.PolledChannel, 1);
}

struct DecodeCase {
    std::uint8_t b0, b1, b2;
    std::int32_t count;
    const char* readout;
};

class DecodeTest : public BoardLinkTest, public ::testing::WithParamInterface<DecodeCase> {};

TEST_P(DecodeTest, ConvertsTheCountWithTheCalibrationInForce) {
    const auto& c = GetParam();
    state.PolledChannel = 4;
    Deliver({c.b0, c.b1, c.b2});
    EXPECT_EQ(state.RawCount[4], c.count);
    EXPECT_EQ(readouts.texts[4], c.readout);
    EXPECT_EQ(readouts.writes, 1);
    EXPECT_DOUBLE_EQ(state.LastVolts, state.Volts[4]);
    EXPECT_TRUE(state.DataReceived);
}

INSTANTIATE_TEST_SUITE_P(WorkedValues, DecodeTest,
                         ::testing::Values(DecodeCase{0x00, 0x00, 0x00, 0, "0,000"},
                                           DecodeCase{0x03, 0xFF, 0x00, 261888, "5,000"},
                                           DecodeCase{0x01, 0xFF, 0x80, 130944, "2,500"},
                                           DecodeCase{0x02, 0x00, 0x00, 131072, "2,502"},
                                           DecodeCase{0xFF, 0xFF, 0xFF, 16777215, "320,313"}));

TEST(CountToVolts, UsesBothReferences) {
    EXPECT_DOUBLE_EQ(CountToVolts(130944, 4.5, 0.5), 2.5);
    EXPECT_DOUBLE_EQ(CountToVolts(0, 5.0, -5.0), -5.0);
}

TEST_F(BoardLinkTest, TwoRepliesAccumulateAndTheReadoutShowsTheLast) {
    state.PolledChannel = 3;
    Deliver({0x00, 0xCC, 0x99});  // 52377 -> 0.99999... V
    Deliver({0x01, 0x99, 0x33});  // 104755 -> 2.00000... V
    EXPECT_EQ(state.SampleCount[3], 2);
    EXPECT_NEAR(state.SampleSum[3], 3.0, 1e-4);
    EXPECT_EQ(readouts.texts[3], "2,000");
    for (int ch : {0, 1, 2, 4, 5, 6})
        EXPECT_EQ(state.SampleCount[static_cast<std::size_t>(ch)], 0);
}

TEST_F(BoardLinkTest, SixBytesInOneEventDecodeTheFirstThreeAndDropTheRest) {
    state.PolledChannel = 2;
    Deliver({0x03, 0xFF, 0x00, 0x00, 0x00, 0x00});
    EXPECT_EQ(state.RawCount[2], 261888);
    EXPECT_EQ(state.SampleCount[2], 1);
    EXPECT_TRUE(port.incoming.empty());
    Deliver({0x00});  // a fresh reply starts from nothing
    EXPECT_EQ(state.SampleCount[2], 1);
}

TEST_F(BoardLinkTest, ALongBurstIsDrainedWholeAndOnlyItsFirstReplyCounts) {
    state.PolledChannel = 6;
    port.incoming.assign({0x02, 0x00, 0x00});
    port.incoming.insert(port.incoming.end(), 500, 0x03);
    ReceiveReply(state, assembler, port, static_cast<int>(port.incoming.size()), readouts, box,
                 texts);
    EXPECT_TRUE(port.incoming.empty());
    EXPECT_EQ(state.RawCount[6], 131072);
    EXPECT_EQ(state.SampleCount[6], 1);
}

TEST_F(BoardLinkTest, ReplySplitOverEventsIsGatheredAndDecodedOnce) {
    state.PolledChannel = 5;
    Deliver({0x01});
    Deliver({0xFF});
    EXPECT_EQ(readouts.writes, 0);
    EXPECT_FALSE(state.DataReceived);
    Deliver({0x80, 0x42});  // completes the reply; the stray 0x42 is dropped
    EXPECT_EQ(state.RawCount[5], 130944);
    EXPECT_EQ(state.SampleCount[5], 1);
    EXPECT_EQ(readouts.writes, 1);
}

TEST_F(BoardLinkTest, FragmentStillIncompleteAtTheNextRequestIsDiscarded) {
    PollBoard(state, assembler, port);  // channel 1
    Deliver({0x03, 0xFF});
    PollBoard(state, assembler, port);  // channel 2: the fragment belonged to channel 1
    Deliver({0x00, 0x00, 0x00});
    EXPECT_EQ(state.RawCount[2], 0);
    EXPECT_EQ(state.SampleCount[1], 0);
    EXPECT_EQ(state.SampleCount[2], 1);
}

TEST_F(BoardLinkTest, FailedReadShowsErreur04AndChangesNothing) {
    port.readError = "ReadFile function failed (win error code: 5)";
    state.PolledChannel = 1;
    Deliver({0x03, 0xFF, 0x00});
    ASSERT_EQ(box.shown.size(), 1u);
    EXPECT_EQ(box.shown[0].text, "Erreur de réception !");
    EXPECT_EQ(box.shown[0].caption, "Erreur 04");
    EXPECT_EQ(state.RawCount[1], 0);
    EXPECT_EQ(state.SampleCount[1], 0);
    EXPECT_FALSE(state.DataReceived);
    EXPECT_EQ(readouts.writes, 0);
}

}  // namespace
}  // namespace morvane
