// The site's command run on each new alarm (to send a mail or a message): started with an
// argument list, never through a shell, and never waited for by the window.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include "labo/model/alarm_book.h"

namespace morvane {

class AlarmCommand final : public QObject {
    Q_OBJECT
  public:
    explicit AlarmCommand(QString program, QObject* parent = nullptr);
    // The bench, the channel, the value and the limit in volts ("3.412", a point whatever the
    // locale) and the time of the crossing on the bench's clock (ISO 8601 with its offset).
    static QStringList Arguments(const Alarm& alarm);
    void Run(const Alarm& alarm);
    const QString& Program() const { return program_; }

  signals:
    // A command that could not start, or ended in failure; French, for the operator.
    void Failed(const QString& text);
    void Succeeded();

  private:
    QString program_;
};

}  // namespace morvane
