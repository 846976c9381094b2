// The controls of the three settings groups as the settings logic sees them.
#pragma once

#include <array>
#include <string>

namespace morvane {

// The edits the operator types settings into: Edit1 and Edit2 of the channel scale, Edit3 of
// the time base, EditVrefPlus and EditVrefMoins of the calibration.
enum class SettingsEdit { VmaxEdit1, VminEdit2, SweepEdit3, VrefPlus, VrefMoins };

// The four radio buttons of the time base, in the order they are read and written.
enum class TimeUnit { Seconds, Minutes, Hours, Days };

inline constexpr std::array<TimeUnit, 4> AllTimeUnits{TimeUnit::Seconds, TimeUnit::Minutes,
                                                      TimeUnit::Hours, TimeUnit::Days};

// Implemented by the main window. Every call is synchronous and happens on the UI thread;
// the texts are the controls' own, byte for byte (UTF-8).
class SettingsView {
  public:
    virtual ~SettingsView() = default;

    virtual std::string EditText(SettingsEdit edit) = 0;
    virtual void SetEditText(SettingsEdit edit, const std::string& text) = 0;

    // The four buttons form one exclusive group: checking one unchecks the others.
    virtual bool UnitChecked(TimeUnit unit) = 0;
    virtual void SetUnitChecked(TimeUnit unit, bool checked) = 0;

    virtual void SetScaleGroupCaption(const std::string& caption) = 0;  // GroupBox1
    virtual void SetSamplingPeriodText(const std::string& text) = 0;    // Labelsamplingperiod
    virtual void SetVoltageLabels(const std::array<std::string, 9>& texts) = 0;  // Labelx0..8
    // Labelt1..Labelt12 and LabelUniteTemps; Labelt0 keeps its "0".
    virtual void SetTimeLabels(const std::array<std::string, 12>& texts,
                               const std::string& unit) = 0;

    // The sampling period changed (Timer3). The poll and the tick never stop for a validation:
    // a restarted tick timer would move the instant its ticks fall, and a line could be lost
    // or written twice. The new period starts from the last tick.
    virtual void SetTickInterval(int milliseconds) = 0;

    // The raster was drawn on: Image1 must be repainted.
    virtual void PlotChanged() = 0;
};

}  // namespace morvane
