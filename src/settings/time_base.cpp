// The time base: sweep duration and unit, sampling period and Timer3's interval.
#include "plot/axis_labels.h"
#include "plot/plot.h"
#include "settings/messages.h"
#include "settings/operator_settings.h"
#include "settings/tick_interval.h"

namespace morvane {

namespace msg = settings_messages;

namespace {

// The divisions are applied in this order (duration / 480, then the unit's factor) so that
// the boundary cases land where the operator expects: 8 minutes gives exactly 1 s.
double SamplingPeriodOf(const AcquisitionState& state) {
    double period = state.SweepDuration / SweepColumns;
    if (state.UnitMinutes)
        period *= 60;
    if (state.UnitHours)
        period *= 3600;
    if (state.UnitDays)
        period *= 86400;
    return period;
}

}  // namespace

void OperatorSettings::ValidateTimeBase() {
    ReadUnitButtons();
    const bool parsed =
        ParseInto(SettingsEdit::SweepEdit3, state_.SweepDuration, state_.SweepDurationAccepted, 2);
    if (!parsed)
        RefuseUnparsedTimeBase();
    state_.SamplingPeriod = SamplingPeriodOf(state_);
    if (parsed)
        RefusePeriodOutOfRange();

    CommitTimeBase();
    ShowTimeBase();
    RestartSweep();
}

// The unit chosen with the bad text goes too: a time base is validated as a whole. The
// controls show the accepted time base again before the box comes up.
void OperatorSettings::RefuseUnparsedTimeBase() {
    state_.SweepDuration = state_.SweepDurationAccepted;
    RestoreUnitFlags();
    view_.SetEditText(SettingsEdit::SweepEdit3, numbers_.TwoDecimals(state_.SweepDuration));
    WriteUnitButtons();
    ShowMessage(msg::InvalidValue, msg::InvalidValueCaption);
}

// The box comes up over the refused text and unit; the controls are rewritten afterwards.
void OperatorSettings::RefusePeriodOutOfRange() {
    const double period = state_.SamplingPeriod;
    if (period >= 1 && FitsTickTimer(period))
        return;
    ShowMessage(period < 1 ? msg::PeriodTooShort : msg::PeriodTooLong, msg::PeriodCaption);
    state_.SweepDuration = state_.SweepDurationAccepted;
    state_.SamplingPeriod = state_.SamplingPeriodAccepted;
    RestoreUnitFlags();
}

void OperatorSettings::CommitTimeBase() {
    const int interval = TickIntervalOf(state_.SamplingPeriod);
    const bool periodChanged = interval != TickIntervalOf(state_.SamplingPeriodAccepted);
    state_.SweepDurationAccepted = state_.SweepDuration;
    state_.SamplingPeriodAccepted = state_.SamplingPeriod;
    state_.UnitSecondsAccepted = state_.UnitSeconds;
    state_.UnitMinutesAccepted = state_.UnitMinutes;
    state_.UnitHoursAccepted = state_.UnitHours;
    state_.UnitDaysAccepted = state_.UnitDays;
    state_.DivisionTime = state_.SweepDuration / 12;
    // An unchanged period leaves the tick timer alone: its ticks keep falling where they fell.
    if (periodChanged)
        view_.SetTickInterval(interval);
}

void OperatorSettings::ShowTimeBase() {
    view_.SetSamplingPeriodText(numbers_.Volts(state_.SamplingPeriod) + " s");
    view_.SetEditText(SettingsEdit::SweepEdit3, numbers_.TwoDecimals(state_.SweepDuration));
    WriteUnitButtons();
    const TimeLabelTexts labels = MakeTimeLabelTexts(state_, numbers_);
    view_.SetTimeLabels(labels.labels, labels.unit);
}

void OperatorSettings::ReadUnitButtons() {
    state_.UnitSeconds = view_.UnitChecked(TimeUnit::Seconds);
    state_.UnitMinutes = view_.UnitChecked(TimeUnit::Minutes);
    state_.UnitHours = view_.UnitChecked(TimeUnit::Hours);
    state_.UnitDays = view_.UnitChecked(TimeUnit::Days);
}

void OperatorSettings::RestoreUnitFlags() {
    state_.UnitSeconds = state_.UnitSecondsAccepted;
    state_.UnitMinutes = state_.UnitMinutesAccepted;
    state_.UnitHours = state_.UnitHoursAccepted;
    state_.UnitDays = state_.UnitDaysAccepted;
}

void OperatorSettings::WriteUnitButtons() {
    view_.SetUnitChecked(TimeUnit::Seconds, state_.UnitSeconds);
    view_.SetUnitChecked(TimeUnit::Minutes, state_.UnitMinutes);
    view_.SetUnitChecked(TimeUnit::Hours, state_.UnitHours);
    view_.SetUnitChecked(TimeUnit::Days, state_.UnitDays);
}

// The new sweep starts at the left edge of an empty plot; the parked pen makes its first
// segment come in from far outside, so only the first point shows.
void OperatorSettings::RestartSweep() {
    ClearPlot(canvas_);
    DrawGrid(canvas_);
    ParkPen(canvas_);
    state_.SweepX = 0;
    state_.FirstSweep = true;
    view_.PlotChanged();
}

}  // namespace morvane
