// The serial ports that the system lists, plus the simulated board.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>

namespace morvane {

struct PortList {
    QStringList names;  // device paths sorted by name, then the simulated board
    int error = 0;      // the system's error number when the list could not be read
};

// Reads the list from the kernel's tty class folder (a parameter so that a failure can be shown).
PortList ListSystemPorts(const QString& ttyClassFolder = QStringLiteral("/sys/class/tty"));
using PortLister = std::function<PortList()>;

// The list's names, empty of devices when it cannot be read.
QStringList AvailablePortNames();

}  // namespace morvane
