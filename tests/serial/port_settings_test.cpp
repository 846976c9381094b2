// Flow-control choices both ways, port names to devices, and the simulated board's signals.
#include "serial/port_settings.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "serial/board_signals.h"

namespace morvane {
namespace {

// Checks conversions that need no open device: flow-control fields to a choice and back, port
// names to device paths, rate settings to numbers, and the simulated board's counts to reply
// bytes. The flow tests go through WithFlow, which copies these four fields into a PortSettings
// for FlowChoiceOf to read or ApplyFlowChoice to change. The board tests sample BoardCount over
// two days of time, then check ReplyBytes on known counts.
struct FlowFields {
    ControlRTS rts;
    bool cts;
    bool xonIn;
    bool xonOut;
};

// Fields other than these four keep their defaults.
PortSettings WithFlow(FlowFields f) {
    PortSettings s;
    s.ControlRTS = f.rts;
    s.OutCTSFlow = f.cts;
    s.XonXoffIn = f.xonIn;
    s.XonXoffOut = f.xonOut;
    return s;
}

struct ShownCase {
    FlowFields fields;
    FlowChoice shown;
};

// Hardware needs both RTS handshake and CTS, Software both XON/XOFF directions with RTS disabled.
// Half of either pair, or both pairs at once, is Custom. RTS held on shows as None by itself, but
// as Custom next to XON/XOFF.
TEST(FlowChoiceTest, SettingsAreShownAsTheirChoice) {
    const std::vector<ShownCase> cases = {
        {{ControlRTS::Disable, false, false, false}, FlowChoice::None},
        {{ControlRTS::Handshake, true, false, false}, FlowChoice::Hardware},
        {{ControlRTS::Disable, false, true, true}, FlowChoice::Software},
        {{ControlRTS::Handshake, false, false, false}, FlowChoice::Custom},
        {{ControlRTS::Disable, true, false, false}, FlowChoice::Custom},
        {{ControlRTS::Disable, false, true, false}, FlowChoice::Custom},
        {{ControlRTS::Handshake, true, true, true}, FlowChoice::Custom},
        {{ControlRTS::Enable, false, true, true}, FlowChoice::Custom},
        // RTS held on or toggled is not one of the four that the list looks at.
        {{ControlRTS::Enable, false, false, false}, FlowChoice::None},
        {{ControlRTS::Toggle, false, false, false}, FlowChoice::None},
    };
    for (const ShownCase& c : cases) {
        EXPECT_EQ(FlowChoiceOf(WithFlow(c.fields)), c.shown)
            << "rts " << static_cast<int>(c.fields.rts) << " cts " << c.fields.cts << " xon "
            << c.fields.xonIn << c.fields.xonOut;
    }
}

TEST(FlowChoiceTest, ApplyingAChoiceShowsItBackAndSparesDtrAndDsr) {
    for (FlowChoice choice : {FlowChoice::Hardware, FlowChoice::Software, FlowChoice::None}) {
        // The first start is a mix and the second is exactly Hardware, so a choice that sets its
        // own fields without clearing the others is caught: Software from either one must also
        // turn CTS off.
        for (FlowFields from : {FlowFields{ControlRTS::Enable, true, true, false},
                                FlowFields{ControlRTS::Handshake, true, false, false}}) {
            PortSettings s = WithFlow(from);
            s.ControlDTR = ControlDTR::Handshake;
            s.OutDSRFlow = true;
            ApplyFlowChoice(s, choice);
            EXPECT_EQ(FlowChoiceOf(s), choice);
            EXPECT_EQ(s.ControlDTR, ControlDTR::Handshake);
            EXPECT_TRUE(s.OutDSRFlow);
        }
    }
}

TEST(FlowChoiceTest, CustomChangesNothing) {
    // Custom has no field values of its own to write, so a mix that fits no other choice has to
    // come through as it was.
    PortSettings s = WithFlow({ControlRTS::Toggle, true, true, false});
    ApplyFlowChoice(s, FlowChoice::Custom);
    EXPECT_EQ(s.ControlRTS, ControlRTS::Toggle);
    EXPECT_TRUE(s.OutCTSFlow);
    EXPECT_TRUE(s.XonXoffIn);
    EXPECT_FALSE(s.XonXoffOut);
}

// COM numbers count from 1 and ttyS from 0, so COM10 is ttyS9, in either letter case. COM0 would
// give -1 and is treated as an ordinary name, like COM1x. A name without a slash gets /dev/ in
// front, and a full path is kept, spaces included.
TEST(PortNameTest, NamesMapToDevices) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"COM1", "/dev/ttyS0"},       {"COM2", "/dev/ttyS1"},
        {"COM10", "/dev/ttyS9"},      {"com3", "/dev/ttyS2"},
        {"/dev/pts/7", "/dev/pts/7"}, {"/tmp/link to port", "/tmp/link to port"},
        {"ttyUSB0", "/dev/ttyUSB0"},  {"COM0", "/dev/COM0"},
        {"COM1x", "/dev/COM1x"},
    };
    for (const auto& [name, path] : cases)
        EXPECT_EQ(DevicePathFor(name), path) << name;
}

// The first and last fixed rates are both checked, so a table shifted by one place would show.
// Custom takes its number from CustomBaudRate instead.
TEST(PortNameTest, RatesFollowTheListOrder) {
    PortSettings s;
    EXPECT_EQ(BaudRateValue(s), 9600);
    s.BaudRate = BaudRate::Br110;
    EXPECT_EQ(BaudRateValue(s), 110);
    s.BaudRate = BaudRate::Br256000;
    EXPECT_EQ(BaudRateValue(s), 256000);
    s.BaudRate = BaudRate::Custom;
    s.CustomBaudRate = 31250;
    EXPECT_EQ(BaudRateValue(s), 31250);
}

TEST(BoardSignalsTest, CountsStayInRangeAndChannelsDiffer) {
    std::vector<std::vector<std::uint32_t>> traces(7);
    // Two days in steps of 37.3 s give 4633 samples a channel, and all channels are sampled at the
    // same moments, so their traces can be compared place by place.
    for (double t = 0.0; t < 2.0 * 86400.0; t += 37.3) {
        for (int ch = 0; ch < 7; ++ch) {
            const std::uint32_t count = BoardCount(ch, t);
            EXPECT_LE(count, BoardFullScaleCount) << "channel " << ch << " at " << t;
            traces[static_cast<std::size_t>(ch)].push_back(count);
        }
    }
    for (int ch = 0; ch < 7; ++ch) {
        const auto& trace = traces[static_cast<std::size_t>(ch)];
        EXPECT_GT(std::set<std::uint32_t>(trace.begin(), trace.end()).size(), 1u)
            << "channel " << ch << " never moves";
        // Stopping below ch compares each pair once, 21 pairs for seven channels.
        for (int other = 0; other < ch; ++other) {
            EXPECT_NE(trace, traces[static_cast<std::size_t>(other)]) << ch << " vs " << other;
        }
    }
}

// 261888 is 0x03FF00 and half of it, 130944, is 0x01FF80. The last value has three different
// bytes, so any swap of places would show.
TEST(BoardSignalsTest, ReplyBytesAreMostSignificantFirst) {
    EXPECT_EQ(ReplyBytes(261888), (std::array<std::uint8_t, 3>{0x03, 0xFF, 0x00}));
    EXPECT_EQ(ReplyBytes(130944), (std::array<std::uint8_t, 3>{0x01, 0xFF, 0x80}));
    EXPECT_EQ(ReplyBytes(0x123456), (std::array<std::uint8_t, 3>{0x12, 0x34, 0x56}));
}

}  // namespace
}  // namespace morvane
