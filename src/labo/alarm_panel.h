// The alarm list: one row per bench and channel that crossed a limit, with its count and its
// first and last times, until acknowledged; and the alarm command's failures.
#pragma once

#include <QWidget>
#include <cstdint>

#include "labo/bench_tile.h"
#include "labo/model/lab_model.h"

class QLabel;
class QPushButton;
class QTableWidget;

namespace morvane {

class AlarmPanel final : public QWidget {
    Q_OBJECT
  public:
    enum Column {
        BenchColumn,
        ChannelColumn,
        ValueColumn,
        LimitColumn,
        TimeColumn,
        CountColumn,
        LastColumn,
        ColumnCount
    };

    AlarmPanel(Lab& lab, const TileContext& context, QWidget* parent = nullptr);
    // Shows the model's alarms again when they changed; the chosen rows stay chosen.
    void Refresh();
    // A failure of the alarm command, shown until the next one succeeds (empty: none).
    void ShowCommandFailure(const QString& text);
    QTableWidget& Table() const { return *table_; }
    QLabel& Title() const { return *title_; }
    QLabel& CommandStatus() const { return *command_; }
    QPushButton& AcknowledgeButton() const { return *acknowledge_; }
    QPushButton& AcknowledgeAllButton() const { return *acknowledgeAll_; }
    QPushButton& HistoryButton() const { return *history_; }

  signals:
    void HistoryAsked();
    // The columns need `width` pixels of panel: the window gives it to the dock.
    void WidthWanted(int width);

  protected:
    bool event(QEvent* event) override;

  private:
    void AcknowledgeSelected();
    void FitColumns();

    Lab& lab_;
    const TileContext& context_;
    QLabel* title_;
    QTableWidget* table_;
    QLabel* command_;
    QPushButton* acknowledge_;
    QPushButton* acknowledgeAll_;
    QPushButton* history_;
    std::uint64_t shownVersion_ = ~0ull;
    QDate shownDay_;
};

}  // namespace morvane
