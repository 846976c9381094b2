// The application's message box and the error display for failures no handler catches.
#pragma once

#include <QSet>
#include <QString>
#include <string>

#include "common/outside.h"

class QObject;
class QWidget;

namespace morvane {

class Messages : public MessageBox {
  public:
    // The framework's error display: error icon, OK, the application's title as caption and
    // the message with the full-stop rule.
    virtual void ShowError(const std::string& message) = 0;
};

// Modal Qt boxes. A box is never stacked on an identical one that is still open: a device that
// keeps failing would otherwise open a new box at every poll.
class QtMessages final : public Messages {
  public:
    explicit QtMessages(QWidget* parent) : parent_(parent) {}
    void Show(const std::string& text, const std::string& caption) override;
    void ShowError(const std::string& message) override;

  private:
    void ShowOnce(const QString& text, const QString& caption, bool errorIcon);

    QWidget* parent_;
    QSet<QString> open_;
};

// Hands each message on to `target` once the running handler is over, from the event loop. A
// timer whose handler opened a modal box would not fire again until the box is closed; raised
// through this, the box waits while the timers and the receive event go on behind it.
class DeferredMessages final : public Messages {
  public:
    DeferredMessages(Messages& target, QObject* context) : target_(target), context_(context) {}
    void Show(const std::string& text, const std::string& caption) override;
    void ShowError(const std::string& message) override;

  private:
    Messages& target_;
    QObject* context_;
};

// The title of the error display, from the program file's name.
QString ApplicationTitle();

}  // namespace morvane
