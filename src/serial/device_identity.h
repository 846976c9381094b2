// Which device an opened port was, so that the same one is found again after it vanished.
#pragma once

#include <optional>
#include <string>

namespace morvane {

// A USB adapter is known by what it says of itself (it often comes back under another name);
// any other device (a built-in port, a pty, a typed path or link) by the path that was opened.
struct DeviceIdentity {
    std::string path;
    std::string vendor;  // USB vendor and product identifiers; empty for other devices
    std::string product;
    std::string serial;   // the adapter's serial number, when it has one
    std::string usbPort;  // where it is plugged in (e.g. "1-1.2"), for one without serial number

    bool IsUsb() const { return !vendor.empty() || !product.empty(); }
};

// True when `candidate` is the device `wanted` describes: the same USB adapter (same vendor and
// product, then the same serial number, or the same USB port when it has none), or the same
// path for any other device.
bool SameDevice(const DeviceIdentity& wanted, const DeviceIdentity& candidate);

// What the system says of the device at `path` now.
DeviceIdentity IdentityOf(const std::string& path);

// The path under which the device `wanted` is present now, if it is.
std::optional<std::string> FindDevice(const DeviceIdentity& wanted);

}  // namespace morvane
