// TForm1, the main window: every control, the three timers, the serial port and the handlers.
#pragma once

#include <QButtonGroup>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QWidget>
#include <array>
#include <functional>
#include <memory>
#include <optional>

#include "acquisition/acquisition_state.h"
#include "acquisition/board_link.h"
#include "plot/raster_canvas.h"
#include "qtcore_shared/clock_watch.h"
#include "qtcore_shared/locale_texts.h"
#include "serial/acquisition_loop.h"
#include "serial/com_led.h"
#include "serial/com_port.h"
#include "serial/wall_clock_ticks.h"
#include "settings/operator_settings.h"
#include "settings/settings_view.h"
#include "widgets_shared/messages.h"
#include "window/held_readouts.h"

class TForm2shema1;

namespace morvane {

class LinkStatus;
class PlotImage;

class TForm1 final : public QWidget, private Readouts, private SettingsView {
    Q_OBJECT
    // First, as the acquisition loop among the components needs them.
    AcquisitionState& state_;
    std::unique_ptr<Messages> ownMessages_;
    Messages& messages_;
    // Boxes raised by the timers and the receive event, shown once their handler is over so
    // that the ticks, polls and replies go on behind an open box.
    DeferredMessages deferredMessages_;
    LocaleClockTexts clock_;    // Date / Heure
    FileClockTexts fileClock_;  // the data file's lines
    NumberTexts texts_;

  public:
    // `messages` replaces the Qt message boxes (tests observe them); the window owns its own
    // otherwise.
    explicit TForm1(AcquisitionState& state, Messages* messages = nullptr,
                    QWidget* parent = nullptr);
    ~TForm1() override;

    void SetSchematicWindow(::TForm2shema1* window) { Form2shema1 = window; }
    // The save dialog; tests put a stand-in here. Given the name chosen last time, returns the
    // chosen path or nothing when cancelled.
    std::function<std::optional<QString>(const QString& lastName)> RunSaveDialog;

    // The thirteen handlers.
    void Button1Click();
    void Timer3Timer();
    void Button7Click();
    void Button8Click();
    void ComPort1RxChar(int count);
    void Button6Click();
    void Timer1Timer();
    // Tells which pass of an hour given twice the moment `now` (seconds since 1970) is in.
    void ShowHourPass(std::int64_t now);
    void ButtonSauvegardeClick();
    void ButtonSchema1Click();
    void Timer2Timer();
    void RadioGroupSelectionCourbeCanalClick();
    void ButtonValidationEchelleTempsClick();
    void ButtonValidationEtalonnageClick();

    // Components, public for the handlers' tests as a form's fields are. The sample tick keeps
    // to the wall clock's seconds, as the recorder's does, so that every tick has its line
    // whatever the steps of the clock.
    QTimer Timer1, Timer2;
    WallClockTicks Timer3;
    RasterCanvas Canvas;
    // Polls, replies, the tick, the data file and the wait for a vanished device.
    AcquisitionLoop Acquisition;
    ComPort& ComPort1;

    PlotImage* Image1 = nullptr;
    std::array<QLabel*, 9> Labelx{};
    std::array<QLabel*, 13> Labelt{};
    QLabel *LabelUniteTemps = nullptr, *Label6 = nullptr;
    QGroupBox* RadioGroupSelectionCourbeCanal = nullptr;
    QButtonGroup* RadioGroupItems = nullptr;
    QGroupBox *GroupBoxSchema = nullptr, *GroupBox6 = nullptr, *GroupBox2 = nullptr,
              *GroupBoxEchelleTemps = nullptr, *GroupBox5 = nullptr, *GroupBox1 = nullptr,
              *GroupBoxCanaux = nullptr, *GroupBoxEtalonnage = nullptr, *GroupBox3 = nullptr;
    QPushButton *ButtonSchema1 = nullptr, *Button6 = nullptr, *Button7 = nullptr,
                *Button8 = nullptr;
    QLabel *Label7 = nullptr, *Label4 = nullptr, *Label5 = nullptr;
    ComLed *ComLed1 = nullptr, *ComLed2 = nullptr, *ComLed3 = nullptr;
    QLabel *Label7date = nullptr, *Label7time = nullptr;
    QLineEdit* Edit3 = nullptr;
    QRadioButton *RadioButtonSecondes = nullptr, *RadioButtonMinutes = nullptr,
                 *RadioButtonHeure = nullptr, *RadioButtonJour = nullptr;
    QPushButton* ButtonValidationEchelleTemps = nullptr;
    QLabel* Labelsamplingperiod = nullptr;
    QLabel *Label1 = nullptr, *Label2 = nullptr;
    QLineEdit *Edit1 = nullptr, *Edit2 = nullptr;
    QPushButton* Button1 = nullptr;
    std::array<QLabel*, 7> LabelCanal{};
    std::array<QLineEdit*, 7> EditTension{};
    QLabel *LabelVrefPlus = nullptr, *LabelVrefMoins = nullptr;
    QLineEdit *EditVrefPlus = nullptr, *EditVrefMoins = nullptr;
    QPushButton* ButtonValidationEtalonnage = nullptr;
    QPushButton* ButtonSauvegarde = nullptr;
    LinkStatus* LabelLiaison = nullptr;
    // The readouts while the device is away.
    HeldReadouts Held{EditTension};

  private:
    void SetReadout(int channel, const std::string& text) override;

    // What the settings logic reads and writes of the controls.
    std::string EditText(SettingsEdit edit) override;
    void SetEditText(SettingsEdit edit, const std::string& text) override;
    bool UnitChecked(TimeUnit unit) override;
    void SetUnitChecked(TimeUnit unit, bool checked) override;
    void SetScaleGroupCaption(const std::string& caption) override;
    void SetSamplingPeriodText(const std::string& text) override;
    void SetVoltageLabels(const std::array<std::string, 9>& texts) override;
    void SetTimeLabels(const std::array<std::string, 12>& texts, const std::string& unit) override;
    void SetTickInterval(int milliseconds) override;
    void PlotChanged() override;
    QLineEdit* EditFor(SettingsEdit edit) const;
    QRadioButton* RadioFor(TimeUnit unit) const;

    void BuildControls();
    void BuildPortGroup();
    void BuildClockGroup();
    void BuildTimeBaseGroups();
    void BuildScaleGroup();
    void BuildChannelGroups();
    void BuildAxisLabels();
    void BindHandlers();
    void SetKeyboardOrder();
    void SetPortControls(bool open);
    std::optional<std::string> ClosePort();
    void OnDeviceLost(const QString& reason);
    void OnDeviceBack();
    void OnReopenFailed(const QString& reason);
    void ReportRecordingProblem(const std::string& message);
    // Runs a handler; anything it throws goes to the error display, as the framework would.
    void Guarded(const std::function<void()>& handler);

    OperatorSettings settings_;
    // The wall clock's steps, read at the clock's second.
    ClockWatch clockWatch_;
    QString lastSaveName_;
    ::TForm2shema1* Form2shema1 = nullptr;
};

}  // namespace morvane
