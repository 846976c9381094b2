// The one record of all acquisition, scale, calibration, time-base, sweep and recording state.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "common/constants.h"
#include "common/unique_fd.h"

namespace morvane {

using ChannelValues = std::array<double, ChannelCount>;

// Plain data: the handlers read and write the fields directly, on the UI thread only.
// Fixed size, never reallocated.
struct AcquisitionState {
    // Sweep and plot
    int SweepX = 0;
    bool FirstSweep = true;
    int SelectedChannel = 0;
    double LastY = 0.0;
    std::array<ChannelValues, SweepColumns + 1> History{};  // rows 0..480
    // Columns ticked while the device was away or not yet answering again: their History
    // values are only held over, so every picture of the trace lifts the pen there.
    std::array<bool, SweepColumns + 1> DeviceGap{};

    // Poll and replies
    int PolledChannel = 0;
    std::uint8_t RequestByte = 0;
    std::array<std::int32_t, ChannelCount> RawCount{};
    ChannelValues Volts{};
    double LastVolts = 0.0;
    bool DataReceived = false;

    // Accumulation between two sample ticks
    ChannelValues SampleSum{};
    std::array<std::int32_t, ChannelCount> SampleCount{};
    ChannelValues SampleValue{};
    // Channels that have answered since the port was opened: the others have no value of
    // their own yet, only History's initial fill, which no record may pass off as a measurement.
    std::array<bool, ChannelCount> MeasuredSinceStart{};

    // Vertical scale, one per channel
    ChannelValues Vmax = Filled(5.0);
    ChannelValues Vmin = Filled(0.0);
    ChannelValues VmaxAccepted = Filled(5.0);
    ChannelValues VminAccepted = Filled(0.0);
    ChannelValues DivisionVolts = Filled(0.625);

    // Converter calibration
    double VrefPlus = 5.0;
    double VrefMinus = 0.0;
    double VrefPlusAccepted = 5.0;
    double VrefMinusAccepted = 0.0;

    // Time base
    double SweepDuration = 480.0;
    double SweepDurationAccepted = 480.0;
    double SamplingPeriod = 1.0;
    double SamplingPeriodAccepted = 1.0;
    double DivisionTime = 0.0;
    bool UnitSeconds = true, UnitMinutes = false, UnitHours = false, UnitDays = false;
    bool UnitSecondsAccepted = true, UnitMinutesAccepted = false, UnitHoursAccepted = false,
         UnitDaysAccepted = false;

    // Recording
    bool Recording = false;
    UniqueFd RecordFile;
    std::string CurrentTime;
    std::string LastRecordedTime;
    // The date of that tick: a period of a whole day repeats the time of day, not the date.
    std::string LastRecordedDate;

    // Clock display
    std::string ActivityMark = " *";

    static constexpr ChannelValues Filled(double v) {
        ChannelValues a{};
        a.fill(v);
        return a;
    }
};

// The initial fill of History done by the main window's construction: channel ch at
// 0.625 x (ch + 1) V in every row, on grid lines 1 to 7 of the initial scale.
void FillInitialHistory(AcquisitionState& state);

}  // namespace morvane

namespace morvane {

// The clock tick's activity mark: toggles between " *" and "  " once per tick in which a
// reply arrived, and clears DataReceived.
void AdvanceActivityMark(AcquisitionState& state);

}  // namespace morvane
