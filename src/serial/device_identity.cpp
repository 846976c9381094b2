// Device identity from the kernel's sysfs folders: nothing but attribute files is read, so no
// serial port is opened (an opening raises DTR and RTS on a built-in port).
#include "serial/device_identity.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <fstream>
#include <system_error>

namespace morvane {
namespace fs = std::filesystem;
namespace {

// Unix 98 pseudo-terminal slaves have these major numbers.
constexpr unsigned PtyMajorFirst = 136;
constexpr unsigned PtyMajorLast = 143;

bool Exists(const fs::path& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0;
}

bool IsBarePty(const std::string& path) {
    struct stat link {};
    struct stat device {};
    if (::lstat(path.c_str(), &link) != 0 || S_ISLNK(link.st_mode) ||
        ::stat(path.c_str(), &device) != 0 || !S_ISCHR(device.st_mode)) {
        return false;
    }
    const unsigned major = ::major(device.st_rdev);
    return major >= PtyMajorFirst && major <= PtyMajorLast;
}

// One sysfs attribute, without its line end; empty when it is not there.
std::string Attribute(const fs::path& folder, const char* name) {
    std::ifstream in(folder / name);
    std::string value;
    std::getline(in, value);
    while (!value.empty() && (value.back() == '\n' || value.back() == ' '))
        value.pop_back();
    return value;
}

// The kernel's name of the tty at `path` ("ttyUSB0"), when it is a node of the device folder,
// directly or through links (/dev/serial/by-id/...).
std::string TtyNameOf(const std::string& path, const DeviceRoots& roots) {
    const fs::path given(path);
    if (given.parent_path() == roots.dev)
        return given.filename().string();
    std::error_code error;
    const fs::path real = fs::canonical(given, error);
    if (error)
        return {};
    const fs::path devRoot = fs::canonical(roots.dev, error);
    if (!error && real.parent_path() == devRoot)
        return real.filename().string();
    return {};
}

// Fills the USB part of `identity` from the tty's device folder and the folders above it: the
// first one with an interface number is the adapter's interface, the first with a vendor
// identifier the adapter itself, named after its USB port.
void ReadUsbIdentity(const std::string& ttyName, const DeviceRoots& roots,
                     DeviceIdentity& identity) {
    std::error_code error;
    const fs::path sysRoot = fs::canonical(roots.sys, error);
    if (error || ttyName.empty())
        return;
    fs::path folder = fs::canonical(roots.sys / "class" / "tty" / ttyName / "device", error);
    if (error)
        return;
    for (; folder != sysRoot && folder.has_relative_path(); folder = folder.parent_path()) {
        if (identity.usbInterface.empty() && Exists(folder / "bInterfaceNumber"))
            identity.usbInterface = Attribute(folder, "bInterfaceNumber");
        if (Exists(folder / "idVendor")) {
            identity.vendor = Attribute(folder, "idVendor");
            identity.product = Attribute(folder, "idProduct");
            identity.serial = Attribute(folder, "serial");
            identity.usbPort = folder.filename().string();
            return;
        }
    }
    identity.usbInterface.clear();
}

DeviceIdentity IdentityOfTty(const std::string& path, const std::string& ttyName,
                             const DeviceRoots& roots) {
    DeviceIdentity identity;
    identity.path = path;
    ReadUsbIdentity(ttyName, roots, identity);
    return identity;
}

}  // namespace

bool SameDevice(const DeviceIdentity& wanted, const DeviceIdentity& candidate) {
    if (!wanted.IsUsb())
        return !candidate.IsUsb() && wanted.path == candidate.path;
    if (wanted.vendor != candidate.vendor || wanted.product != candidate.product ||
        wanted.usbInterface != candidate.usbInterface) {
        return false;
    }
    if (!wanted.serial.empty())
        return wanted.serial == candidate.serial;
    return !wanted.usbPort.empty() && wanted.usbPort == candidate.usbPort;
}

DeviceIdentity IdentityOf(const std::string& path, const DeviceRoots& roots) {
    DeviceIdentity identity = IdentityOfTty(path, TtyNameOf(path, roots), roots);
    identity.barePty = !identity.IsUsb() && IsBarePty(path);
    return identity;
}

std::optional<std::string> FindDevice(const DeviceIdentity& wanted, const DeviceRoots& roots) {
    if (!wanted.CanBeFoundAgain())
        return std::nullopt;
    if (!wanted.IsUsb()) {
        if (Exists(wanted.path))
            return wanted.path;
        return std::nullopt;
    }
    // The name it had first is the likeliest; then any name it may have now.
    if (Exists(wanted.path) && SameDevice(wanted, IdentityOf(wanted.path, roots)))
        return wanted.path;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(roots.sys / "class" / "tty", error)) {
        const std::string name = entry.path().filename().string();
        const fs::path node = roots.dev / name;
        if (SameDevice(wanted, IdentityOfTty(node.string(), name, roots)) && Exists(node))
            return node.string();
    }
    return std::nullopt;
}

}  // namespace morvane
