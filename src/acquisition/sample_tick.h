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
// window to show; the tick itself always completes. Without `record` (the device is away and
// nothing was measured) the sweep goes on but no record line is written. `at`: the tick's one
// reading of the clock, for a caller that tells the same moment elsewhere; without it the
// record step reads the clock itself.
std::optional<std::string> SampleTick(AcquisitionState& state, Canvas& canvas,
                                      DataRecorder& recorder, bool record = true,
                                      const ClockReading* at = nullptr);

}  // namespace morvane
