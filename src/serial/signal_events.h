// POSIX signals delivered as ordinary events of the Qt event loop, through a self-pipe.
#pragma once

#include <functional>
#include <initializer_list>

class QObject;

namespace morvane {

// From now on each signal of `numbers` runs `handler` with its number from the event loop of
// `context`'s thread, never inside the signal handler. One set of signals per program.
void HandleSignalsInEventLoop(std::initializer_list<int> numbers, QObject* context,
                              std::function<void(int)> handler);

}  // namespace morvane
