// Start-up moments told on stderr when MORVANE_VIEW_TIMING is set, timed from the process start.
#pragma once

namespace morvane::viewer {

// Milliseconds since the kernel started this process (to its clock tick, 10 ms here).
double MillisecondsSinceStart();

// Writes "morvane-view : <moment> à N ms" on stderr when MORVANE_VIEW_TIMING is set.
void NoteMoment(const char* moment);

}  // namespace morvane::viewer
