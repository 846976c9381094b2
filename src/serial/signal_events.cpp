// The self-pipe: the signal handler writes the signal's number, the event loop reads it.
#include "serial/signal_events.h"

#include <sys/socket.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <csignal>

namespace morvane {
namespace {

int signalPipe[2] = {-1, -1};

extern "C" void OnSignal(int number) {
    const auto byte = static_cast<unsigned char>(number);
    // Only async-signal-safe work here; the event loop does the rest.
    [[maybe_unused]] const auto ignored = ::write(signalPipe[1], &byte, 1);
}

}  // namespace

void HandleSignalsInEventLoop(std::initializer_list<int> numbers, QObject* context,
                              std::function<void(int)> handler) {
    if (signalPipe[0] < 0 && ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) != 0)
        return;
    auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, context);
    QObject::connect(notifier, &QSocketNotifier::activated, context,
                     [handler = std::move(handler)] {
                         unsigned char byte = 0;
                         if (::read(signalPipe[0], &byte, 1) == 1)
                             handler(byte);
                     });
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : numbers)
        ::sigaction(signal, &action, nullptr);
}

}  // namespace morvane
