// morvane-view's window: the plot, the channels with their statistics, the vertical scale, the
// cursor's line, the reading's progress and notes, and the export of the view.
#pragma once

#include <QMainWindow>
#include <QTimer>
#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>

#include "viewer/archive_bench.h"
#include "viewer/recording_view.h"

class QCheckBox;
class QDoubleSpinBox;
class QLabel;
class QProgressBar;

namespace morvane::viewer {

class ViewerWindow final : public QMainWindow {
    Q_OBJECT
  public:
    ViewerWindow();
    ~ViewerWindow() override;

    // Reads `path` beside the window, with a progress bar; Loaded() tells the end.
    void OpenFile(const QString& path);
    // Opens `bench` of the archive beside the window; Loaded() tells the end.
    // `from` and `to` (the wall clock's seconds) set the range first shown.
    void OpenArchive(const QString& conninfo, const QString& bench,
                     std::optional<std::int64_t> from = {}, std::optional<std::int64_t> to = {});
    // The dialog of the archive's benches, listing those of `conninfo` at once when given.
    void ChooseFromArchive(const QString& conninfo);
    ArchiveBench* Archive() { return archive_.get(); }
    // Called with the dialog just shown; tests act on it here.
    std::function<void(class ArchiveDialog&)> ArchiveDialogShown;
    RecordingView& View() { return *view_; }
    RecordingFile* File() { return file_.get(); }
    QString StatsText(int channel) const;
    QString NotesText() const;
    // What the side panel says of the line under the cursor.
    QString CursorPanelText() const;
    QCheckBox& ChannelBox(int channel) { return *channelBoxes_[static_cast<std::size_t>(channel)]; }

    // Asked when the file's dates read the same as day/month and month/day; tests put a
    // stand-in here. Nothing: keep the order proposed.
    std::function<std::optional<DayOrder>(DayOrder proposed)> AskDayOrder;
    // Once a second the file is looked at again; tests call this directly.
    void FollowFile();

  signals:
    void Loaded(bool readable);

  private:
    void BuildMenus();
    QWidget* BuildSidePanel();
    void Show(std::unique_ptr<RecordingFile> file);
    void ShowArchive(std::unique_ptr<ArchiveBench> bench, std::optional<std::int64_t> from,
                     std::optional<std::int64_t> to);
    // Asks the operator how to read a file's dates when its lines cannot tell; true when the
    // answer changed the reading.
    bool AskOrderIfUndecided(RecordingFile& file);
    void RefreshPanel();
    void ApplyVolts();
    void ChooseAndOpen();
    void ExportDialog();
    void SetNotes(const QString& extra);

    RecordingView* view_ = nullptr;
    std::unique_ptr<RecordingFile> file_;
    std::unique_ptr<ArchiveBench> archive_;
    QString archiveConnInfo_;
    RecordingFile* asking_ = nullptr;  // the file read, while its order of dates is asked
    std::array<QCheckBox*, kChannels> channelBoxes_{};
    std::array<QLabel*, kChannels> statLabels_{};
    QCheckBox* autoVolts_ = nullptr;
    QDoubleSpinBox* voltsLow_ = nullptr;
    QDoubleSpinBox* voltsHigh_ = nullptr;
    QLabel* cursor_ = nullptr;
    QLabel* notes_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QTimer follow_;
    QTimer progressTimer_;
    std::shared_ptr<std::atomic<std::uint64_t>> bytesRead_;
    QString fileChange_;
    bool loading_ = false;
};

}  // namespace morvane::viewer
