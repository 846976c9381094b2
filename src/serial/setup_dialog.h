// The port setup dialog: port, rate, data bits, stop bits, parity and flow control.
#pragma once

#include <QDialog>
#include <QStringList>

#include <optional>
#include <string>

#include "serial/port_list.h"
#include "serial/port_settings.h"

class QComboBox;

namespace morvane {

class ComPort;

class ComSetupDialog : public QDialog {
    Q_OBJECT
  public:
    // The lists preset to `current`; `ports` fills the "Port" list, which also takes a typed path.
    ComSetupDialog(const PortSettings& current, const QStringList& ports,
                   QWidget* parent = nullptr);

    // `current` with the six choices applied, as OK applies them.
    PortSettings Chosen() const;

  private:
    QComboBox* AddRow(int row, const QString& label, const QString& name,
                      const QStringList& choices);
    void PresetPort(const std::string& port);

    PortSettings current_;
    QWidget* group_ = nullptr;
    QComboBox* port_ = nullptr;
    QComboBox* baudRate_ = nullptr;
    QComboBox* dataBits_ = nullptr;
    QComboBox* stopBits_ = nullptr;
    QComboBox* parity_ = nullptr;
    QComboBox* flowControl_ = nullptr;
};

// Shows the dialog modally over `parent`; OK stores the choices in port.Settings(), Cancel
// leaves them. When the list of ports cannot be read the dialog is not shown and the message
// "Registry error (win error code: N)" is returned.
std::optional<std::string> ShowSetupDialog(ComPort& port, QWidget* parent);
std::optional<std::string> ShowSetupDialog(ComPort& port, QWidget* parent,
                                           const PortLister& lister);

}  // namespace morvane
