// The alarm history: each alarm's raise, acknowledgement (and by whom) and end, one line each in
// a tab-separated text file that the lab manager can read and the lab view shows. It outlives
// restarts; past MaxFileBytes the file becomes FILE.1 (the one before is dropped), so that two
// files at most are kept.
#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>
#include <vector>

#include "common/number_text.h"
#include "labo/model/alarm_book.h"

class QTableWidget;

namespace morvane {

// $XDG_STATE_HOME/morvane/labo-alarmes.tsv, else ~/.local/state/morvane/labo-alarmes.tsv;
// empty when neither is known.
QString DefaultAlarmHistoryPath();
// The desktop session's user, who acknowledges.
QString DesktopUser();

class AlarmHistory {
  public:
    // About ten thousand lines a file.
    static constexpr qint64 MaxFileBytes = 1 << 20;
    static const QStringList& Header();

    explicit AlarmHistory(QString path) : path_(std::move(path)) {}
    const QString& Path() const { return path_; }
    // One line per event; empty on success, else why (French).
    QString Append(const std::vector<AlarmEvent>& events, const NumberTexts& texts,
                   const QString& user);
    // The lines kept, oldest first (the previous file, then the current one), each split into
    // its fields; the headers left out.
    std::vector<QStringList> Read() const;

  private:
    QString Rotate(qint64 adding);
    QString path_;
};

// The history shown newest first, at most ShownLines of it.
class AlarmHistoryDialog final : public QDialog {
    Q_OBJECT
  public:
    static constexpr int ShownLines = 5000;
    explicit AlarmHistoryDialog(const AlarmHistory& history, QWidget* parent = nullptr);
    QTableWidget& Table() const { return *table_; }

  private:
    QTableWidget* table_;
};

}  // namespace morvane
