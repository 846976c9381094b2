// The setup dialog and the lamps in an offscreen window: choices, presets, OK and Cancel, pixels.
#include "serial/setup_dialog.h"

#include <gtest/gtest.h>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "serial/com_led.h"
#include "serial/com_port.h"
#include "serial_test_support.h"

namespace morvane {
namespace {

// Drives the setup dialog and the lamps as real widgets and checks what they show and what they
// leave in the port's settings. Some tests build a ComSetupDialog directly and read its lists by
// object name. Those on ShownDialogTest call ShowSetupDialog, which does not return until the
// dialog closes, so their clicks are queued beforehand and run inside the dialog's own event loop.
// The lamp tests draw a ComLed into an image, or run the event loop and watch IsLit change.
QStringList Items(const QComboBox* box) {
    QStringList items;
    for (int i = 0; i < box->count(); ++i)
        items.append(box->itemText(i));
    return items;
}

class SetupDialogTest : public ::testing::Test {
  protected:
    // Qt widgets need an application object, so it has to exist before a test body builds a dialog
    // or a lamp.
    void SetUp() override { testing::EnsureApplication(); }
    // EXPECT and not ASSERT, because ASSERT cannot be used in a function that returns a value. The
    // dialog may be const, and the list found in it can still be changed.
    QComboBox* Box(const ComSetupDialog& dialog, const char* name) {
        auto* box = dialog.findChild<QComboBox*>(name);
        EXPECT_NE(box, nullptr) << name;
        return box;
    }
    // The order matters: Choose picks index 1, the default settings are shown as the first entry,
    // and the simulated board comes last.
    const QStringList ports{"/dev/ttyS0", "/dev/ttyUSB0", QString::fromUtf8(SimulatedBoardName)};
};

TEST_F(SetupDialogTest, ShowsTheSixListsWithTheirChoicesInOrder) {
    const ComSetupDialog dialog(PortSettings{}, ports);
    EXPECT_EQ(dialog.windowTitle(), "Setup");
    EXPECT_EQ(dialog.size(), QSize(231, 216));
    auto* group = dialog.findChild<QGroupBox*>();
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->title(), " Settings ");

    QStringList captions;
    // The labels come in their order within the group, so the comparison checks that order as well
    // as the texts.
    for (const QLabel* label : group->findChildren<QLabel*>())
        captions.append(label->text());
    EXPECT_EQ(captions, (QStringList{"Port", "Baud rate", "Data bits", "Stop bits", "Parity",
                                     "Flow control"}));
    EXPECT_EQ(Items(Box(dialog, "Port")), ports);
    EXPECT_EQ(Items(Box(dialog, "BaudRate")),
              (QStringList{"Custom", "110", "300", "600", "1200", "2400", "4800", "9600", "14400",
                           "19200", "38400", "56000", "57600", "115200", "128000", "256000"}));
    EXPECT_EQ(Items(Box(dialog, "DataBits")), (QStringList{"5", "6", "7", "8"}));
    EXPECT_EQ(Items(Box(dialog, "StopBits")), (QStringList{"1", "1.5", "2"}));
    EXPECT_EQ(Items(Box(dialog, "Parity")), (QStringList{"None", "Odd", "Even", "Mark", "Space"}));
    EXPECT_EQ(Items(Box(dialog, "FlowControl")),
              (QStringList{"Hardware", "Software", "None", "Custom"}));
    for (const char* pickOnly : {"BaudRate", "DataBits", "StopBits", "Parity", "FlowControl"}) {
        EXPECT_FALSE(Box(dialog, pickOnly)->isEditable()) << pickOnly;
    }
    EXPECT_TRUE(Box(dialog, "Port")->isEditable());
    auto* ok = dialog.findChild<QPushButton*>("OK");
    ASSERT_NE(ok, nullptr);
    // The default button is what lets Enter accept the dialog.
    EXPECT_TRUE(ok->isDefault());
    EXPECT_EQ(dialog.findChild<QPushButton*>("Cancel")->text(), "Cancel");
}

// An entry fits when the list's items are at least as wide as its delegate asks for; the
// dialog keeps its size. With many devices the list scrolls, and still fits.
TEST_F(SetupDialogTest, PortListOpensAsWideAsItsLongestEntry) {
    // Thirty-two devices and the board make 33 entries, against three in the short list.
    QStringList many;
    for (int n = 0; n < 32; ++n)
        many.append(QStringLiteral("/dev/ttyS%1").arg(n));
    many.append(QString::fromUtf8(SimulatedBoardName));
    for (const QStringList& names : {ports, many}) {
        SCOPED_TRACE(names.size());
        ComSetupDialog dialog(PortSettings{}, names);
        dialog.show();
        QComboBox* port = Box(dialog, "Port");
        port->showPopup();
        QAbstractItemView* list = port->view();
        // The list's width is read once its window is really on screen, since the popup is laid
        // out while it opens.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(list->window()));

        // In both lists the last row, the simulated board, is the one measured as the longest.
        const QModelIndex longest = list->model()->index(names.size() - 1, 0);
        // The delegate is asked with the list's own style and font, so the needed width is the one
        // for this very list.
        QStyleOptionViewItem option;
        option.initFrom(list);
        option.font = list->font();
        option.features = QStyleOptionViewItem::HasDisplay;
        const int needed = list->itemDelegate()->sizeHint(option, longest).width();
        EXPECT_GE(list->viewport()->width(), needed);
        // Wider than the closed box, so the popup has really grown; the checks after hidePopup
        // make sure that neither the box, still 113 wide, nor the dialog grew with it.
        EXPECT_GT(list->viewport()->width(), port->width());
        port->hidePopup();
        EXPECT_EQ(dialog.size(), QSize(231, 216));
        EXPECT_EQ(port->width(), 113);
    }
}

// The strings are the texts the lists show, not the stored values.
struct PresetCase {
    PortSettings settings;
    const char* port;
    const char* rate;
    const char* dataBits;
    const char* stopBits;
    const char* parity;
    const char* flow;
};

TEST_F(SetupDialogTest, ListsArePresetFromTheSettings) {
    PortSettings other;
    other.Port = "/dev/ttyUSB0";
    other.BaudRate = BaudRate::Br19200;
    other.DataBits = 7;
    other.StopBits = StopBits::OneAndHalf;
    other.Parity = Parity::Mark;
    ApplyFlowChoice(other, FlowChoice::Hardware);
    PortSettings custom;
    // This path is not among the offered ports; the editable list still has to show it.
    custom.Port = "/dev/pts/4";
    custom.BaudRate = BaudRate::Custom;
    custom.DataBits = 5;
    custom.StopBits = StopBits::Two;
    custom.Parity = Parity::Space;
    // One XON/XOFF direction alone fits none of the named choices, so the list must show Custom.
    custom.XonXoffOut = true;
    PortSettings software;
    software.Port = SimulatedBoardName;
    ApplyFlowChoice(software, FlowChoice::Software);

    // The default port is stored as COM1 and shown as /dev/ttyS0, the device path it stands for.
    const std::vector<PresetCase> cases = {
        {PortSettings{}, "/dev/ttyS0", "9600", "8", "1", "None", "None"},
        {other, "/dev/ttyUSB0", "19200", "7", "1.5", "Mark", "Hardware"},
        {custom, "/dev/pts/4", "Custom", "5", "2", "Space", "Custom"},
        {software, SimulatedBoardName, "9600", "8", "1", "None", "Software"},
    };
    for (const PresetCase& c : cases) {
        const ComSetupDialog dialog(c.settings, ports);
        EXPECT_EQ(Box(dialog, "Port")->currentText(), QString::fromUtf8(c.port));
        EXPECT_EQ(Box(dialog, "BaudRate")->currentText(), c.rate);
        EXPECT_EQ(Box(dialog, "DataBits")->currentText(), c.dataBits);
        EXPECT_EQ(Box(dialog, "StopBits")->currentText(), c.stopBits);
        EXPECT_EQ(Box(dialog, "Parity")->currentText(), c.parity);
        EXPECT_EQ(Box(dialog, "FlowControl")->currentText(), c.flow);
    }
}

class ShownDialogTest : public SetupDialogTest {
  protected:
    // Runs the modal dialog; `act` works on it once it is up.
    std::optional<std::string> Show(const std::function<void(ComSetupDialog&)>& act) {
        // Shows that the dialog really came up: the ASSERT below leaves just the lambda, not the
        // test, and then this stays false.
        bool acted = false;
        // Queued before the blocking call, so that it fires once the dialog's event loop runs. The
        // action has to close the dialog, or Show never returns.
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<ComSetupDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            acted = true;
            act(*dialog);
        });
        auto result = ShowSetupDialog(port, nullptr, [this] { return PortList{ports, 0}; });
        EXPECT_TRUE(acted);
        return result;
    }
    // Each value differs from the default settings, so a list that is not applied shows up after
    // OK, and one wrongly applied shows up after Cancel.
    void Choose(ComSetupDialog& dialog) {
        Box(dialog, "Port")->setCurrentIndex(1);
        Box(dialog, "BaudRate")->setCurrentText("115200");
        Box(dialog, "DataBits")->setCurrentText("7");
        Box(dialog, "StopBits")->setCurrentText("2");
        Box(dialog, "Parity")->setCurrentText("Even");
        Box(dialog, "FlowControl")->setCurrentText("Software");
    }
    // Kept in the fixture so that the settings can be read after the dialog is gone.
    ComPort port;
};

TEST_F(ShownDialogTest, OkAppliesTheSixTogether) {
    // The port starts with hardware flow control and its own DTR mode. Choosing Software has to
    // switch RTS from Handshake to Disable and leave DTR at Enable, which has no list in the
    // dialog.
    port.Settings().ControlDTR = ControlDTR::Enable;
    port.Settings().ControlRTS = ControlRTS::Handshake;
    port.Settings().OutCTSFlow = true;
    EXPECT_EQ(Show([&](ComSetupDialog& d) {
                  Choose(d);
                  QTest::mouseClick(d.findChild<QPushButton*>("OK"), Qt::LeftButton);
              }),
              std::nullopt);
    const PortSettings& s = port.Settings();
    EXPECT_EQ(s.Port, "/dev/ttyUSB0");
    EXPECT_EQ(s.BaudRate, BaudRate::Br115200);
    EXPECT_EQ(s.DataBits, 7);
    EXPECT_EQ(s.StopBits, StopBits::Two);
    EXPECT_EQ(s.Parity, Parity::Even);
    EXPECT_EQ(FlowChoiceOf(s), FlowChoice::Software);
    EXPECT_EQ(s.ControlRTS, ControlRTS::Disable);
    EXPECT_EQ(s.ControlDTR, ControlDTR::Enable);
}

TEST_F(ShownDialogTest, EnterPressesOk) {
    Show([&](ComSetupDialog& d) {
        Box(d, "Parity")->setCurrentText("Odd");
        // The key goes to the dialog and not to the button, so it works through OK being the
        // default.
        QTest::keyClick(&d, Qt::Key_Return);
    });
    EXPECT_EQ(port.Settings().Parity, Parity::Odd);
}

TEST_F(ShownDialogTest, ATypedDevicePathIsTaken) {
    Show([&](ComSetupDialog& d) {
        // This changes the text without picking an entry, so the port has to be taken from the
        // text and not from the current index.
        Box(d, "Port")->setEditText("/dev/pts/12");
        QTest::mouseClick(d.findChild<QPushButton*>("OK"), Qt::LeftButton);
    });
    EXPECT_EQ(port.Settings().Port, "/dev/pts/12");
}

TEST_F(ShownDialogTest, CancelAndClosingChangeNothing) {
    // The first pass presses Cancel and the second closes the window. Both use the same port, so a
    // change left by the first would still be there in the second.
    for (int closeInstead = 0; closeInstead < 2; ++closeInstead) {
        Show([&](ComSetupDialog& d) {
            Choose(d);
            if (closeInstead) {
                d.close();
            } else {
                QTest::mouseClick(d.findChild<QPushButton*>("Cancel"), Qt::LeftButton);
            }
        });
        const PortSettings& s = port.Settings();
        // The list showed /dev/ttyS0 for this port, and that path must not replace the stored name
        // either.
        EXPECT_EQ(s.Port, "COM1");
        EXPECT_EQ(s.BaudRate, BaudRate::Br9600);
        EXPECT_EQ(s.DataBits, 8);
        EXPECT_EQ(s.StopBits, StopBits::One);
        EXPECT_EQ(s.Parity, Parity::None);
        EXPECT_EQ(FlowChoiceOf(s), FlowChoice::None);
    }
}

TEST_F(SetupDialogTest, UnreadableListIsReportedWithoutADialog) {
    ComPort port;
    port.Settings().BaudRate = BaudRate::Br300;
    // The folder does not exist, which is system error 2, the number in the message. Nothing is
    // queued here to close a dialog, so the call would not return if one opened.
    EXPECT_EQ(ShowSetupDialog(port, nullptr, [] { return ListSystemPorts("/nonexistent/tty"); }),
              "Registry error (win error code: 2)");
    // A rate other than the default shows that the settings were left alone and not reset.
    EXPECT_EQ(port.Settings().BaudRate, BaudRate::Br300);
}

TEST_F(SetupDialogTest, TheSystemListEndsWithTheSimulatedBoard) {
    const QStringList names = AvailablePortNames();
    // Asserted first, because last() may not be called on an empty list.
    ASSERT_FALSE(names.isEmpty());
    EXPECT_EQ(names.last(), QString::fromUtf8(SimulatedBoardName));
    // This is the list of the machine running the test. With no device on it the list is empty,
    // and the checks below still hold.
    QStringList devices = names.mid(0, names.size() - 1);
    QStringList sorted = devices;
    // Sorted as text, so ttyS10 comes before ttyS2.
    sorted.sort();
    EXPECT_EQ(devices, sorted);
    for (const QString& device : devices)
        EXPECT_TRUE(device.startsWith('/')) << device.toStdString();
}

// Lamps, drawn on a transparent image.
QImage Render(ComLed& led) {
    QImage image(led.size(), QImage::Format_ARGB32);
    // A new QImage holds undefined pixels, and the alpha checks need a known start.
    image.fill(Qt::transparent);
    // DrawWindowBackground is left out, since it would paint the widget's background over the
    // transparent image.
    led.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

// High means above 150 of 255; yellow is red and green together.
struct LampCase {
    LedKind kind;
    bool redHigh;  // at the lit centre
    bool greenHigh;
};

TEST_F(SetupDialogTest, LampsAreDarkWhenOffAndBrightWithAHaloWhenOn) {
    for (const LampCase c :
         {LampCase{LedKind::Green, false, true}, LampCase{LedKind::Yellow, true, true},
          LampCase{LedKind::Red, true, false}}) {
        ComLed led(c.kind);
        EXPECT_EQ(led.size(), QSize(25, 25));
        EXPECT_FALSE(led.IsLit());
        // Drawn before SetLit, so that the same lamp gives both images to compare.
        const QImage off = Render(led);
        led.SetLit(true);
        EXPECT_TRUE(led.IsLit());
        const QImage on = Render(led);

        EXPECT_EQ(qAlpha(off.pixel(0, 0)), 0) << "background must stay transparent";
        EXPECT_EQ(qAlpha(on.pixel(0, 0)), 0);
        // Between the ring and the edge: nothing when off, the halo when on.
        EXPECT_EQ(qAlpha(off.pixel(12, 3)), 0);
        EXPECT_GT(qAlpha(on.pixel(12, 3)), 0);
        // The ring is grey.
        const QRgb ring = off.pixel(12, 5);
        // Grey means that no colour stands out: red and blue may differ by at most 40.
        EXPECT_NEAR(qRed(ring), qBlue(ring), 40);
        const QColor dark(off.pixel(13, 13));
        const QColor bright(on.pixel(13, 13));
        // The value of a colour is its largest component, so one threshold serves all three lamps.
        EXPECT_GT(bright.value(), dark.value() + 80);
        EXPECT_EQ(bright.red() > 150, c.redHigh) << bright.name().toStdString();
        EXPECT_EQ(bright.green() > 150, c.greenHigh) << bright.name().toStdString();
        // Low blue in each of them tells a coloured lamp from one that just turns white.
        EXPECT_LT(bright.blue(), 100);
    }
}

// A byte that leaves at once still blinks its lamp, also when no reply comes to show it with.
TEST_F(SetupDialogTest, ABlinkingLampStaysLitLongEnoughToBeSeen) {
    for (const bool shownWithNext : {false, true}) {
        ComLed tx(LedKind::Yellow);
        tx.SetBlinks(true);
        tx.SetShownWithNext(shownWithNext);
        // On and off follow each other with no event handled in between, so a lamp that simply
        // followed its input would never be seen lit.
        tx.SetLit(true);
        tx.SetLit(false);
        QElapsedTimer clock;
        clock.start();
        bool seenLit = false;
        // The 30 seconds are a limit for failure; the loop ends as soon as the lamp is seen lit.
        while (clock.elapsed() < 30000 && !seenLit) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            seenLit = tx.IsLit();
        }
        EXPECT_TRUE(seenLit) << shownWithNext;
        EXPECT_TRUE(QTest::qWaitFor([&] { return !tx.IsLit(); }, 30000)) << shownWithNext;
        // The clock has run since just after both calls, so going dark before the minimum time has
        // passed fails here.
        EXPECT_GE(clock.elapsed(), ComLed::MinimumLitMs) << shownWithNext;
    }
}

TEST_F(SetupDialogTest, LampsFollowThePort) {
    ComLed conn(LedKind::Green);
    ComPort port;
    // No event loop runs between Open or Close and the checks below, so the lamp has to be
    // switched during the call itself.
    QObject::connect(&port, &ComPort::ConnectionChanged, &conn, &ComLed::SetLit);
    // A pty gives Open a real terminal to work on without any hardware.
    testing::Pty pty;
    port.Settings().Port = pty.path;
    ASSERT_EQ(port.Open(), std::nullopt);
    EXPECT_TRUE(conn.IsLit());
    port.Close();
    EXPECT_FALSE(conn.IsLit());
}

}  // namespace
}  // namespace morvane
