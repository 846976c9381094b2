// The operator's settings: plotted channel and its vertical scale, time base, calibration.
#pragma once

#include "acquisition/acquisition_state.h"
#include "common/number_text.h"
#include "common/outside.h"
#include "plot/canvas.h"
#include "settings/settings_view.h"

namespace morvane {

// The bodies of the settings handlers of the main window. Each validation parses the typed
// texts into the working values, refuses what does not hold with at most one message box,
// and then always completes: it commits the values in force, rewrites the texts in normal
// form and refreshes labels and plot. The poll and the sample tick go on throughout, box
// included, so the state is always one the tick can use when a box comes up.
class OperatorSettings {
  public:
    OperatorSettings(AcquisitionState& state, Canvas& canvas, SettingsView& view, MessageBox& box,
                     const NumberTexts& numbers);

    // RadioGroupSelectionCourbeCanalClick: `index` is the selected item, 0 to 6.
    void SelectChannel(int index);
    // Button1Click: the scale of the selected channel from Edit1 and Edit2.
    void ValidateScale();
    // ButtonValidationEchelleTempsClick: the sweep duration of Edit3 in the checked unit.
    void ValidateTimeBase();
    // ButtonValidationEtalonnageClick: VREF+ and VREF- from their edits.
    void ValidateCalibration();

  private:
    // Reads `edit` into `target`; `accepted` is the value in force, written with
    // `shownDecimals` decimals when it was shown.
    bool ParseInto(SettingsEdit edit, double& target, double accepted, int shownDecimals);
    void ShowMessage(const char* text, const char* caption);
    void RestoreScale(int channel);
    void WriteScaleEdits(int channel);
    void ShowVoltageLabels();
    void RepaintTrace();

    void ReadUnitButtons();
    void RefuseUnparsedTimeBase();
    void RefusePeriodOutOfRange();
    void CommitTimeBase();
    void ShowTimeBase();
    void RestoreUnitFlags();
    void WriteUnitButtons();
    void RestartSweep();

    void RestoreCalibration();
    void WriteCalibrationEdits();

    AcquisitionState& state_;
    Canvas& canvas_;
    SettingsView& view_;
    MessageBox& box_;
    const NumberTexts& numbers_;
};

}  // namespace morvane
