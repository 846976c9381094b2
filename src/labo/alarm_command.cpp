// Each alarm's command in its own process, watched through signals: a slow or hung command
// delays nothing, and one that fails is told in the alarm panel.
#include "labo/alarm_command.h"

#include <QDateTime>
#include <QProcess>
#include <QTimeZone>
#include <cstdlib>

#include "labo/lab_texts.h"

namespace morvane {
namespace {

QString IsoTime(std::int64_t epochSeconds, int offsetMinutes) {
    const QDateTime clock =
        QDateTime::fromSecsSinceEpoch(epochSeconds, QTimeZone(offsetMinutes * 60));
    const int offset = std::abs(offsetMinutes);
    return clock.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) +
           (offsetMinutes < 0 ? QLatin1Char('-') : QLatin1Char('+')) +
           QStringLiteral("%1:%2")
               .arg(offset / 60, 2, 10, QLatin1Char('0'))
               .arg(offset % 60, 2, 10, QLatin1Char('0'));
}

}  // namespace

AlarmCommand::AlarmCommand(QString program, QObject* parent)
    : QObject(parent), program_(std::move(program)) {}

// A state's alarm gives "etat", the state and the delay in seconds where a threshold's gives the
// channel, the value and the limit.
QStringList AlarmCommand::Arguments(const Alarm& alarm) {
    if (alarm.IsState())
        return {QString::fromStdString(alarm.Bench), QStringLiteral("etat"),
                StatusText(alarm.State), QString::number(alarm.DelaySeconds),
                IsoTime(alarm.LastEpochSeconds, alarm.LastOffsetMinutes)};
    return {QString::fromStdString(alarm.Bench), QString::number(alarm.Channel),
            QString::number(alarm.Volts, 'f', 3), QString::number(alarm.Limit, 'f', 3),
            IsoTime(alarm.LastEpochSeconds, alarm.LastOffsetMinutes)};
}

void AlarmCommand::Run(const Alarm& alarm) {
    auto* process = new QProcess(this);
    process->setProgram(program_);
    process->setArguments(Arguments(alarm));
    process->setStandardInputFile(QProcess::nullDevice());
    // What the command says goes where the lab view's own messages go (terminal or journal).
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    connect(process, &QProcess::errorOccurred, this, [this, process](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart)
            return;  // a crash is told by finished()
        emit Failed(QStringLiteral("Commande d'alarme « %1 » non lancée : %2")
                        .arg(program_, process->errorString()));
        process->deleteLater();
    });
    connect(
        process, &QProcess::finished, this,
        [this, process](int exitCode, QProcess::ExitStatus status) {
            if (status == QProcess::CrashExit)
                emit Failed(QStringLiteral("Commande d'alarme « %1 » interrompue").arg(program_));
            else if (exitCode != 0)
                emit Failed(QStringLiteral("Commande d'alarme « %1 » en échec (code %2)")
                                .arg(program_)
                                .arg(exitCode));
            else
                emit Succeeded();
            process->deleteLater();
        });
    process->start();
}

}  // namespace morvane
