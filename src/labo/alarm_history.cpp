// The history file: appended line by line, each line written whole; moved aside once large.
#include "labo/alarm_history.h"

#include <pwd.h>
#include <unistd.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QTableWidget>
#include <QTimeZone>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdlib>
#include <utility>

#include "labo/lab_texts.h"

namespace morvane {
namespace {

// Turns alarm events into tab-separated text on disk and back into table rows. Append formats a
// batch, lets Rotate move a full file aside, then writes at the end of the current one, with a
// header line when the file is new. Read takes the older file and then the current one, dropping
// each header, and the dialog walks that list from its end. The writing side and the table share
// the column order of Header(), so a change to one must be made in the other.
QString EventText(AlarmEventKind kind) {
    switch (kind) {
        case AlarmEventKind::Raised:
            return QStringLiteral("levée");
        case AlarmEventKind::Acknowledged:
            return QStringLiteral("acquittée");
        case AlarmEventKind::Ended:
            return QStringLiteral("terminée");
    }
    return {};
}

// ISO 8601 with the offset: unambiguous through the autumn hour and sorted as text.
QString MomentText(std::int64_t epochSeconds, int offsetMinutes) {
    // QTimeZone takes its offset in seconds: 120 minutes become 7200, and the text ends in +02:00.
    return QDateTime::fromSecsSinceEpoch(epochSeconds, QTimeZone(offsetMinutes * 60))
        .toString(Qt::ISODate);
}

// The fields follow the order of Header(). The user is written for an acknowledgement alone; other
// events keep an empty last field, so a line has seven fields whatever its kind.
QString Line(const AlarmEvent& event, const NumberTexts& texts, const QString& user) {
    const Alarm& row = event.Row;
    const QStringList fields = {MomentText(event.EpochSeconds, event.OffsetMinutes),
                                EventText(event.Kind),
                                QString::fromStdString(row.Bench),
                                AlarmChannelText(row),
                                AlarmValueText(row, texts),
                                LimitCrossedText(row, texts),
                                event.Kind == AlarmEventKind::Acknowledged ? user : QString()};
    return fields.join(QLatin1Char('\t')) + QLatin1Char('\n');
}

// A file that cannot be opened adds no lines, which is the normal case for FILE.1 before the first
// rotation.
void ReadInto(const QString& path, std::vector<QStringList>& lines) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    bool first = true;
    while (!file.atEnd()) {
        QString line = QString::fromUtf8(file.readLine());
        while (line.endsWith(QLatin1Char('\n')) || line.endsWith(QLatin1Char('\r')))
            line.chop(1);  // an empty last field is a tab before the line end: kept
        // The exchange stands first so that the flag is cleared on the first line even when that
        // line is empty.
        if (std::exchange(first, false) || line.isEmpty())
            continue;  // the header
        lines.push_back(line.split(QLatin1Char('\t')));
    }
}

}  // namespace

QString DefaultAlarmHistoryPath() {
    const QString state = qEnvironmentVariable("XDG_STATE_HOME");
    const QString home = qEnvironmentVariable("HOME");
    // Only an absolute path is taken; a relative or unset value falls through to HOME.
    if (state.startsWith(QLatin1Char('/')))
        return state + QStringLiteral("/morvane/labo-alarmes.tsv");
    if (!home.isEmpty())
        return home + QStringLiteral("/.local/state/morvane/labo-alarmes.tsv");
    return {};
}

QString DesktopUser() {
    // The account name comes from the process's real user id; USER is read only when the password
    // database gives no name.
    if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_name)
        return QString::fromLocal8Bit(entry->pw_name);
    return qEnvironmentVariable("USER");
}

const QStringList& AlarmHistory::Header() {
    static const QStringList header = {
        QStringLiteral("date"),          QStringLiteral("événement"), QStringLiteral("banc"),
        QStringLiteral("canal ou état"), QStringLiteral("valeur"),    QStringLiteral("seuil"),
        QStringLiteral("acquittée par")};
    return header;
}

// The file grown past its size goes to FILE.1, replacing the older one.
QString AlarmHistory::Rotate(qint64 adding) {
    const QFileInfo info(path_);
    // The limit counts the bytes about to be added: with 1048500 in the file, 76 more still fit in
    // 1048576, while 77 move it aside first.
    if (!info.exists() || info.size() + adding <= MaxFileBytes)
        return {};
    const QString older = path_ + QStringLiteral(".1");
    // QFile::rename does not overwrite, so the older file has to go first. If it could not be
    // removed, the rename fails and is reported.
    QFile::remove(older);
    if (!QFile::rename(path_, older))
        return QStringLiteral("« %1 » ne peut pas devenir « %2 »").arg(path_, older);
    return {};
}

QString AlarmHistory::Append(const std::vector<AlarmEvent>& events, const NumberTexts& texts,
                             const QString& user) {
    if (events.empty() || path_.isEmpty())
        return {};
    // The whole batch is encoded before any file is touched, because Rotate needs its size in
    // UTF-8 bytes, not characters: "levée" is 5 characters but 6 bytes.
    QByteArray text;
    for (const AlarmEvent& event : events)
        text += Line(event, texts, user).toUtf8();
    // Rotation comes before the file is opened, so that the batch lands in the new file. When it
    // fails, nothing of the batch is written.
    if (QString error = Rotate(text.size()); !error.isEmpty())
        return error;
    QDir().mkpath(QFileInfo(path_).absolutePath());
    QFile file(path_);
    // Asked before open(), which creates the file and would make it look old, leaving it without
    // its header.
    const bool fresh = !file.exists();
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return QStringLiteral("« %1 » : %2").arg(path_, file.errorString());
    if (fresh)
        text.prepend((Header().join(QLatin1Char('\t')) + QLatin1Char('\n')).toUtf8());
    // QFile buffers its writes, so a full disk may show only at the flush.
    if (file.write(text) != text.size() || !file.flush())
        return QStringLiteral("« %1 » : %2").arg(path_, file.errorString());
    return {};
}

std::vector<QStringList> AlarmHistory::Read() const {
    std::vector<QStringList> lines;
    ReadInto(path_ + QStringLiteral(".1"), lines);
    ReadInto(path_, lines);
    return lines;
}

AlarmHistoryDialog::AlarmHistoryDialog(const AlarmHistory& history, QWidget* parent)
    : QDialog(parent), table_(new QTableWidget(0, AlarmHistory::Header().size(), this)) {
    setWindowTitle(QStringLiteral("Historique des alarmes — Morvane laboratoire"));
    const std::vector<QStringList> lines = history.Read();
    const int shown = static_cast<int>(std::min<std::size_t>(lines.size(), ShownLines));
    auto* intro = new QLabel(
        lines.empty() ? QStringLiteral("Aucune alarme dans l'historique (%1).").arg(history.Path())
        : shown < static_cast<int>(lines.size())
            ? QStringLiteral("Les %1 derniers événements sur %2, les plus récents en haut ; "
                             "l'historique complet est dans %3.")
                  .arg(shown)
                  .arg(lines.size())
                  .arg(history.Path())
            : QStringLiteral("%1 événement(s), les plus récents en haut ; fichier : %2.")
                  .arg(shown)
                  .arg(history.Path()),
        this);
    intro->setTextFormat(Qt::PlainText);
    intro->setWordWrap(true);
    table_->setHorizontalHeaderLabels(AlarmHistory::Header());
    table_->setAccessibleName(QStringLiteral("Historique des alarmes"));
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->verticalHeader()->hide();
    table_->setRowCount(shown);
    for (int row = 0; row < shown; ++row) {
        // Row 0 is the last line read: of 6000 lines, row 0 shows index 5999 and row 4999 shows
        // index 1000.
        const QStringList& fields = lines[lines.size() - 1 - static_cast<std::size_t>(row)];
        // A line with too few fields leaves its last cells empty, and fields beyond the table's
        // columns are ignored.
        for (int column = 0; column < table_->columnCount() && column < fields.size(); ++column)
            table_->setItem(row, column, new QTableWidgetItem(fields[column]));
    }
    table_->resizeColumnsToContents();
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(intro);
    layout->addWidget(table_);
    resize(900, 480);
}

}  // namespace morvane
