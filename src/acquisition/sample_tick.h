// The sample tick: one sweep column per tick, means or held values, one trace segment,
// the record line.
#pragma once

#include <optional>
#include <string>

#include "acquisition/acquisition_state.h"
#include "plot/canvas.h"
#include "recording/data_file.h"

namespace morvane {

// Timer3's tick. Returns the data file's failure message, once per recording, for the
// window to show; the tick itself always completes. Without `measuring` (the device is away,
// or back but not answering yet) the sweep goes on, the column is marked as a gap and drawn as
// one, and no record line is written. `at`: the tick's one reading of the clock, for a caller
// that tells the same moment elsewhere; without it the record step reads the clock itself.
std::optional<std::string> SampleTick(AcquisitionState& state, Canvas& canvas,
                                      DataRecorder& recorder, bool measuring = true,
                                      const ClockReading* at = nullptr);

}  // namespace morvane
