// The lab view's window: one tile per bench on the broker, the broker's state, the count of
// messages refused, the alarm list, and the bench views opened from the tiles.
#pragma once

#include <QDateTime>
#include <QMainWindow>
#include <QTimer>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "labo/bench_tile.h"
#include "labo/model/lab_model.h"

class QComboBox;
class QLabel;
class QScrollArea;
class QSettings;

namespace morvane {

class AlarmCommand;
class AlarmHistory;
class AlarmHistoryDialog;
class GeneralLimitsDialog;
class AlarmPanel;
class AlarmStore;
class BenchView;
class Messages;
class ThresholdStore;
class TileGrid;

class LabWindow final : public QMainWindow {
    Q_OBJECT
  public:
    // Repaints gathered into one pass at most this often.
    static constexpr int RefreshMs = 500;

    // `prefix` is the topics' common prefix; `brokerName` is shown in the status ("hôte:port").
    LabWindow(std::string prefix, QString brokerName, QSettings& settings,
              QWidget* parent = nullptr);
    ~LabWindow() override;

    // One message from the broker (`retained`: kept by the broker, not just published). Never
    // blocks; the tiles catch up at the next refresh.
    void Receive(std::string_view topic, std::string_view payload, bool retained = false);
    void SetBrokerState(bool connected, const QString& reason);

    // The clock the states are judged by, in milliseconds; tests give their own.
    std::function<std::int64_t()> Clock;
    // The wall clock, by which a tick's date is told or not ("today"); tests give their own.
    std::function<QDateTime()> WallClock;
    // The program run on each new alarm, with its details as arguments (empty: none).
    void SetAlarmCommand(const QString& program);
    // The file that keeps every alarm's raise, acknowledgement and end (empty: none).
    void SetAlarmHistory(const QString& path);
    const AlarmHistory* History() const { return history_.get(); }
    // Opens the history's window (none without a history file).
    AlarmHistoryDialog* ShowHistory();
    // Opens the general thresholds' window.
    GeneralLimitsDialog* ShowGeneralLimits();
    // Brings every tile, view and text up to date now (the timers do it otherwise).
    void RefreshNow();

    Lab& Model() { return lab_; }
    TileGrid& Grid() const { return *grid_; }
    QScrollArea& Scroll() const { return *scroll_; }
    AlarmPanel& Alarms() const { return *alarms_; }
    QLabel& BrokerStatus() const { return *broker_; }
    QLabel& Counts() const { return *counts_; }
    QComboBox& ChartChannel() const { return *channel_; }
    BenchTile* TileOf(std::string_view bench) const;
    // Opens (or raises) the bench's view.
    BenchView& OpenBench(std::size_t bench);
    // Refresh passes made since the start: the repaints are at most this many.
    std::uint64_t RefreshPasses() const { return refreshPasses_; }
    // Times the window was painted (its backing store flushed), for the scale figures.
    std::uint64_t PaintPasses() const { return paintPasses_; }

  protected:
    bool event(QEvent* event) override;

  private:
    void Refresh(bool statesToo);
    void AddTiles();
    void RebuildTiles();
    void ShowCounts();
    void PrintStatistics();
    void ServeAlarms();
    void ShowBrokerText(const QString& text);

    Lab lab_;
    TileContext context_;
    QString brokerName_;
    std::unique_ptr<ThresholdStore> thresholds_;
    std::unique_ptr<AlarmStore> alarmStore_;
    std::unique_ptr<AlarmHistory> history_;
    QString user_;
    QString historyError_;  // told once while it lasts
    AlarmCommand* alarmCommand_ = nullptr;
    std::uint64_t savedAlarms_ = 0;
    std::unique_ptr<Messages> messages_;
    QLabel* broker_;
    QLabel* counts_;
    QComboBox* channel_;
    QScrollArea* scroll_;
    TileGrid* grid_;
    AlarmPanel* alarms_;
    std::vector<BenchTile*> tiles_;            // by bench index
    std::vector<BenchStatus> shownStatus_;     // by bench index
    std::map<std::size_t, BenchView*> views_;  // open bench views
    QTimer refreshTimer_;
    QTimer statesTimer_;
    std::uint64_t refreshPasses_ = 0;
    std::uint64_t paintPasses_ = 0;
    QTimer statisticsTimer_;
    std::uint64_t ticksTaken_ = 0;      // counted while the statistics are printed
    std::int64_t lastTickEpochMs_ = 0;  // when the last of them was taken
    std::uint64_t shownTaken_ = ~0ull, shownDropped_ = ~0ull;
};

}  // namespace morvane
