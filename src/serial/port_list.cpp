// Listing of the serial devices through Qt, sorted by device path.
#include "serial/port_list.h"

#include <QSerialPortInfo>

#include <dirent.h>

#include <algorithm>
#include <cerrno>

#include "serial/port_settings.h"

namespace morvane {

PortList ListSystemPorts(const QString& ttyClassFolder) {
    PortList list;
    // Qt says nothing when it cannot read the kernel's list; ask the folder ourselves.
    DIR* folder = ::opendir(ttyClassFolder.toLocal8Bit().constData());
    if (folder == nullptr) {
        list.error = errno;
        return list;
    }
    ::closedir(folder);
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
        list.names.append(info.systemLocation());
    }
    std::sort(list.names.begin(), list.names.end());
    list.names.removeDuplicates();
    list.names.append(QString::fromUtf8(SimulatedBoardName));
    return list;
}

QStringList AvailablePortNames() {
    PortList list = ListSystemPorts();
    if (list.error != 0)
        return {QString::fromUtf8(SimulatedBoardName)};
    return list.names;
}

}  // namespace morvane
