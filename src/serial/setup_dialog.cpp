// Layout and presets of the setup dialog, and the settings that OK applies.
#include "serial/setup_dialog.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStyle>

#include "serial/centre_on_screen.h"
#include "serial/com_port.h"

namespace morvane {

namespace {

constexpr int ClientWidth = 231;
constexpr int ClientHeight = 216;

QStringList BaudRateChoices() {
    QStringList choices{QStringLiteral("Custom")};
    for (const int rate : StandardBaudRates)
        choices.append(QString::number(rate));
    return choices;
}

// The box keeps its place and width in the fixed-size dialog, but its list opens as wide as
// its longest entry ("Carte simulée (démonstration)"), as its items ask, scroll bar included.
void WidenListToLongestEntry(QComboBox* box) {
    QAbstractItemView* list = box->view();
    const int scrollBar =
        box->count() > box->maxVisibleItems()
            ? list->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, list)
            : 0;
    list->setMinimumWidth(list->sizeHintForColumn(0) + scrollBar + 2 * list->frameWidth());
}

}  // namespace

ComSetupDialog::ComSetupDialog(const PortSettings& current, const QStringList& ports,
                               QWidget* parent)
    : QDialog(parent), current_(current) {
    setWindowTitle(QStringLiteral("Setup"));
    setFixedSize(ClientWidth, ClientHeight);
    setModal(true);

    group_ = new QGroupBox(QStringLiteral(" Settings "), this);
    group_->setGeometry(8, 8, 215, 168);
    port_ = AddRow(0, QStringLiteral("Port"), QStringLiteral("Port"), ports);
    baudRate_ =
        AddRow(1, QStringLiteral("Baud rate"), QStringLiteral("BaudRate"), BaudRateChoices());
    dataBits_ =
        AddRow(2, QStringLiteral("Data bits"), QStringLiteral("DataBits"), {"5", "6", "7", "8"});
    stopBits_ =
        AddRow(3, QStringLiteral("Stop bits"), QStringLiteral("StopBits"), {"1", "1.5", "2"});
    parity_ = AddRow(4, QStringLiteral("Parity"), QStringLiteral("Parity"),
                     {"None", "Odd", "Even", "Mark", "Space"});
    flowControl_ = AddRow(5, QStringLiteral("Flow control"), QStringLiteral("FlowControl"),
                          {"Hardware", "Software", "None", "Custom"});

    // Linux cannot list ptys and many virtual ports: their path may be typed.
    port_->setEditable(true);
    port_->setInsertPolicy(QComboBox::NoInsert);
    WidenListToLongestEntry(port_);
    PresetPort(current.Port);
    baudRate_->setCurrentIndex(static_cast<int>(current.BaudRate));
    dataBits_->setCurrentIndex(current.DataBits - 5);
    stopBits_->setCurrentIndex(static_cast<int>(current.StopBits));
    parity_->setCurrentIndex(static_cast<int>(current.Parity));
    flowControl_->setCurrentIndex(static_cast<int>(FlowChoiceOf(current)));

    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("OK"));
    ok->setGeometry(60, 184, 75, 25);
    ok->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("Cancel"));
    cancel->setGeometry(148, 184, 75, 25);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

QComboBox* ComSetupDialog::AddRow(int row, const QString& label, const QString& name,
                                  const QStringList& choices) {
    const int top = 20 + row * 24;
    auto* caption = new QLabel(label, group_);
    caption->setGeometry(10, top, 80, 21);
    auto* list = new QComboBox(group_);
    list->setObjectName(name);
    list->setGeometry(92, top, 113, 21);
    list->addItems(choices);
    caption->setBuddy(list);
    return list;
}

void ComSetupDialog::PresetPort(const std::string& port) {
    const QString name = QString::fromStdString(port);
    int index = port_->findText(name);
    // "COM1" is shown by the device it opens, when the system lists that device.
    if (index < 0)
        index = port_->findText(QString::fromStdString(DevicePathFor(port)));
    port_->setCurrentIndex(index);
    if (index < 0)
        port_->setEditText(name);
}

PortSettings ComSetupDialog::Chosen() const {
    PortSettings chosen = current_;
    chosen.Port = port_->currentText().trimmed().toStdString();
    chosen.BaudRate = static_cast<BaudRate>(baudRate_->currentIndex());
    chosen.DataBits = dataBits_->currentIndex() + 5;
    chosen.StopBits = static_cast<StopBits>(stopBits_->currentIndex());
    chosen.Parity = static_cast<Parity>(parity_->currentIndex());
    ApplyFlowChoice(chosen, static_cast<FlowChoice>(flowControl_->currentIndex()));
    return chosen;
}

std::optional<std::string> ShowSetupDialog(ComPort& port, QWidget* parent) {
    return ShowSetupDialog(port, parent, [] { return ListSystemPorts(); });
}

std::optional<std::string> ShowSetupDialog(ComPort& port, QWidget* parent,
                                           const PortLister& lister) {
    const PortList list = lister();
    if (list.error != 0)
        return PortErrorMessage("Registry error", list.error);
    ComSetupDialog dialog(port.Settings(), list.names, parent);
    // Frame and all, on the screen of the window it was opened from.
    const QScreen* screen = parent ? parent->screen() : QGuiApplication::primaryScreen();
    CentreOnScreen(dialog, screen);
    if (dialog.exec() == QDialog::Accepted)
        port.Settings() = dialog.Chosen();
    return std::nullopt;
}

}  // namespace morvane
