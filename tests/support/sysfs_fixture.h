// A small copy of the kernel's tty folders in a temporary folder: sysfs entries for USB and
// built-in serial ports, and their device nodes, for the device identity and its wait.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "serial/device_identity.h"

namespace morvane::testing {

struct UsbTty {
    std::string name;       // "ttyUSB0"
    std::string usbPort;    // "1-1.2"
    std::string interface;  // "00"
    std::string vendor = "0403";
    std::string product = "6001";
    std::string serial;  // none when empty
    // A CDC ACM device is its interface itself; a USB serial converter has its own folder
    // below the interface.
    bool acm = false;
};

class SysfsFixture {
  public:
    SysfsFixture() {
        std::string pattern = (std::filesystem::temp_directory_path() / "sysfs-XXXXXX").string();
        root_ = ::mkdtemp(pattern.data());
        roots.sys = root_ / "sys";
        roots.dev = root_ / "dev";
        std::filesystem::create_directories(roots.sys / "class" / "tty");
        std::filesystem::create_directories(roots.dev);
    }
    ~SysfsFixture() {
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }
    SysfsFixture(const SysfsFixture&) = delete;
    SysfsFixture& operator=(const SysfsFixture&) = delete;

    DeviceRoots roots;

    // The sysfs entry of a USB tty; with `withNode`, a plain file as its device node.
    std::string AddUsb(const UsbTty& tty, bool withNode = true) {
        const auto device = roots.sys / "devices" / "pci0000:00" / "usb1" / tty.usbPort;
        const auto interface =
            device / (tty.usbPort + ":1." + std::to_string(std::stoi(tty.interface, nullptr, 16)));
        std::filesystem::create_directories(interface);
        Write(device / "idVendor", tty.vendor);
        Write(device / "idProduct", tty.product);
        if (!tty.serial.empty())
            Write(device / "serial", tty.serial);
        Write(interface / "bInterfaceNumber", tty.interface);
        const auto ttyDevice = tty.acm ? interface : interface / tty.name;
        std::filesystem::create_directories(ttyDevice);
        AddClassEntry(tty.name, ttyDevice);
        return NodeFor(tty.name, withNode);
    }
    // A built-in port's entry (a platform device, no USB above it).
    std::string AddBuiltIn(const std::string& name) {
        const auto device = roots.sys / "devices" / "platform" / "serial8250" / name;
        std::filesystem::create_directories(device);
        AddClassEntry(name, device);
        return NodeFor(name, true);
    }
    // The adapter unplugged: its class entry and its node go.
    void Remove(const std::string& name) {
        std::filesystem::remove_all(roots.sys / "class" / "tty" / name);
        std::filesystem::remove(roots.dev / name);
    }
    std::string Node(const std::string& name) const { return (roots.dev / name).string(); }

  private:
    static void Write(const std::filesystem::path& file, const std::string& value) {
        std::ofstream(file) << value << '\n';
    }
    void AddClassEntry(const std::string& name, const std::filesystem::path& device) {
        const auto entry = roots.sys / "class" / "tty" / name;
        std::filesystem::create_directories(entry);
        std::filesystem::create_directory_symlink(device, entry / "device");
    }
    std::string NodeFor(const std::string& name, bool create) {
        if (create)
            std::ofstream(roots.dev / name).put('\0');
        return Node(name);
    }

    std::filesystem::path root_;
};

}  // namespace morvane::testing
