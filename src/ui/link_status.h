// The short text that tells when the port's device was lost and when it came back.
#pragma once

#include <QLabel>

namespace morvane {

class LinkStatus final : public QLabel {
    Q_OBJECT
  public:
    explicit LinkStatus(QWidget* parent);

    // `time` is the clock's time text of the event.
    void Lost(const QString& time);
    void Back(const QString& time);
    // Nothing to tell: the port was opened or closed by the operator.
    void Clear();

  private:
    void Say(const QString& text);

    QString lostAt_;
    int losses_ = 0;
};

}  // namespace morvane
