// Recognising the same device when it comes back, from sysfs alone.
#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <unistd.h>

#include "serial/device_identity.h"
#include "support/pty.h"
#include "support/sysfs_fixture.h"

namespace morvane {
namespace {

// Checks how a serial device is recognised when it returns, first with SameDevice on identities
// built by hand, then with IdentityOf and FindDevice on a made-up sysfs tree. The tree tests that
// look for a returning adapter share one order: add an entry, read its identity while it is there,
// remove it, add it back under another name, then search. The search gives the new node's path, or
// nullopt when nothing fits. The pty test at the end uses the default roots and a real terminal,
// and takes the fixture just for a folder to put its link in.
DeviceIdentity Usb(std::string path, std::string vendor, std::string product, std::string serial,
                   std::string usbPort, std::string interface = "00") {
    DeviceIdentity identity;
    identity.path = std::move(path);
    identity.vendor = std::move(vendor);
    identity.product = std::move(product);
    identity.serial = std::move(serial);
    identity.usbPort = std::move(usbPort);
    identity.usbInterface = std::move(interface);
    return identity;
}

// The USB fields keep their defaults, so the path is all there is to compare.
DeviceIdentity Plain(std::string path) {
    DeviceIdentity identity;
    identity.path = std::move(path);
    return identity;
}

// The wanted side of the first four rows and the candidate of the last one.
const DeviceIdentity Adapter = Usb("/dev/ttyUSB0", "0403", "6001", "A10K3Z7", "1-1.2");

struct MatchCase {
    const char* what;
    DeviceIdentity wanted;
    DeviceIdentity candidate;
    bool same;
};

// With a serial number, vendor, product, serial number and interface decide, and neither the name
// nor the USB port counts: ttyUSB0 on 1-1.2 is ttyUSB1 on 1-1.4. Without one, the USB port stands
// in for it. If that is empty too, two identities equal in every field still do not match, since
// nothing tells two such adapters apart. A device without USB fields goes by its path.
TEST(DeviceIdentityTest, MatchingRule) {
    const MatchCase cases[] = {
        {"same adapter under a new name", Adapter,
         Usb("/dev/ttyUSB1", "0403", "6001", "A10K3Z7", "1-1.4"), true},
        {"another adapter of the same model", Adapter,
         Usb("/dev/ttyUSB0", "0403", "6001", "B22Q9X1", "1-1.2"), false},
        {"another model with the same serial number", Adapter,
         Usb("/dev/ttyUSB0", "067b", "2303", "A10K3Z7", "1-1.2"), false},
        {"another port of the same multi-port adapter", Adapter,
         Usb("/dev/ttyUSB1", "0403", "6001", "A10K3Z7", "1-1.2", "01"), false},
        {"the same port of a multi-port adapter under a new name",
         Usb("/dev/ttyUSB2", "0403", "6011", "FT4232", "1-1.2", "02"),
         Usb("/dev/ttyUSB6", "0403", "6011", "FT4232", "1-1.3", "02"), true},
        {"no serial number, same USB port", Usb("/dev/ttyUSB0", "1a86", "7523", "", "1-1.2"),
         Usb("/dev/ttyUSB3", "1a86", "7523", "", "1-1.2"), true},
        {"no serial number, same USB port, another interface",
         Usb("/dev/ttyUSB0", "1a86", "7523", "", "1-1.2", "00"),
         Usb("/dev/ttyUSB1", "1a86", "7523", "", "1-1.2", "01"), false},
        {"no serial number, another USB port", Usb("/dev/ttyUSB0", "1a86", "7523", "", "1-1.2"),
         Usb("/dev/ttyUSB0", "1a86", "7523", "", "1-1.3"), false},
        {"no serial number, USB port unknown", Usb("/dev/ttyUSB0", "1a86", "7523", "", ""),
         Usb("/dev/ttyUSB0", "1a86", "7523", "", ""), false},
        {"a plain path, the same", Plain("/tmp/carte"), Plain("/tmp/carte"), true},
        {"a plain path, another", Plain("/dev/ttyS0"), Plain("/dev/ttyS1"), false},
        {"a plain path, now a USB adapter there", Plain("/dev/ttyUSB0"), Adapter, false},
    };
    for (const MatchCase& c : cases)
        EXPECT_EQ(SameDevice(c.wanted, c.candidate), c.same) << c.what;
}

class SysfsIdentityTest : public ::testing::Test {
  protected:
    // GoogleTest builds a new fixture for each test, so entries added or removed in one are not
    // seen by the next.
    testing::SysfsFixture sysfs;
};

// What sysfs says of each kind of tty, read through the links the kernel makes.
TEST_F(SysfsIdentityTest, IdentityComesFromTheDeviceFoldersAboveTheTty) {
    const auto ftdi = sysfs.AddUsb({"ttyUSB0", "1-1.2", "01", "0403", "6010", "FT2232A"});
    const auto acm = sysfs.AddUsb({"ttyACM0", "3-2", "00", "2341", "0043", "", true});
    const auto builtIn = sysfs.AddBuiltIn("ttyS0");

    const DeviceIdentity usb = IdentityOf(ftdi, sysfs.roots);
    EXPECT_EQ(usb.path, ftdi);
    EXPECT_EQ(usb.vendor, "0403");
    EXPECT_EQ(usb.product, "6010");
    EXPECT_EQ(usb.serial, "FT2232A");
    EXPECT_EQ(usb.usbPort, "1-1.2");
    EXPECT_EQ(usb.usbInterface, "01");

    const DeviceIdentity board = IdentityOf(acm, sysfs.roots);
    EXPECT_EQ(board.vendor, "2341");
    // An empty serial number stays empty, which leaves the USB port, 3-2 here, to recognise the
    // board by.
    EXPECT_EQ(board.serial, "");
    EXPECT_EQ(board.usbPort, "3-2");
    EXPECT_EQ(board.usbInterface, "00");

    const DeviceIdentity uart = IdentityOf(builtIn, sysfs.roots);
    // A built-in port has no USB fields, yet it can be looked for again by its path.
    EXPECT_FALSE(uart.IsUsb());
    EXPECT_EQ(uart.usbInterface, "");
    EXPECT_TRUE(uart.CanBeFoundAgain());
}

// The second port of a two-port adapter comes back as ttyUSB3 while its first port is ttyUSB2:
// the wait finds the second port, never its neighbour.
TEST_F(SysfsIdentityTest, AMultiPortAdapterIsFoundAgainByItsInterface) {
    sysfs.AddUsb({"ttyUSB0", "1-1.2", "00", "0403", "6010", "FT2232A"});
    const auto second = sysfs.AddUsb({"ttyUSB1", "1-1.2", "01", "0403", "6010", "FT2232A"});
    const DeviceIdentity wanted = IdentityOf(second, sysfs.roots);
    sysfs.Remove("ttyUSB0");
    sysfs.Remove("ttyUSB1");
    // With both ports gone there is no match, so the one found below must come from the entries
    // added after this.
    EXPECT_EQ(FindDevice(wanted, sysfs.roots), std::nullopt);

    sysfs.AddBuiltIn("ttyS0");
    // This neighbour shares vendor, product, serial number and USB port with the wanted port;
    // interface 00 against 01 is the one difference left.
    sysfs.AddUsb({"ttyUSB2", "1-1.2", "00", "0403", "6010", "FT2232A"});
    const auto back = sysfs.AddUsb({"ttyUSB3", "1-1.2", "01", "0403", "6010", "FT2232A"});
    EXPECT_EQ(FindDevice(wanted, sysfs.roots), back);
}

// The sysfs entry can come before its node: not found until the node is there.
TEST_F(SysfsIdentityTest, AnAdapterWhoseNodeIsNotThereYetIsNotFound) {
    const auto first = sysfs.AddUsb({"ttyUSB0", "1-1.2", "00", "0403", "6001", "A10K3Z7"});
    const DeviceIdentity wanted = IdentityOf(first, sysfs.roots);
    sysfs.Remove("ttyUSB0");
    // The serial number matches although the USB port changed from 1-1.2 to 1-1.4, so the missing
    // node is what keeps the adapter from being found.
    sysfs.AddUsb({"ttyUSB1", "1-1.4", "00", "0403", "6001", "A10K3Z7"}, false);
    EXPECT_EQ(FindDevice(wanted, sysfs.roots), std::nullopt);
    // Asked twice, because one failed search must not make the next one succeed.
    EXPECT_EQ(FindDevice(wanted, sysfs.roots), std::nullopt);
}

// Looking for the device reads sysfs only: no node of the device folder is opened, so no
// built-in port gets its modem lines pulsed.
TEST_F(SysfsIdentityTest, LookingForTheDeviceOpensNoDeviceNode) {
    for (const char* name : {"ttyS0", "ttyS1", "ttyS2", "ttyS3"})
        sysfs.AddBuiltIn(name);
    const auto adapter = sysfs.AddUsb({"ttyUSB0", "1-1.2", "00", "0403", "6001", "A10K3Z7"});
    const DeviceIdentity wanted = IdentityOf(adapter, sysfs.roots);
    sysfs.Remove("ttyUSB0");
    const auto back = sysfs.AddUsb({"ttyUSB1", "1-1.4", "00", "0403", "6001", "A10K3Z7"});

    // Non-blocking, so that reading an empty queue fails at once instead of hanging the test. The
    // watch starts after the nodes are made, which keeps their creation out of the count.
    UniqueFd watch(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    ASSERT_TRUE(watch.Valid());
    // A watch on a folder reports opens and reads of the files directly in it, and of the folder
    // itself.
    ASSERT_GE(::inotify_add_watch(watch.Get(), sysfs.roots.dev.c_str(), IN_OPEN | IN_ACCESS), 0);
    EXPECT_EQ(FindDevice(wanted, sysfs.roots), back);
    EXPECT_EQ(FindDevice(Plain(sysfs.Node("ttyS1")), sysfs.roots), sysfs.Node("ttyS1"));
    // A buffer too small for the next event would also make read fail and let the check pass by
    // mistake; 4096 bytes hold an event with the longest file name.
    char events[4096];
    EXPECT_LT(::read(watch.Get(), events, sizeof events), 0) << "a device node was opened";
}

// A freed pty number goes to the next terminal: a pty opened by its bare path is never looked
// for again, while a link to one, which its owner keeps, is.
TEST(DeviceIdentityTest, ABarePtyIsNeverFoundAgainALinkToOneIs) {
    testing::Pty pty;
    const DeviceIdentity bare = IdentityOf(pty.path);
    EXPECT_FALSE(bare.IsUsb());
    EXPECT_FALSE(bare.CanBeFoundAgain());
    EXPECT_EQ(FindDevice(bare), std::nullopt) << "not even while it is there";

    testing::SysfsFixture folder;
    const auto link = (folder.roots.dev / "carte").string();
    std::filesystem::create_symlink(pty.path, link);
    const DeviceIdentity linked = IdentityOf(link);
    EXPECT_TRUE(linked.CanBeFoundAgain());
    // The answer is the link's own path, not the terminal it leads to.
    EXPECT_EQ(FindDevice(linked), link);
    // The pty is still open here, so it is the link's absence that ends the search.
    std::filesystem::remove(link);
    EXPECT_EQ(FindDevice(linked), std::nullopt);
}

}  // namespace
}  // namespace morvane
