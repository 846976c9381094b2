// Closes the main window on SIGTERM, SIGINT or SIGHUP, so that a shutdown or a terminal being
// closed ends the program as its close box would, with the data file and the port released.
#pragma once

class QWidget;

namespace morvane {

void CloseOnTerminationSignals(QWidget& window);

}  // namespace morvane
