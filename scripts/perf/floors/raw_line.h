// The board's line as the polling floors open it: the device named on the command line, raw,
// 9600 bit/s, non-blocking.
#pragma once

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

// The line's descriptor; on a missing argument or a failed opening, says why and exits.
inline int OpenLineFromArguments(int argc, char* argv[]) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DEVICE\n", argv[0]);
        std::exit(2);
    }
    const int fd = ::open(argv[1], O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        std::perror(argv[1]);
        std::exit(1);
    }
    termios line{};
    if (::tcgetattr(fd, &line) == 0) {
        ::cfmakeraw(&line);
        ::cfsetspeed(&line, B9600);
        ::tcsetattr(fd, TCSANOW, &line);
    }
    return fd;
}
