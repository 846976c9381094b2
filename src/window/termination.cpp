// Termination signals, turned into an ordinary close of the main window.
#include "window/termination.h"

#include <QWidget>
#include <csignal>

#include "serial/signal_events.h"

namespace morvane {

void CloseOnTerminationSignals(QWidget& window) {
    HandleSignalsInEventLoop({SIGTERM, SIGINT, SIGHUP}, &window,
                             [&window](int) { window.close(); });
}

}  // namespace morvane
