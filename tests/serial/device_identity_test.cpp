// Recognising the same device when it comes back.
#include <gtest/gtest.h>

#include "serial/device_identity.h"
#include "support/pty.h"

namespace morvane {
namespace {

const DeviceIdentity Adapter{"/dev/ttyUSB0", "0403", "6001", "A10K3Z7", "1-1.2"};

struct MatchCase {
    const char* what;
    DeviceIdentity wanted;
    DeviceIdentity candidate;
    bool same;
};

TEST(DeviceIdentityTest, MatchingRule) {
    const MatchCase cases[] = {
        {"same adapter under a new name",
         Adapter,
         {"/dev/ttyUSB1", "0403", "6001", "A10K3Z7", "1-1.4"},
         true},
        {"another adapter of the same model",
         Adapter,
         {"/dev/ttyUSB0", "0403", "6001", "B22Q9X1", "1-1.2"},
         false},
        {"another model with the same serial number",
         Adapter,
         {"/dev/ttyUSB0", "067b", "2303", "A10K3Z7", "1-1.2"},
         false},
        {"no serial number, same USB port",
         {"/dev/ttyUSB0", "1a86", "7523", "", "1-1.2"},
         {"/dev/ttyUSB3", "1a86", "7523", "", "1-1.2"},
         true},
        {"no serial number, another USB port",
         {"/dev/ttyUSB0", "1a86", "7523", "", "1-1.2"},
         {"/dev/ttyUSB0", "1a86", "7523", "", "1-1.3"},
         false},
        {"no serial number, USB port unknown",
         {"/dev/ttyUSB0", "1a86", "7523", "", ""},
         {"/dev/ttyUSB0", "1a86", "7523", "", ""},
         false},
        {"a plain path, the same",
         {"/tmp/carte", "", "", "", ""},
         {"/tmp/carte", "", "", "", ""},
         true},
        {"a plain path, another",
         {"/dev/ttyS0", "", "", "", ""},
         {"/dev/ttyS1", "", "", "", ""},
         false},
        {"a plain path, now a USB adapter there", {"/dev/ttyUSB0", "", "", "", ""}, Adapter, false},
    };
    for (const MatchCase& c : cases)
        EXPECT_EQ(SameDevice(c.wanted, c.candidate), c.same) << c.what;
}

TEST(DeviceIdentityTest, APtyIsKnownByItsPathAndFoundWhileItIsThere) {
    auto pty = std::make_unique<testing::Pty>();
    const std::string path = pty->path;
    const DeviceIdentity identity = IdentityOf(path);
    EXPECT_FALSE(identity.IsUsb());
    EXPECT_EQ(identity.path, path);
    EXPECT_EQ(FindDevice(identity), path);
    pty.reset();
    // A freed pty number may be taken again by another test at once; only a path that cannot
    // exist is sure to be missing.
    EXPECT_EQ(FindDevice(DeviceIdentity{"/dev/pts/morvane-none", "", "", "", ""}), std::nullopt);
}

}  // namespace
}  // namespace morvane
