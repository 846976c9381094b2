// Which device an opened port was, so that the same one is found again after it vanished.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace morvane {

// A USB adapter is known by what it says of itself (it often comes back under another name);
// any other device (a built-in port, a typed path or link) by the path that was opened.
struct DeviceIdentity {
    std::string path;
    std::string vendor;  // USB vendor and product identifiers; empty for other devices
    std::string product;
    std::string serial;   // the adapter's serial number, when it has one
    std::string usbPort;  // where it is plugged in (e.g. "1-1.2"), for one without serial number
    // The adapter's interface ("00", "01"...): the ports of a two- or four-port adapter share
    // its serial number and USB port.
    std::string usbInterface;
    // A pseudo-terminal opened by its own /dev/pts/N path: once freed, that number goes to the
    // next terminal, which is somebody else's. Only a link its owner keeps finds it again.
    bool barePty = false;

    bool IsUsb() const { return !vendor.empty() || !product.empty(); }
    bool CanBeFoundAgain() const { return !barePty; }
};

// Where the kernel's device folders are; tests point them at fixtures in a temporary folder.
struct DeviceRoots {
    std::filesystem::path sys = "/sys";
    std::filesystem::path dev = "/dev";
};

// True when `candidate` is the device `wanted` describes: the same USB adapter (same vendor and
// product, then the same serial number, or the same USB port when it has none, and the same
// interface), or the same path for any other device.
bool SameDevice(const DeviceIdentity& wanted, const DeviceIdentity& candidate);

// What the system says of the device at `path` now. Reads sysfs only: no device is opened.
DeviceIdentity IdentityOf(const std::string& path, const DeviceRoots& roots = {});

// The path under which the device `wanted` is present now, if it is. Reads sysfs only, and
// never finds a bare pty.
std::optional<std::string> FindDevice(const DeviceIdentity& wanted, const DeviceRoots& roots = {});

}  // namespace morvane
