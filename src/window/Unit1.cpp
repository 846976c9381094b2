// TForm1: the main window's controls, their places and states, and the thirteen handlers.
#include "window/Unit1.h"

#include <QDateTime>
#include <QFile>
#include <QFileDialog>
#include <exception>

#include "plot/axis_labels.h"
#include "plot/plot.h"
#include "recording/local_time.h"
#include "serial/setup_dialog.h"
#include "widgets_shared/graph_menu.h"
#include "widgets_shared/window_looks.h"
#include "window/Unit2.h"
#include "window/group_box.h"
#include "window/link_status.h"
#include "window/plot_image.h"

namespace morvane {
namespace {

// Builds a fixed-place Qt window for a serial measuring board and joins its controls to the
// acquisition loop and the settings logic. The constructor creates the controls, connects the
// signals and starts the clock and poll timers, while the sample tick runs only from the opening
// of the port to its closing. Replies pass from the port through Acquisition and come back to the
// readouts by SetReadout(), and after each tick Image1 is told to show what was drawn on Canvas.
// The validation buttons hand over to settings_, which reaches the controls through the
// SettingsView overrides. Acquisition and settings_ share state_, Canvas and texts_, so both work
// on the same values and the same picture.
constexpr int kClientWidth = 775;
constexpr int kClientHeight = 502;
const char* const kCaption = "Morvane 7 voies 10 bits    1.0.8";
const char* const kWebAddress = "morvane.example.org";

// The colour of a text in every state but disabled, which keeps the system's dimmed look.
void SetTextColour(QWidget* widget, QPalette::ColorRole role, const QColor& colour) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Active, role, colour);
    palette.setColor(QPalette::Inactive, role, colour);
    widget->setPalette(palette);
}

QLabel* MakeLabel(QWidget* parent, int x, int y, const QString& text) {
    auto* label = new QLabel(text, parent);
    label->move(x, y);
    // No layout manages these labels, so each must be sized to its text here. A caller that
    // changes the font afterwards has to call adjustSize() again, as BuildControls() and
    // BuildClockGroup() do.
    label->adjustSize();
    return label;
}

// Returns the widget under its own type, so that creating, placing and storing it fit in one
// expression without a cast.
template <typename Widget>
Widget* Place(Widget* widget, int x, int y, int w, int h) {
    widget->setGeometry(x, y, w, h);
    return widget;
}

QLineEdit* MakeEdit(QWidget* parent, int x, int y, int w, int h, const QString& text) {
    auto* edit = Place(new QLineEdit(text, parent), x, y, w, h);
    edit->setFont(WindowFont(11, true));
    // Edits start disabled because the port is closed at start-up; SetPortControls() enables them
    // once it is open.
    edit->setEnabled(false);
    return edit;
}

QPushButton* MakeButton(QWidget* parent, int x, int y, int w, int h, const QString& text,
                        bool enabled) {
    auto* button = Place(new QPushButton(text, parent), x, y, w, h);
    button->setAutoDefault(false);
    button->setEnabled(enabled);
    return button;
}

QGroupBox* MakeGroup(QWidget* parent, int x, int y, int w, int h, const QString& title) {
    return Place(new GroupBox(title, parent), x, y, w, h);
}

// The clock's texts change every second but not their width (a locale's digits are all as
// wide), so they are sized again only when a text grows longer, for its widest form (the
// activity mark is wider than the two spaces it alternates with). The date changes once a day.
void SetClockText(QLabel* label, const QString& text, const QString& widest) {
    // Most calls for the date end here, as its text is the same second after second.
    if (label->text() == text)
        return;
    // The length is compared with the text now shown. The label starts with "heure", 5 characters,
    // so the first longer time sizes it for the widest form, and later times of the same length
    // skip the sizing. A shorter text keeps the larger box.
    if (text.size() > label->text().size()) {
        label->setText(widest);
        label->adjustSize();
    }
    label->setText(text);
}

QString Text(const std::string& text) {
    return QString::fromStdString(text);
}

QString UpperFirst(QString text) {
    // An empty text has no first character to index and comes back empty.
    if (!text.isEmpty())
        text[0] = text[0].toUpper();
    return text;
}

void SetLabelText(QLabel* label, const QString& text) {
    label->setText(text);
    label->adjustSize();
}

}  // namespace

// Members are initialised in the order the class declares them, not in the order of this list:
// state_, the messages and texts_ come before Acquisition, which takes them, and ComPort1 comes
// after it because it refers to the loop's own port. Acquisition and settings_ receive *this while
// the control pointers are still null, so neither may call back before BuildControls() has run.
TForm1::TForm1(AcquisitionState& state, Messages* messages, QWidget* parent)
    : QWidget(parent),
      state_(state),
      ownMessages_(messages ? nullptr : std::make_unique<QtMessages>(this)),
      messages_(messages ? *messages : *ownMessages_),
      deferredMessages_(messages_, this),
      texts_(LocaleNumberTexts()),
      Acquisition(state_, Canvas, fileClock_, texts_, *this, deferredMessages_, this),
      ComPort1(Acquisition.Port()),
      settings_(state_, Canvas, *this, messages_, texts_) {
    setWindowTitle(QString::fromUtf8(kCaption));
    // CustomizeWindowHint drops the default title-bar set, so just the listed parts are asked for
    // and there is no maximise button. The controls have fixed places and no layout, so a larger
    // window would gain nothing but empty space.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    // Set before BuildControls(), whose labels measure themselves with the font they inherit from
    // the window.
    setFont(WindowFont());
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, palette.color(QPalette::ToolTipBase));
    setPalette(palette);
    setAutoFillBackground(true);
    resize(kClientWidth, kClientHeight);

    // Must precede BindHandlers() and SetKeyboardOrder(), which use the control pointers. Binding
    // comes second also because the first radio items are checked while building: bound earlier,
    // that would run the channel selection handler during construction.
    BuildControls();
    // Qt's default coarse timers may be off by 5 %, which is 50 ms on the one-second clock.
    for (QTimer* timer : {&Timer1, &Timer2})
        timer->setTimerType(Qt::PreciseTimer);
    Timer1.setInterval(1000);
    Timer2.setInterval(AcquisitionLoop::PollIntervalMs);
    // Sets the period without starting the tick; Button7Click() starts it once the port is open.
    Timer3.SetPeriod(std::chrono::milliseconds(1000));
    BindHandlers();
    SetKeyboardOrder();

    // The grid goes on after the clearing, in the same order as in Button7Click(); the other way
    // round it would be wiped.
    ClearPlot(Canvas);
    DrawGrid(Canvas);
    ParkPen(Canvas);
    FillInitialHistory(state_);

    // Picking an existing file asks no overwrite question. Qt reports a cancelled dialog as an
    // empty path, which becomes nullopt here so that the caller has one plain test for it.
    RunSaveDialog = [this](const QString& lastName) -> std::optional<QString> {
        const QString path = QFileDialog::getSaveFileName(
            this, QString(), lastName, QString(), nullptr, QFileDialog::DontConfirmOverwrite);
        if (path.isEmpty())
            return std::nullopt;
        return path;
    };
    Timer1.start();
    Timer2.start();
}

TForm1::~TForm1() = default;

void TForm1::BuildControls() {
    Image1 = new PlotImage(Canvas, this);
    Image1->move(72, 96);
    // The axis labels must exist before the graph menu is made, since their pointers are handed to
    // it on the next lines.
    BuildAxisLabels();
    auto* graphMenu =
        new GraphMenu(*Image1, state_, texts_, messages_, {Labelx, Labelt, LabelUniteTemps});
    // The last chosen name alone doesn't show that a recording runs: it outlives the recording and
    // is also kept when a start fails. So the name is given only while state_.Recording is set.
    graphMenu->CurrentRecording = [this] { return state_.Recording ? lastSaveName_ : QString(); };
    Label6 = MakeLabel(this, 496, 456, QString::fromUtf8(kWebAddress));
    Label6->setFont(WindowFont(13, true, true));
    SetTextColour(Label6, QPalette::WindowText, QColor(128, 0, 128));
    // MakeLabel() measured the text in the window's 11-pixel font; the larger bold italic needs a
    // new size.
    Label6->adjustSize();

    GroupBoxSchema = MakeGroup(this, 72, 8, 89, 81, QString());
    ButtonSchema1 = MakeButton(GroupBoxSchema, 8, 16, 73, 57, QStringLiteral("Schéma"), true);
    BuildPortGroup();
    BuildClockGroup();
    BuildTimeBaseGroups();
    BuildScaleGroup();
    BuildChannelGroups();
    GroupBox3 = MakeGroup(this, 360, 440, 113, 49, QStringLiteral("Fichier"));
    ButtonSauvegarde = MakeButton(GroupBox3, 8, 16, 97, 25, QStringLiteral("Enregistrer"), false);
    // Along the bottom edge, under the axis labels, the radio group and the file group.
    LabelLiaison = new LinkStatus(this, QPoint(16, kClientHeight));
}

// Every number shown at start-up is the initial state's, written as the locale writes numbers
// ("5,000" in French, "5.000" in English), so that an untouched box reads back as it was.
void TForm1::BuildAxisLabels() {
    // Index 0 is the lowest label, at y 408, and each next one stands 40 pixels higher, up to y 88
    // for index 8. SetVoltageLabels() relies on the same order.
    const auto volts = VoltageLabelTexts(state_, texts_);
    for (int k = 0; k < 9; ++k)
        Labelx[k] = MakeLabel(this, 16, 408 - 40 * k, Text(volts[k]));
    Labelt[0] = MakeLabel(this, 64, 424, QStringLiteral("0"));
    // The sweep is split into 12 divisions. A SweepDuration of 60 gives 5 per division, so
    // Labelt[3] shows 15 and stands at x 56 + 120 = 176. Labelt[0] is the fixed "0", which
    // SetTimeLabels() leaves alone.
    const double division = state_.SweepDuration / 12;
    for (int k = 1; k <= 12; ++k) {
        Labelt[k] = MakeLabel(this, 56 + 40 * k, 424, Text(texts_.TwoDecimals(k * division)));
    }
    LabelUniteTemps = MakeLabel(this, 584, 424, QStringLiteral("secondes"));
}

void TForm1::BuildPortGroup() {
    // The three buttons start in the states SetPortControls(false) gives them: configuring and
    // opening allowed, closing not. A change to one place needs the same change in the other.
    GroupBox6 = MakeGroup(this, 168, 8, 257, 81, QStringLiteral("Port RS232C"));
    Button6 = MakeButton(GroupBox6, 8, 16, 73, 57, QStringLiteral("Configurer"), true);
    Button7 = MakeButton(GroupBox6, 88, 16, 105, 25, QStringLiteral("Ouvrir Port COM"), true);
    Button8 = MakeButton(GroupBox6, 88, 48, 105, 25, QStringLiteral("Fermer Port COM "), false);
    Label7 = MakeLabel(GroupBox6, 200, 12, QStringLiteral("Conn"));
    Label4 = MakeLabel(GroupBox6, 200, 36, QStringLiteral("TX"));
    Label5 = MakeLabel(GroupBox6, 200, 60, QStringLiteral("RX"));
    ComLed1 = new ComLed(LedKind::Green, GroupBox6);
    ComLed2 = new ComLed(LedKind::Yellow, GroupBox6);
    ComLed3 = new ComLed(LedKind::Red, GroupBox6);
    // A request and its reply may come and go within one pass of the event loop: these two
    // stay lit long enough to be seen.
    ComLed2->SetBlinks(true);
    ComLed2->SetShownWithNext(true);
    ComLed3->SetBlinks(true);
    // The blinking lamps paint the box beneath themselves; the Conn lamp, which changes only
    // when the port opens or closes, stays see-through over the end of its label.
    for (ComLed* lamp : {ComLed2, ComLed3})
        lamp->SetBackground(static_cast<GroupBox*>(GroupBox6));
    ComLed1->move(224, 8);
    ComLed2->move(224, 32);
    ComLed3->move(224, 56);
}

void TForm1::BuildClockGroup() {
    GroupBox2 = MakeGroup(this, 432, 8, 121, 81, QStringLiteral("Date / Heure"));
    Label7date = MakeLabel(GroupBox2, 8, 24, QStringLiteral("date"));
    Label7time = MakeLabel(GroupBox2, 8, 48, QStringLiteral("heure"));
    Label7date->setFont(WindowFont(16, true));
    Label7time->setFont(WindowFont(16, true));
    // The group is disabled for the whole run yet must look as usual: its disabled colours are
    // its normal ones.
    QPalette palette = GroupBox2->palette();
    // Once the box is disabled its labels are drawn from the Disabled colours, so the active ones
    // are copied there for each text role.
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        palette.setColor(QPalette::Disabled, role, palette.color(QPalette::Active, role));
    }
    GroupBox2->setPalette(palette);
    // Read after the group's palette is set, so that the label starts from the colours just
    // copied. Red then goes into all three groups, including Disabled, which is the one in use
    // from the end of this method.
    QPalette timePalette = Label7time->palette();
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        timePalette.setColor(group, QPalette::WindowText, Qt::red);
    }
    Label7time->setPalette(timePalette);
    // The labels were first measured in the window's font, before the 16-pixel bold one was set.
    Label7date->adjustSize();
    Label7time->adjustSize();
    GroupBox2->setEnabled(false);
}

void TForm1::BuildTimeBaseGroups() {
    GroupBoxEchelleTemps = MakeGroup(this, 560, 8, 89, 177, QStringLiteral("EchelleTemps"));
    Edit3 = MakeEdit(GroupBoxEchelleTemps, 16, 24, 57, 21,
                     Text(texts_.TwoDecimals(state_.SweepDuration)));
    // The four buttons share one parent, which makes Qt treat them as exclusive: checking one
    // unchecks the others without a button group.
    auto radio = [this](int y, int w, const QString& text) {
        auto* button = Place(new QRadioButton(text, GroupBoxEchelleTemps), 8, y, w, 17);
        button->setEnabled(false);
        return button;
    };
    RadioButtonSecondes = radio(56, 73, QStringLiteral("secondes"));
    RadioButtonMinutes = radio(72, 73, QStringLiteral("minutes"));
    RadioButtonHeure = radio(88, 65, QStringLiteral("heure(s)"));
    RadioButtonJour = radio(104, 73, QStringLiteral("jour(s)"));
    RadioButtonSecondes->setChecked(true);
    ButtonValidationEchelleTemps =
        MakeButton(GroupBoxEchelleTemps, 8, 136, 73, 33, QStringLiteral("Valider"), false);

    GroupBox5 = MakeGroup(this, 560, 192, 89, 57, QStringLiteral("Echantillonnage"));
    // The period is written with the number form used for voltages, followed by its own unit.
    Labelsamplingperiod =
        MakeLabel(GroupBox5, 8, 24, Text(texts_.Volts(state_.SamplingPeriod) + " s"));
    Labelsamplingperiod->setEnabled(false);
}

void TForm1::BuildScaleGroup() {
    // The title and both limits are those of channel 0, matching the radio item that
    // BuildChannelGroups() checks. SetScaleGroupCaption() replaces the title later.
    GroupBox1 = MakeGroup(this, 560, 256, 89, 145, QStringLiteral("Echelle Canal 0"));
    Label1 = MakeLabel(GroupBox1, 16, 16, QStringLiteral("V max (V)"));
    Edit1 = MakeEdit(GroupBox1, 16, 32, 57, 21, Text(texts_.Volts(state_.Vmax[0])));
    Label2 = MakeLabel(GroupBox1, 16, 56, QStringLiteral("V min (V)"));
    Edit2 = MakeEdit(GroupBox1, 16, 72, 57, 21, Text(texts_.Volts(state_.Vmin[0])));
    Button1 = MakeButton(GroupBox1, 8, 104, 73, 33, QStringLiteral("Valider"), false);
}

void TForm1::BuildChannelGroups() {
    GroupBoxCanaux = MakeGroup(this, 656, 8, 113, 241, QStringLiteral("Tension (V)"));
    // LabelCanal and EditTension have 7 places each, so ChannelCount must not exceed 7. Rows are
    // 32 pixels apart: the seventh edit starts at y 208 and ends at 232, inside the box's 241.
    for (int k = 0; k < ChannelCount; ++k) {
        LabelCanal[k] =
            MakeLabel(GroupBoxCanaux, 8, 24 + 32 * k, QStringLiteral("Canal %1").arg(k));
        EditTension[k] = MakeEdit(GroupBoxCanaux, 56, 16 + 32 * k, 49, 24, Text(texts_.Volts(0)));
        // SetPortControls() enables these edits with the others, so being read-only is what keeps
        // the operator from typing over a reading.
        EditTension[k]->setReadOnly(true);
        EditTension[k]->setFont(WindowFont(13, true));
        SetTextColour(EditTension[k], QPalette::Text, ToQColor(ChannelColour[k]));
    }
    GroupBoxEtalonnage = MakeGroup(this, 656, 256, 113, 145, QStringLiteral("Etalonnage ADC"));
    LabelVrefPlus = MakeLabel(GroupBoxEtalonnage, 32, 16, QStringLiteral("VREF + (V)"));
    EditVrefPlus =
        MakeEdit(GroupBoxEtalonnage, 32, 32, 49, 21, Text(texts_.Volts(state_.VrefPlus)));
    LabelVrefMoins = MakeLabel(GroupBoxEtalonnage, 32, 56, QStringLiteral("VREF - (V)"));
    EditVrefMoins =
        MakeEdit(GroupBoxEtalonnage, 32, 72, 49, 21, Text(texts_.Volts(state_.VrefMinus)));
    ButtonValidationEtalonnage =
        MakeButton(GroupBoxEtalonnage, 8, 104, 97, 33, QStringLiteral("Valider"), false);

    RadioGroupSelectionCourbeCanal =
        MakeGroup(this, 72, 440, 273, 49, QStringLiteral("Graphe déroulant du canal  "));
    // A child widget doesn't paint its Window colour unless this is set, and the lighter shade
    // chosen below would not show.
    RadioGroupSelectionCourbeCanal->setAutoFillBackground(true);
    QPalette light = RadioGroupSelectionCourbeCanal->palette();
    light.setColor(QPalette::Window, light.color(QPalette::Midlight));
    RadioGroupSelectionCourbeCanal->setPalette(light);
    RadioGroupItems = new QButtonGroup(this);
    // With 7 channels the division gives (273 - 16) / 7 = 36 pixels per item. The last one starts
    // at 8 + 216 = 224 and ends at 260, within the group's width.
    const int column = (273 - 16) / ChannelCount;
    for (int k = 0; k < ChannelCount; ++k) {
        auto* item = Place(new QRadioButton(QString::number(k), RadioGroupSelectionCourbeCanal),
                           8 + column * k, 22, column, 17);
        // The id is the channel number; RadioGroupSelectionCourbeCanalClick() passes it straight
        // on to the settings.
        RadioGroupItems->addButton(item, k);
    }
    RadioGroupItems->button(0)->setChecked(true);
    RadioGroupSelectionCourbeCanal->setEnabled(false);
}

void TForm1::BindHandlers() {
    // Wraps a handler without arguments in Guarded(), so that its exceptions don't escape into
    // Qt's event loop. The slot takes no arguments, which drops the checked flag of clicked().
    // RxChar carries a count the handler needs and is therefore connected by hand.
    auto bind = [this](auto* sender, auto signal, void (TForm1::*handler)()) {
        connect(sender, signal, this,
                [this, handler] { Guarded([this, handler] { (this->*handler)(); }); });
    };
    bind(Button1, &QPushButton::clicked, &TForm1::Button1Click);
    bind(&Timer3, &WallClockTicks::Tick, &TForm1::Timer3Timer);
    bind(Button7, &QPushButton::clicked, &TForm1::Button7Click);
    bind(Button8, &QPushButton::clicked, &TForm1::Button8Click);
    connect(&ComPort1, &ComPort::RxChar, this,
            [this](int count) { Guarded([this, count] { ComPort1RxChar(count); }); });
    bind(Button6, &QPushButton::clicked, &TForm1::Button6Click);
    bind(&Timer1, &QTimer::timeout, &TForm1::Timer1Timer);
    bind(ButtonSauvegarde, &QPushButton::clicked, &TForm1::ButtonSauvegardeClick);
    bind(ButtonSchema1, &QPushButton::clicked, &TForm1::ButtonSchema1Click);
    bind(&Timer2, &QTimer::timeout, &TForm1::Timer2Timer);
    // A click on the item already selected changes nothing and runs nothing.
    connect(RadioGroupItems, &QButtonGroup::idToggled, this, [this](int, bool checked) {
        // A change of channel raises this signal twice: going from 0 to 3 reports 0 unchecked and
        // 3 checked. Acting on the checked one alone runs the handler once.
        if (checked)
            Guarded([this] { RadioGroupSelectionCourbeCanalClick(); });
    });
    bind(ButtonValidationEchelleTemps, &QPushButton::clicked,
         &TForm1::ButtonValidationEchelleTempsClick);
    bind(ButtonValidationEtalonnage, &QPushButton::clicked,
         &TForm1::ButtonValidationEtalonnageClick);

    connect(&ComPort1, &ComPort::ConnectionChanged, ComLed1, &ComLed::SetLit);
    connect(&ComPort1, &ComPort::TxLamp, ComLed2, &ComLed::SetLit);
    connect(&ComPort1, &ComPort::RxLamp, ComLed3, &ComLed::SetLit);
    connect(&Acquisition, &AcquisitionLoop::DeviceLost, this, &TForm1::OnDeviceLost);
    connect(&Acquisition, &AcquisitionLoop::DeviceBack, this, &TForm1::OnDeviceBack);
    connect(&Acquisition, &AcquisitionLoop::ReopenFailed, this, &TForm1::OnReopenFailed);
    connect(&Acquisition, &AcquisitionLoop::SilentAfterReturn, LabelLiaison, &LinkStatus::Silent);
    connect(&clockWatch_, &ClockWatch::Stepped, this,
            [this](qint64, const QString& text) { LabelLiaison->SetClockNote(UpperFirst(text)); });
    connect(&clockWatch_, &ClockWatch::PlausibilityTold, this,
            [this](bool, const QString& text) { LabelLiaison->SetClockNote(UpperFirst(text)); });
}

void TForm1::SetKeyboardOrder() {
    QList<QWidget*> order = {Edit1,   Edit2,   Button1,          Button6,
                             Button7, Button8, ButtonSauvegarde, ButtonSchema1};
    for (auto* edit : EditTension)
        order.append(edit);
    // Every radio button at its group's place, whichever of them is checked.
    for (auto* item : RadioGroupItems->buttons())
        order.append(item);
    order.append({RadioButtonSecondes, RadioButtonMinutes, RadioButtonHeure, RadioButtonJour,
                  ButtonValidationEchelleTemps, Edit3, EditVrefPlus, EditVrefMoins,
                  ButtonValidationEtalonnage});
    // Each call puts the second widget right after the first, so the pairs must be linked from the
    // front of the list to its end.
    for (int i = 0; i + 1 < order.size(); ++i)
        setTabOrder(order[i], order[i + 1]);
    // The search is recursive and also reaches the labels inside the group boxes.
    for (auto* label : findChildren<QLabel*>())
        label->setFocusPolicy(Qt::NoFocus);
}

// Only exceptions derived from std::exception are caught; others pass through. What the handler
// changed before it threw stays changed, as nothing is rolled back.
void TForm1::Guarded(const std::function<void()>& handler) {
    try {
        handler();
    } catch (const std::exception& error) {
        messages_.ShowError(error.what());
    }
}

void TForm1::SetReadout(int channel, const std::string& text) {
    // Told before the texts are compared, so that a reply repeating the old value still counts as
    // an answer for a held channel.
    Held.Answered(channel);
    // The index isn't checked: the channel must lie between 0 and 6.
    QLineEdit* readout = EditTension[static_cast<std::size_t>(channel)];
    const QString value = QString::fromStdString(text);
    // A steady input gives the same text reply after reply: nothing to repaint then.
    if (readout->text() != value)
        readout->setText(value);
}

// Called only when the port has been opened and by ClosePort(). A lost device doesn't come through
// here, so the controls stay as for an open port during the wait and the closing button can end
// it.
void TForm1::SetPortControls(bool open) {
    Button7->setEnabled(!open);
    Button8->setEnabled(open);
    Button6->setEnabled(!open);
    // ButtonSauvegardeClick() disables this button when a recording starts, and it becomes usable
    // again only with the next opening.
    ButtonSauvegarde->setEnabled(open);
    for (QWidget* w : std::initializer_list<QWidget*>{
             Edit1, Edit2, Button1, RadioButtonSecondes, RadioButtonMinutes, RadioButtonHeure,
             RadioButtonJour, Edit3, ButtonValidationEchelleTemps, Labelsamplingperiod,
             RadioGroupSelectionCourbeCanal, EditVrefPlus, EditVrefMoins,
             ButtonValidationEtalonnage}) {
        w->setEnabled(open);
    }
    for (auto* edit : EditTension)
        edit->setEnabled(open);
}

// --- the serial port -------------------------------------------------------------------------

void TForm1::Button7Click() {
    // A failed opening returns before anything is touched: the controls, the status line and the
    // previous plot stay as they were.
    if (auto error = Acquisition.Open()) {
        messages_.ShowError(*error);
        return;
    }
    SetPortControls(true);
    Timer3.Start();
    LabelLiaison->Clear();
    LabelLiaison->SetRecording({});
    // The new measurement starts on an empty grid. The sweep position goes back to 0 with it;
    // otherwise the curve would begin where the last one stopped.
    ClearPlot(Canvas);
    DrawGrid(Canvas);
    ParkPen(Canvas);
    state_.SweepX = 0;
    // Drawing changes only Canvas; this call brings the result to the screen.
    Image1->ShowChanges();
}

void TForm1::Button8Click() {
    // The port is released even when discarding its queues failed, so that the controls and a
    // running recording always come to an end; the failure is still told.
    if (const auto error = ClosePort())
        messages_.ShowError(*error);
}

std::optional<std::string> TForm1::ClosePort() {
    // The error is carried to the end instead of returned at once, so that every step
    // Button7Click() took is undone first. The plot isn't cleared: the last curve stays visible
    // until the next opening.
    auto error = Acquisition.Close();
    SetPortControls(false);
    Timer3.Stop();
    Held.ReleaseAll();
    LabelLiaison->Clear();
    LabelLiaison->SetRecording({});
    return error;
}

// The port stays as open for the operator: the sweep, the clock and a recording go on, and
// the device is waited for; "Fermer Port COM " ends the wait.
void TForm1::OnDeviceLost(const QString& reason) {
    // Asked once, so that the status line and the message box tell the operator the same thing.
    const bool final = Acquisition.LossIsFinal();
    // The readouts are held from here on; afterwards each channel reports its own reply to Held in
    // SetReadout(), and ClosePort() releases them all.
    Held.HoldAll();
    LabelLiaison->Lost(QDateTime::currentDateTime(), final);
    if (final) {
        deferredMessages_.Show(reason.toStdString() +
                                   "\nC'est un pseudo-terminal ouvert par son chemin : son numéro "
                                   "passe au terminal suivant, qui n'est pas la carte. Morvane ne "
                                   "le rouvrira pas ; seul un lien tenu par son propriétaire "
                                   "(morvane-board --link) se retrouve.\nAucune ligne n'est "
                                   "écrite ; « Fermer Port COM » termine la mesure.",
                               "Erreur 07");
        return;
    }
    deferredMessages_.Show(reason.toStdString() +
                               "\nMorvane attend son retour et reprendra seul la mesure et "
                               "l'enregistrement éventuel ; aucune ligne n'est écrite pendant "
                               "l'absence.\n« Fermer Port COM » arrête l'attente.",
                           "Erreur 07");
}

void TForm1::OnDeviceBack() {
    // An empty name means the device returned under the one it had. The readouts are left alone
    // here: a channel counts as answered only when its next reply arrives.
    const QString newName = Acquisition.BackUnderNewName()
                                ? QString::fromStdString(ComPort1.Settings().Port)
                                : QString();
    LabelLiaison->Back(QDateTime::currentDateTime(), newName);
}

void TForm1::OnReopenFailed(const QString& reason) {
    deferredMessages_.Show("Le périphérique est revenu mais ne peut pas être ouvert : " +
                               reason.toStdString() + "\nMorvane continue d'attendre.",
                           "Erreur 07");
}

void TForm1::Button6Click() {
    // The button is disabled while the port is open, so the operator can reach these settings only
    // with the port closed.
    if (auto error = ShowSetupDialog(ComPort1, this))
        messages_.ShowError(*error);
}

void TForm1::Timer2Timer() {
    // A step of the wall clock moves the tick at once to its planned instant of the new clock.
    Timer3.FollowClock();
    // Timer2 runs from the constructor on, so Poll() is also called while no port is open.
    if (auto error = Acquisition.Poll())
        deferredMessages_.ShowError(*error);
}

void TForm1::ComPort1RxChar(int count) {
    Acquisition.Receive(count);
}

// --- the sweep and the data file -----------------------------------------------------------

void TForm1::Timer3Timer() {
    // The error is kept until the plot has been refreshed, so that a failure to write the data
    // file doesn't hold back the curve.
    const auto recordError = Acquisition.Tick();
    Image1->ShowChanges();
    if (recordError)
        ReportRecordingProblem(*recordError);
}

void TForm1::ReportRecordingProblem(const std::string& message) {
    deferredMessages_.Show(message, "Erreur 06");
}

void TForm1::ButtonSauvegardeClick() {
    // The button is disabled during a recording, but the handler is public and may be called
    // directly; a second start is ignored.
    if (state_.Recording)
        return;
    const auto path = RunSaveDialog(lastSaveName_);
    if (!path)
        return;
    // Remembered before the start is tried, so that after a failure the next dialog offers the
    // same name again.
    lastSaveName_ = *path;
    // The port may have been closed while the dialog was open: there is nothing to record.
    if (!Acquisition.Active())
        return;
    // encodeName() turns the path into the 8-bit form the platform's file calls expect. On failure
    // the button stays enabled and the operator can try another file.
    if (auto error =
            Acquisition.Recorder().StartRecording(QFile::encodeName(*path).toStdString())) {
        messages_.Show(*error, "Erreur 05");
        return;
    }
    ButtonSauvegarde->setEnabled(false);
    LabelLiaison->SetRecording(*path);
}

// --- clock and schematic ---------------------------------------------------------------------

void TForm1::Timer1Timer() {
    clockWatch_.Check();
    // The mark is advanced before the text is put together, so the second shown carries the new
    // mark.
    AdvanceActivityMark(state_);
    const std::string time = clock_.TimeText();
    // The widest form is built from the same time text, so that only the mark differs between the
    // text shown and the one measured.
    SetClockText(Label7time, QString::fromStdString(time + state_.ActivityMark),
                 QString::fromStdString(time + " *"));
    const QString date = QString::fromStdString(clock_.DateText());
    SetClockText(Label7date, date, date);
    LabelLiaison->SetToday(QDate::currentDate());
    ShowHourPass(QDateTime::currentSecsSinceEpoch());
}

// In the hour a clock set back gives twice, Date/Heure shows each time twice: the status line
// and the time's accessible description say which pass it is.
void TForm1::ShowHourPass(std::int64_t now) {
    // The wall time alone can't tell the passes apart. When clocks go back from 3:00 to 2:00, 2:30
    // comes twice, and only the seconds since 1970, 3600 apart, differ; hence both are passed.
    const QString pass =
        QString::fromStdString(viewer::RepeatedHourPass(viewer::WallOfEpoch(now), now));
    LabelLiaison->SetHourPass(pass);
    // Setting a description notifies accessibility tools even when it is the same, so it is set
    // only on a change and not every second.
    if (Label7time->accessibleDescription() != pass)
        Label7time->setAccessibleDescription(pass);
}

void TForm1::ButtonSchema1Click() {
    // The pointer is null until SetSchematicWindow() is called; a click does nothing before that.
    if (Form2shema1)
        Form2shema1->ShowModal();
}

// --- operator settings -------------------------------------------------------------------------

void TForm1::RadioGroupSelectionCourbeCanalClick() {
    // One item is checked from construction on and the group is exclusive, so the id is a channel
    // number and not the -1 Qt gives when nothing is checked.
    settings_.SelectChannel(RadioGroupItems->checkedId());
}
void TForm1::Button1Click() {
    settings_.ValidateScale();
}
void TForm1::ButtonValidationEchelleTempsClick() {
    settings_.ValidateTimeBase();
}
void TForm1::ButtonValidationEtalonnageClick() {
    settings_.ValidateCalibration();
}

// Maps the settings logic's names to the edits, for both reading and writing. A value added to
// SettingsEdit needs its own case, or it would silently act on Edit1.
QLineEdit* TForm1::EditFor(SettingsEdit edit) const {
    switch (edit) {
        case SettingsEdit::VmaxEdit1:
            return Edit1;
        case SettingsEdit::VminEdit2:
            return Edit2;
        case SettingsEdit::SweepEdit3:
            return Edit3;
        case SettingsEdit::VrefPlus:
            return EditVrefPlus;
        case SettingsEdit::VrefMoins:
            return EditVrefMoins;
    }
    return Edit1;
}

// As in EditFor(), a unit without a case would fall through, here to the seconds button.
QRadioButton* TForm1::RadioFor(TimeUnit unit) const {
    switch (unit) {
        case TimeUnit::Seconds:
            return RadioButtonSecondes;
        case TimeUnit::Minutes:
            return RadioButtonMinutes;
        case TimeUnit::Hours:
            return RadioButtonHeure;
        case TimeUnit::Days:
            return RadioButtonJour;
    }
    return RadioButtonSecondes;
}

// Gives the text exactly as typed; turning it into a number is left to the caller.
std::string TForm1::EditText(SettingsEdit edit) {
    return EditFor(edit)->text().toStdString();
}

void TForm1::SetEditText(SettingsEdit edit, const std::string& text) {
    EditFor(edit)->setText(QString::fromStdString(text));
}

bool TForm1::UnitChecked(TimeUnit unit) {
    return RadioFor(unit)->isChecked();
}

void TForm1::SetUnitChecked(TimeUnit unit, bool checked) {
    // Qt ignores unchecking the checked button of an exclusive set. To move the choice, the new
    // unit has to be checked, which unchecks the old one.
    RadioFor(unit)->setChecked(checked);
}

void TForm1::SetScaleGroupCaption(const std::string& caption) {
    GroupBox1->setTitle(QString::fromStdString(caption));
}

void TForm1::SetSamplingPeriodText(const std::string& text) {
    SetLabelText(Labelsamplingperiod, QString::fromStdString(text));
}

void TForm1::SetVoltageLabels(const std::array<std::string, 9>& texts) {
    // The texts run from the lowest label upwards. SetLabelText() sizes each label again, since a
    // new scale can give longer numbers that would be cut off.
    for (std::size_t k = 0; k < texts.size(); ++k) {
        SetLabelText(Labelx[k], QString::fromStdString(texts[k]));
    }
}

void TForm1::SetTimeLabels(const std::array<std::string, 12>& texts, const std::string& unit) {
    for (std::size_t k = 0; k < texts.size(); ++k) {
        // The texts start at the first division, so they are shifted by one: texts[0] goes to
        // Labelt[1] and texts[11] to Labelt[12], while the "0" at the origin stays.
        SetLabelText(Labelt[k + 1], QString::fromStdString(texts[k]));
    }
    SetLabelText(LabelUniteTemps, QString::fromStdString(unit));
}

void TForm1::SetTickInterval(int milliseconds) {
    // Replaces the 1000 ms set by the constructor; the period must be given in milliseconds.
    Timer3.SetPeriod(std::chrono::milliseconds(milliseconds));
}

void TForm1::PlotChanged() {
    // settings_ was given Canvas to draw on but not the widget, so it asks for the refresh through
    // this call.
    Image1->ShowChanges();
}

}  // namespace morvane
