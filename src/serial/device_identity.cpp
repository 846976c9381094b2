// Device identity from Qt's serial port list and the kernel's sysfs links.
#include "serial/device_identity.h"

#include <QSerialPortInfo>

#include <sys/stat.h>

#include <cctype>
#include <filesystem>
#include <system_error>

namespace morvane {
namespace {

std::string Hex(quint16 value) {
    return QString::number(value, 16).rightJustified(4, '0').toStdString();
}

// A USB device's folder in sysfs is named after its port path ("1-1.2"); its interfaces
// carry a colon ("1-1.2:1.0").
bool IsUsbPortName(const std::string& name) {
    const auto dash = name.find('-');
    if (dash == std::string::npos || dash == 0 || name.find(':') != std::string::npos)
        return false;
    for (char c : name) {
        if (!std::isdigit(static_cast<unsigned char>(c)) && c != '-' && c != '.')
            return false;
    }
    return true;
}

std::string UsbPortOf(const QString& portName) {
    std::error_code error;
    const auto device =
        std::filesystem::canonical("/sys/class/tty/" + portName.toStdString() + "/device", error);
    if (error)
        return {};
    std::string port;
    for (const auto& part : device) {
        if (IsUsbPortName(part.string()))
            port = part.string();
    }
    return port;
}

DeviceIdentity IdentityOfListed(const QSerialPortInfo& info, const std::string& path) {
    DeviceIdentity identity{path, {}, {}, {}, {}};
    if (!info.hasVendorIdentifier() && !info.hasProductIdentifier())
        return identity;
    identity.vendor = Hex(info.vendorIdentifier());
    identity.product = Hex(info.productIdentifier());
    identity.serial = info.serialNumber().toStdString();
    identity.usbPort = UsbPortOf(info.portName());
    return identity;
}

bool Exists(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0;
}

}  // namespace

bool SameDevice(const DeviceIdentity& wanted, const DeviceIdentity& candidate) {
    if (!wanted.IsUsb())
        return !candidate.IsUsb() && wanted.path == candidate.path;
    if (wanted.vendor != candidate.vendor || wanted.product != candidate.product)
        return false;
    if (!wanted.serial.empty())
        return wanted.serial == candidate.serial;
    return !wanted.usbPort.empty() && wanted.usbPort == candidate.usbPort;
}

DeviceIdentity IdentityOf(const std::string& path) {
    std::error_code error;
    const auto real = std::filesystem::canonical(path, error);
    if (!error) {
        for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
            if (info.systemLocation().toStdString() == real.string())
                return IdentityOfListed(info, path);
        }
    }
    return DeviceIdentity{path, {}, {}, {}, {}};
}

std::optional<std::string> FindDevice(const DeviceIdentity& wanted) {
    if (!wanted.IsUsb()) {
        if (Exists(wanted.path))
            return wanted.path;
        return std::nullopt;
    }
    // The name it had first is the likeliest; then any name it may have now.
    if (Exists(wanted.path) && SameDevice(wanted, IdentityOf(wanted.path)))
        return wanted.path;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
        const std::string location = info.systemLocation().toStdString();
        if (SameDevice(wanted, IdentityOfListed(info, location)))
            return location;
    }
    return std::nullopt;
}

}  // namespace morvane
