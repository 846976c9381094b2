// floor-poll: the least a Qt program costs to poll a board on a serial line every 140 ms and
// read its replies: one timer, one read notifier, plain write() and read() on the device.
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>
#include <cstdint>
#include <cstdio>

namespace {

int OpenRawLine(const char* path) {
    const int fd = ::open(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return -1;
    termios line{};
    if (::tcgetattr(fd, &line) == 0) {
        ::cfmakeraw(&line);
        ::cfsetspeed(&line, B9600);
        ::tcsetattr(fd, TCSANOW, &line);
    }
    return fd;
}

}  // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DEVICE\n", argv[0]);
        return 2;
    }
    const int fd = OpenRawLine(argv[1]);
    if (fd < 0) {
        std::perror(argv[1]);
        return 1;
    }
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
