// floor-poll: the least a Qt program costs to poll a board on a serial line every 140 ms and
// read its replies: one timer, one read notifier, plain write() and read() on the device.
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>
#include <cstdint>
#include <cstdio>

#include "raw_line.h"

namespace {}  // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    const int fd = OpenLineFromArguments(argc, argv);
    std::uint8_t channel = 0;
    QTimer poll;
    poll.setInterval(140);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        channel = static_cast<std::uint8_t>((channel + 1) % 7);
        if (::write(fd, &channel, 1) != 1)
            std::perror("write");
    });
    QSocketNotifier replies(fd, QSocketNotifier::Read);
    QObject::connect(&replies, &QSocketNotifier::activated, [fd] {
        std::uint8_t bytes[64];
        while (::read(fd, bytes, sizeof bytes) > 0) {
        }
    });
    poll.start();
    const int status = QCoreApplication::exec();
    ::close(fd);
    return status;
}
