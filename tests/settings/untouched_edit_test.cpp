// A box left as the validation wrote it keeps the value behind the text, not its rounded form.
#include <gtest/gtest.h>

#include "settings_bench.h"

namespace morvane::testing_settings {
namespace {

struct UntouchedCase {
    SettingsEdit edit;
    const char* typed;
    const char* shown;  // the text the accepted value is written as
    double accepted;
    const char* retyped;  // typed again after the first validation
    double afterwards;
};

void Validate(SettingsBench& bench, SettingsEdit edit) {
    switch (edit) {
        case SettingsEdit::VmaxEdit1:
        case SettingsEdit::VminEdit2:
            bench.settings.ValidateScale();
            break;
        case SettingsEdit::SweepEdit3:
            bench.settings.ValidateTimeBase();
            break;
        case SettingsEdit::VrefPlus:
        case SettingsEdit::VrefMoins:
            bench.settings.ValidateCalibration();
            break;
    }
}

double AcceptedValue(const AcquisitionState& s, SettingsEdit edit) {
    switch (edit) {
        case SettingsEdit::VmaxEdit1:
            return s.VmaxAccepted[0];
        case SettingsEdit::VminEdit2:
            return s.VminAccepted[0];
        case SettingsEdit::SweepEdit3:
            return s.SweepDurationAccepted;
        case SettingsEdit::VrefPlus:
            return s.VrefPlusAccepted;
        case SettingsEdit::VrefMoins:
            return s.VrefMinusAccepted;
    }
    return 0;
}

// The retyped text is the shown one, or another spelling of the rounded value: only the exact
// text written by the validation stands for the value behind it.
const UntouchedCase Cases[] = {
    {SettingsEdit::VrefPlus, "4,0965", "4,097", 4.0965, "4,097", 4.0965},
    {SettingsEdit::VrefPlus, "4,0965", "4,097", 4.0965, "4,0970", 4.097},
    {SettingsEdit::VrefMoins, "-0,0004", "0,000", -0.0004, "0,000", -0.0004},
    {SettingsEdit::VrefMoins, "-0,0004", "0,000", -0.0004, "0", 0.0},
    {SettingsEdit::VmaxEdit1, "4,0965", "4,097", 4.0965, "4,097", 4.0965},
    {SettingsEdit::VminEdit2, "0,0004", "0,000", 0.0004, "0,000", 0.0004},
    {SettingsEdit::VminEdit2, "0,0004", "0,000", 0.0004, " 0,000", 0.0},
    {SettingsEdit::SweepEdit3, "480,004", "480,00", 480.004, "480,00", 480.004},
    {SettingsEdit::SweepEdit3, "480,004", "480,00", 480.004, "480", 480.0},
};

TEST(UntouchedEdit, KeepsTheAcceptedValueOnlyForTheExactTextItWasShownAs) {
    for (const UntouchedCase& c : Cases) {
        SCOPED_TRACE(std::string(c.typed) + " then \"" + c.retyped + "\"");
        auto bench = MakeBench();
        bench->view.Type(c.edit, c.typed);
        Validate(*bench, c.edit);
        ASSERT_EQ(bench->view.EditText(c.edit), c.shown);
        ASSERT_EQ(AcceptedValue(bench->state, c.edit), c.accepted);
        const auto history = bench->state.History;
        bench->ForgetCalls();

        bench->view.Type(c.edit, c.retyped);
        Validate(*bench, c.edit);
        Validate(*bench, c.edit);  // and once more, untouched

        EXPECT_TRUE(bench->box.shown.empty());
        EXPECT_EQ(AcceptedValue(bench->state, c.edit), c.afterwards);
        if (c.afterwards == c.accepted) {
            EXPECT_EQ(bench->state.History, history);
        }
    }
}

}  // namespace
}  // namespace morvane::testing_settings
