// The port on pseudo-terminals: line settings, failures with their numbers, exchange, loss.
#include "serial/com_port.h"

#include <gtest/gtest.h>
#include <QElapsedTimer>
#include <QSignalSpy>

#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include "serial/board_signals.h"
#include "serial/board_simulator.h"
#include "serial_test_support.h"

namespace morvane {
namespace {

using testing::EnsureApplication;
using testing::Pty;
using testing::Spin;
using testing::SpinUntil;

// Drives a port against a pty held by the test, or against a simulated board, and checks line
// settings, error texts, signals and bytes. SetUp points the port at the fixture's pty; a test
// changes the settings if it needs to, opens the port, then lets the event loop run so that
// signals arrive. Receive turns the receive events into bytes. The parameterised fixtures add
// cases to this one, and BoardOverPortTest swaps the pty for a board's.
class ComPortTest : public ::testing::Test {
  protected:
    void SetUp() override {
        EnsureApplication();
        port.Settings().Port = pty.path;
    }
    // Reads what the receive events announce until `count` bytes are in.
    std::vector<std::uint8_t> Receive(ComPort& from, std::size_t count) {
        std::vector<std::uint8_t> bytes;
        // Reads as many bytes as the event announces and keeps only those Read really gave, so the
        // result can hold more than `count`.
        auto take = [&](int waiting) {
            std::vector<std::uint8_t> chunk(static_cast<std::size_t>(waiting));
            const PortResult got = from.Read(chunk.data(), chunk.size());
            EXPECT_FALSE(got.error);
            bytes.insert(bytes.end(), chunk.begin(), chunk.begin() + got.count);
        };
        auto link = QObject::connect(&from, &ComPort::RxChar, take);
        // If the wait runs out, the bytes so far are returned and the caller's comparison fails.
        SpinUntil([&] { return bytes.size() >= count; });
        // The lambda refers to locals of this call, so a later event must not reach it.
        QObject::disconnect(link);
        return bytes;
    }

    // Declared before the port, so that it is destroyed after it.
    Pty pty;
    ComPort port;
};

// A pty keeps 8 data bits without parity whatever it is asked (the kernel refuses the rest), so
// the cases vary what it does carry: rate, stop bits and flow control.
struct LineCase {
    // Becomes the last part of the test's name, so it must be unique and made of letters, digits
    // or underscores.
    const char* name;
    BaudRate rate;
    StopBits stopBits;
    FlowChoice flow;
    // The termios constant expected back from the device, for both directions.
    speed_t expectedSpeed;
};

class LineSettingsTest : public ComPortTest, public ::testing::WithParamInterface<LineCase> {};

TEST_P(LineSettingsTest, AreAppliedToTheDevice) {
    const LineCase& c = GetParam();
    // A reference to the port's own settings: the changes must be made before Open, which applies
    // them.
    PortSettings& s = port.Settings();
    s.BaudRate = c.rate;
    s.StopBits = c.stopBits;
    ApplyFlowChoice(s, c.flow);
    ASSERT_EQ(port.Open(), std::nullopt);

    termios line{};
    // Line settings belong to the terminal and not to one descriptor, so the pty's own slave
    // descriptor shows what the port has set through its own.
    ASSERT_EQ(::tcgetattr(pty.slave.Get(), &line), 0);
    EXPECT_EQ(::cfgetospeed(&line), c.expectedSpeed);
    EXPECT_EQ(::cfgetispeed(&line), c.expectedSpeed);
    EXPECT_EQ(line.c_cflag & CSIZE, tcflag_t{CS8});
    EXPECT_EQ(line.c_cflag & PARENB, 0u);
    EXPECT_EQ((line.c_cflag & CSTOPB) != 0, c.stopBits == StopBits::Two);
    EXPECT_EQ((line.c_cflag & CRTSCTS) != 0, c.flow == FlowChoice::Hardware);
    EXPECT_EQ((line.c_iflag & IXON) != 0, c.flow == FlowChoice::Software);
    EXPECT_EQ((line.c_iflag & IXOFF) != 0, c.flow == FlowChoice::Software);
    // Reads return at once, and the bytes are taken as they come, with no translation.
    EXPECT_EQ(line.c_cc[VMIN], 0);
    EXPECT_EQ(line.c_cc[VTIME], 0);
    EXPECT_EQ(line.c_lflag & (ICANON | ECHO | ISIG), 0u);
    EXPECT_EQ(line.c_iflag & (ICRNL | INLCR | ISTRIP), 0u);
    EXPECT_EQ(line.c_oflag & OPOST, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, LineSettingsTest,
    ::testing::Values(
        LineCase{"Defaults", BaudRate::Br9600, StopBits::One, FlowChoice::None, B9600},
        LineCase{"TwoStopHardware", BaudRate::Br19200, StopBits::Two, FlowChoice::Hardware, B19200},
        LineCase{"Software", BaudRate::Br4800, StopBits::One, FlowChoice::Software, B4800},
        LineCase{"Fast", BaudRate::Br115200, StopBits::Two, FlowChoice::None, B115200}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ComPortTest, DefaultsAreThoseOfTheBoardLine) {
    // A fresh object, since SetUp has already replaced the port name in the fixture's port.
    const PortSettings s;
    EXPECT_EQ(s.Port, "COM1");
    EXPECT_EQ(BaudRateValue(s), 9600);
    EXPECT_EQ(s.DataBits, 8);
    EXPECT_EQ(s.StopBits, StopBits::One);
    EXPECT_EQ(s.Parity, Parity::None);
    EXPECT_EQ(FlowChoiceOf(s), FlowChoice::None);
    EXPECT_EQ(s.ControlDTR, ControlDTR::Disable);
    EXPECT_EQ(s.ControlRTS, ControlRTS::Disable);
    EXPECT_FALSE(port.Connected());
}

// Every failed opening names the system's error and leaves nothing open.
struct OpenFailure {
    const char* name;
    // Prepares the failure, either by spoiling the settings of `port` or by letting `holder` take
    // the device first. A plain function pointer, so the lambdas given for it cannot capture.
    void (*arrange)(ComPort& port, ComPort& holder, const std::string& ptyPath);
    const char* message;
};

class OpenFailureTest : public ComPortTest, public ::testing::WithParamInterface<OpenFailure> {};

TEST_P(OpenFailureTest, ReportsTheErrorNumberAndStaysClosed) {
    // Lives in the test body so that it still holds the device when the port tries to open it.
    ComPort holder;
    GetParam().arrange(port, holder, pty.path);
    QSignalSpy changes(&port, &ComPort::ConnectionChanged);

    EXPECT_EQ(port.Open(), GetParam().message);
    EXPECT_FALSE(port.Connected());
    EXPECT_EQ(changes.count(), 0);

    // Nothing was kept: once the holder lets go, the same device opens with the defaults.
    holder.Close();
    // Undoes what the case changed, such as the missing path or the stop bits, so that only a
    // device left open could make this opening fail.
    port.Settings() = PortSettings{};
    port.Settings().Port = pty.path;
    EXPECT_EQ(port.Open(), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(
    Openings, OpenFailureTest,
    ::testing::Values(OpenFailure{"Missing",
                                  [](ComPort& port, ComPort&, const std::string&) {
                                      port.Settings().Port = "/dev/morvane-no-such-device";
                                  },
                                  "Unable to open com port (win error code: 2)"},
                      OpenFailure{"HeldByAnotherPort",
                                  [](ComPort&, ComPort& holder, const std::string& path) {
                                      // The first opening succeeds and stays in place, so the
                                      // refusal comes from the device being held and not from its
                                      // path.
                                      holder.Settings().Port = path;
                                      ASSERT_EQ(holder.Open(), std::nullopt);
                                  },
                                  "Unable to open com port (win error code: 16)"},
                      OpenFailure{"OneAndHalfStopBits",
                                  [](ComPort& port, ComPort&, const std::string&) {
                                      // This case fails at the line settings and not at the
                                      // opening, as its message shows, so it checks that the
                                      // device is let go after a later step fails.
                                      port.Settings().StopBits = StopBits::OneAndHalf;
                                  },
                                  "SetCommState function failed (win error code: 22)"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ComPortTest, DeniedDeviceReportsPermission) {
    // Root opens the device whatever its mode, so the expected refusal would not come.
    if (::geteuid() == 0)
        GTEST_SKIP() << "permission bits do not stop root";
    ASSERT_EQ(::chmod(pty.path.c_str(), 0), 0);
    EXPECT_EQ(port.Open(), "Unable to open com port (win error code: 13)");
    EXPECT_FALSE(port.Connected());
}

TEST_F(ComPortTest, WriteSendsTheBytesAndBlinksTheTxLamp) {
    ASSERT_EQ(port.Open(), std::nullopt);
    QSignalSpy tx(&port, &ComPort::TxLamp);
    const std::uint8_t request[] = {0x03, 0x00};

    const PortResult sent = port.Write(request, sizeof request);

    EXPECT_EQ(sent.count, 2u);
    EXPECT_FALSE(sent.error);
    // The lamp is already lit when Write returns; it goes out later, from the event loop, hence
    // the wait for a second signal.
    ASSERT_GE(tx.count(), 1);
    EXPECT_TRUE(tx.at(0).at(0).toBool());
    ASSERT_TRUE(SpinUntil([&] { return tx.count() == 2; }));
    EXPECT_FALSE(tx.at(1).at(0).toBool());
    EXPECT_EQ(pty.Received(), (std::vector<std::uint8_t>{0x03, 0x00}));
}

TEST_F(ComPortTest, ReceivedBytesRaiseRxCharAndLightTheRxLampUntilRead) {
    ASSERT_EQ(port.Open(), std::nullopt);
    QSignalSpy rxChar(&port, &ComPort::RxChar);
    QSignalSpy rx(&port, &ComPort::RxLamp);
    pty.Send({0x01, 0xFF, 0x80});

    ASSERT_TRUE(SpinUntil([&] { return rxChar.count() > 0; }));
    // The first event may announce fewer than the three bytes sent, so the rest is worked out from
    // this number.
    const int waiting = rxChar.at(0).at(0).toInt();
    EXPECT_GE(waiting, 1);
    ASSERT_EQ(rx.count(), 1);
    EXPECT_TRUE(rx.at(0).at(0).toBool());

    // If all three were announced at once, Receive is asked for 0 bytes, which an empty result
    // meets: 0 + 3 = 3. The bytes then stay for the loop below.
    EXPECT_EQ(Receive(port, 3 - static_cast<std::size_t>(waiting)).size() + waiting, 3u);
    std::uint8_t rest[8];
    // Reads until nothing is left, which is what puts the lamp out. It relies on Read returning a
    // count of 0 instead of waiting.
    while (port.Read(rest, sizeof rest).count > 0) {
    }
    ASSERT_EQ(rx.count(), 2);
    EXPECT_FALSE(rx.at(1).at(0).toBool());
}

TEST_F(ComPortTest, ReadGivesTheBytesInOrder) {
    ASSERT_EQ(port.Open(), std::nullopt);
    // Zeros and 0x03 are bytes that string handling or a terminal's default mode would cut short
    // or swallow.
    pty.Send({0x00, 0x00, 0x00, 0x03, 0xFF, 0x00});
    EXPECT_EQ(Receive(port, 6), (std::vector<std::uint8_t>{0x00, 0x00, 0x00, 0x03, 0xFF, 0x00}));
}

TEST_F(ComPortTest, ClosingDiscardsWhatIsQueuedAndReleasesTheDevice) {
    // Set before opening, so it sees both changes: true on opening, false on closing.
    QSignalSpy changes(&port, &ComPort::ConnectionChanged);
    ASSERT_EQ(port.Open(), std::nullopt);
    pty.Send({0x11, 0x22, 0x33});  // arrives while nobody reads

    EXPECT_EQ(port.Close(), std::nullopt);
    EXPECT_FALSE(port.Connected());
    // A second port can open the device only if the first has released it, and it would announce
    // any bytes left in the queue.
    ComPort other;
    other.Settings().Port = pty.path;
    ASSERT_EQ(other.Open(), std::nullopt);
    QSignalSpy rxChar(&other, &ComPort::RxChar);
    // Leaves time for an unwanted event to show up before its absence is checked.
    Spin(200);
    EXPECT_EQ(rxChar.count(), 0);
    ASSERT_EQ(changes.count(), 2);
    EXPECT_TRUE(changes.at(0).at(0).toBool());
    EXPECT_FALSE(changes.at(1).at(0).toBool());
}

TEST_F(ComPortTest, VanishedDeviceIsReportedOnceAndClosingStillCompletes) {
    ASSERT_EQ(port.Open(), std::nullopt);
    QSignalSpy lost(&port, &ComPort::DeviceLost);
    QSignalSpy rxChar(&port, &ComPort::RxChar);
    // Created after the opening, so the only change it counts is the closing.
    QSignalSpy changes(&port, &ComPort::ConnectionChanged);
    pty.HangUp();

    ASSERT_TRUE(SpinUntil([&] { return lost.count() > 0; }));
    // A loss reported again and again would show in this extra time.
    Spin(300);
    EXPECT_EQ(lost.count(), 1);
    EXPECT_EQ(rxChar.count(), 0);
    // Losing the device does not close the port: it counts as connected until Close is called.
    EXPECT_TRUE(port.Connected());

    const std::uint8_t request = 0x01;
    EXPECT_EQ(port.Write(&request, 1).error, "WriteFile function failed (win error code: 5)");

    // Close returns the error of its purge, yet the port ends up closed and signals it.
    EXPECT_EQ(port.Close(), "PurgeComm function failed (win error code: 5)");
    EXPECT_FALSE(port.Connected());
    ASSERT_EQ(changes.count(), 1);
    EXPECT_FALSE(changes.at(0).at(0).toBool());
    Spin(100);
    EXPECT_EQ(lost.count(), 1);
}

TEST_F(ComPortTest, SimulatedBoardAnswersThroughTheRealPath) {
    // This name makes the port open a simulated board in place of a device path.
    port.Settings().Port = SimulatedBoardName;
    ASSERT_EQ(port.Open(), std::nullopt);
    for (std::uint8_t channel : {std::uint8_t{1}, std::uint8_t{6}}) {
        ASSERT_EQ(port.Write(&channel, 1).count, 1u);
        const auto reply = Receive(port, 3);
        ASSERT_EQ(reply.size(), 3u);
        // Three bytes, highest first: 0x01, 0xFF, 0x80 would give 65536 + 65280 + 128 = 130944.
        const std::uint32_t count = (reply[0] << 16) | (reply[1] << 8) | reply[2];
        EXPECT_LE(count, BoardFullScaleCount);
    }
    EXPECT_EQ(port.Close(), std::nullopt);
    // A fresh board each time the port opens.
    ASSERT_EQ(port.Open(), std::nullopt);
    EXPECT_EQ(port.Close(), std::nullopt);
}

class BoardOverPortTest : public ComPortTest {
  protected:
    void StartBoard(BoardOptions options) {
        // The options are complete before the board is built, and the board is started before the
        // port opens its path.
        board = std::make_unique<BoardSimulator>(options);
        ASSERT_EQ(board->Start(), std::nullopt);
        port.Settings().Port = board->SlavePath().toStdString();
        ASSERT_EQ(port.Open(), std::nullopt);
    }
    void Request(std::uint8_t channel) { ASSERT_EQ(port.Write(&channel, 1).count, 1u); }
    // Belongs to the derived fixture, so it is destroyed before the port.
    std::unique_ptr<BoardSimulator> board;
};

TEST_F(BoardOverPortTest, FixedCountsAreRepliedWholeAndRequestsSeenByTheBoard) {
    BoardOptions options;
    options.fixedCounts[2] = 130944;
    // 0xFFFFFF, the largest count three bytes can hold.
    options.fixedCounts[5] = 16777215;
    StartBoard(options);
    QSignalSpy requested(board.get(), &BoardSimulator::Requested);

    Request(2);
    EXPECT_EQ(Receive(port, 3), (std::vector<std::uint8_t>{0x01, 0xFF, 0x80}));
    Request(5);
    EXPECT_EQ(Receive(port, 3), (std::vector<std::uint8_t>{0xFF, 0xFF, 0xFF}));
    ASSERT_EQ(requested.count(), 2);
    EXPECT_EQ(requested.at(0).at(0).toInt(), 2);
    EXPECT_EQ(requested.at(1).at(0).toInt(), 5);
}

TEST_F(BoardOverPortTest, SplitReplyArrivesInTwoEvents) {
    BoardOptions options;
    options.fixedCounts[0] = 0x030201;
    options.splitReplies = true;
    // The gap gives the port time to announce the first part before the second arrives; sent back
    // to back, both could come in one event.
    options.splitGapMs = 100;
    StartBoard(options);
    QSignalSpy rxChar(&port, &ComPort::RxChar);

    Request(0);
    EXPECT_EQ(Receive(port, 3), (std::vector<std::uint8_t>{0x03, 0x02, 0x01}));
    EXPECT_GE(rxChar.count(), 2);
}

TEST_F(BoardOverPortTest, StrayByteFollowsTheWholeReply) {
    BoardOptions options;
    options.fixedCounts[4] = 0x000102;
    // With 1, a stray byte follows every reply. Splitting the reply as well shows that the byte
    // comes after the second part and not between the two.
    options.strayEvery = 1;
    options.splitReplies = true;
    StartBoard(options);

    Request(4);
    EXPECT_EQ(Receive(port, 4), (std::vector<std::uint8_t>{0x00, 0x01, 0x02, StrayByte}));
}

TEST_F(BoardOverPortTest, SilentAndLateBoards) {
    BoardOptions options;
    options.replyDelayMs = 400;
    StartBoard(options);
    QElapsedTimer clock;
    qint64 firstByteMs = -1;
    const auto timing = QObject::connect(&port, &ComPort::RxChar, [&] {
        // Only the first event counts; later ones must not overwrite its time.
        if (firstByteMs < 0)
            firstByteMs = clock.elapsed();
    });
    // Started before the request, so the measured time includes the whole delay of the board.
    clock.start();
    Request(3);
    EXPECT_EQ(Receive(port, 3).size(), 3u);
    QObject::disconnect(timing);
    // A load only delays the reply; a timer may fire 5 % early.
    EXPECT_GE(firstByteMs, 380) << "the reply came before the board's delay";

    ComPort quiet;
    options = {};
    options.silent = true;
    BoardSimulator silentBoard(options);
    ASSERT_EQ(silentBoard.Start(), std::nullopt);
    quiet.Settings().Port = silentBoard.SlavePath().toStdString();
    ASSERT_EQ(quiet.Open(), std::nullopt);
    QSignalSpy requested(&silentBoard, &BoardSimulator::Requested);
    QSignalSpy quietRx(&quiet, &ComPort::RxChar);
    const std::uint8_t channel = 1;
    quiet.Write(&channel, 1);
    // Shows that the request did reach the board, so the silence that follows is the board's
    // choice and not a lost byte.
    ASSERT_TRUE(SpinUntil([&] { return requested.count() == 1; }));
    Spin(200);
    EXPECT_EQ(quietRx.count(), 0);
}

TEST_F(BoardOverPortTest, BoardHangingUpIsSeenAsALostDevice) {
    BoardOptions options;
    options.hangUpAfterMs = 100;
    StartBoard(options);
    QSignalSpy lost(&port, &ComPort::DeviceLost);
    ASSERT_TRUE(SpinUntil([&] { return lost.count() > 0; }));
    EXPECT_FALSE(board->Running());
    // Closing after a loss returns an error, but the port is closed all the same.
    EXPECT_TRUE(port.Close().has_value());
    EXPECT_FALSE(port.Connected());
}

}  // namespace
}  // namespace morvane
