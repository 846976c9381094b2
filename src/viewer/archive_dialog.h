// The window's "Ouvrir depuis l'archive…": a connection string, the archive's benches with
// their first and last tick, and the bench chosen.
#pragma once

#include <QDialog>
#include <QString>

class QDialogButtonBox;
class QLabel;
class QLineEdit;
class QTreeWidget;

namespace morvane::viewer {

class ArchiveDialog final : public QDialog {
    Q_OBJECT
  public:
    ArchiveDialog(QWidget* parent, const QString& conninfo);

    // Lists the benches of the archive the field names, beside the window; Listed() tells the
    // end, the reason of a failure is shown in the dialog.
    void List();
    QString ConnInfo() const;
    QString ChosenBench() const;
    QTreeWidget& Benches() { return *benches_; }
    QString Message() const;

  signals:
    void Listed(bool found);

  private:
    QLineEdit* conninfo_ = nullptr;
    QTreeWidget* benches_ = nullptr;
    QLabel* message_ = nullptr;
    QDialogButtonBox* buttons_ = nullptr;
    bool listing_ = false;
};

}  // namespace morvane::viewer
