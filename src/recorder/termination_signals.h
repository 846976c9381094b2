// SIGTERM, SIGINT and SIGHUP turned into an ordinary call from the Qt event loop, so that a
// stop lets the handler that is running (a record line being written) finish first.
#pragma once

#include <functional>

class QObject;

namespace morvane {

// From now on each of those signals calls `onSignal` from the event loop of `context`'s thread;
// the notifier lives as long as `context`. Call it once per program.
void CallOnTerminationSignals(QObject& context, std::function<void()> onSignal);

}  // namespace morvane
