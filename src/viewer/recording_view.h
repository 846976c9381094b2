// The viewer's plot: the seven channels of a recording against its date and time, one pixel
// column holding the minimum to maximum of its lines; the same drawing for the screen and exports.
#pragma once

#include <QString>
#include <QWidget>
#include <array>
#include <optional>
#include <vector>

#include "recording/recording_file.h"

class QPainter;
class QRubberBand;

namespace morvane::viewer {

// What the operator chose to see.
struct ViewState {
    double from = 0;  // the view's times, seconds
    double to = 1;
    std::array<bool, kChannels> shown{true, true, true, true, true, true, true};
    bool autoVolts = true;
    double voltsLow = 0;  // used when not automatic
    double voltsHigh = 5;
    // When set, only lines whose own clock (the file's time) is in [first, second) are exported:
    // after a clock set back, a range of the file's clock may lie on two stretches of the view.
    std::optional<std::pair<std::int64_t, std::int64_t>> fileClock;
};

// What the lines in view hold, worked out for a plot of `columns.size()` pixels.
struct ViewData {
    std::vector<Column> columns;
    ChannelStats stats;
    // Per channel, the values in the range: a bench of the archive may have channels never
    // measured, which have no number at all.
    std::array<std::uint64_t, kChannels> counts{};
    // Per column, bit c: channel c has a value there. Empty: every channel of every column.
    std::vector<std::uint8_t> known;
    double voltsLow = 0;
    double voltsHigh = 5;
};

// The plot's area within a picture of `size`; an exported picture (`forExport`) keeps a band
// under the time axis for its legend and its caption.
QRectF PlotArea(QSizeF size, bool forExport);
// The band of an exported picture of `size` that holds the legend.
QRectF LegendArea(QSizeF size);

// "Canal 3": a channel as the panel, the cursor and the legend name it.
QString ChannelName(int channel);

// Reads what the view needs: columns for the plot's width and the range's statistics.
ViewData ComputeView(const Recording& recording, ByteSource& source, const ViewState& state,
                     int plotWidth);
// The vertical scale: the one chosen, or the span of the shown channels' values and a margin.
void FitVolts(ViewData& data, const ViewState& state);

struct PaintExtras {
    std::optional<double> cursorX;  // in the picture's pixels
    // Exported pictures only: a legend of the shown channels and this caption under the time
    // axis, when not empty.
    QString caption;
};

void PaintView(QPainter& painter, QSizeF size, const Recording& recording, const ViewState& state,
               const ViewData& data, const PaintExtras& extras = {});

// The line nearest to a time, as the file writes it.
struct NearestLine {
    std::int64_t time = 0;
    QString date;
    QString clock;
    ChannelArray values{};
    std::uint8_t known = kAllMeasured;  // bit c: channel c has a value
    std::int64_t instant = 0;           // seconds since 1970 UTC
};

// In an hour that the zone's clocks gave twice, "1er passage, UTC+02:00" or "2e passage,
// UTC+01:00" for a line dated `own` at `instant`; empty elsewhere.
QString PassText(std::int64_t own, std::int64_t instant);
std::optional<NearestLine> FindNearestLine(const Recording& recording, ByteSource& source,
                                           double time);

// "1,234" in the locale's form, from thousandths of a volt.
QString VoltsText(double volts, int decimals = 3);

// What a view shows when it is not a data file: a bench of the site's archive.
class ViewContent {
  public:
    virtual ~ViewContent() = default;
    // The time line of the axes: no blocks, only its set-backs and period.
    virtual const Recording& TimeLine() const = 0;
    virtual bool HasLines() const = 0;
    // The view's times of the first and last lines.
    virtual std::int64_t First() const = 0;
    virtual std::int64_t Last() const = 0;
    virtual ViewData Compute(const ViewState& state, int plotWidth) = 0;
    virtual std::optional<NearestLine> Nearest(double time) = 0;
    // What the plot says when there is nothing to draw.
    virtual QString EmptyText() const = 0;
    // The lines of the view's range as CSV, whole or not at all; the operator's message on
    // failure.
    virtual std::optional<QString> WriteCsv(const QString& path, const ViewState& state) = 0;
};

class RecordingView final : public QWidget {
    Q_OBJECT
  public:
    explicit RecordingView(QWidget* parent = nullptr);

    // Shows `file`'s whole time span; nothing when null.
    void SetFile(RecordingFile* file);
    // Shows `content`'s whole time span instead of a file; nothing when null.
    void SetContent(ViewContent* content);
    // What the plot says while a source is read and it has nothing to draw; empty when none.
    void SetLoading(const QString& text);
    QString EmptyText() const;
    // The file grew: a view that showed its end moves on with it.
    void DataGrew(std::int64_t previousLast);
    void ShowWhole();
    // Home: the whole file with the automatic vertical scale.
    void ReturnHome();
    void SetRange(double from, double to);
    void SetChannelShown(int channel, bool shown);
    void SetVolts(bool automatic, double low, double high);

    const ViewState& State() const { return state_; }
    const ViewData& Data();
    RecordingFile* File() const { return file_; }
    ViewContent* Content() const { return content_; }
    // Where the cursor line stands, as the side panel shows it; empty when none.
    QString CursorText() const { return cursorText_; }
    std::optional<NearestLine> CursorLine() const { return cursorLine_; }

    QSize sizeHint() const override { return {900, 480}; }

  signals:
    // The range, the data or the channels changed: statistics and labels follow.
    void ViewChanged();
    void CursorMoved(const QString& text);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    double TimeAtX(double x) const;
    double VoltsAtY(double y);
    void ZoomAround(double x, double factor);
    void Changed();
    void MoveCursor(double x);
    void ForgetCursor();
    bool Showing() const { return file_ != nullptr || content_ != nullptr; }
    bool HasLines() const;
    // The first and last lines' times and the usual period; nothing without lines.
    std::optional<std::array<std::int64_t, 3>> Span() const;

    RecordingFile* file_ = nullptr;
    ViewContent* content_ = nullptr;
    ViewState state_;
    ViewData data_;
    bool dirty_ = true;
    bool painted_ = false;  // the first view with lines was drawn
    std::optional<double> cursorX_;
    std::optional<NearestLine> cursorLine_;
    QString cursorText_;
    // Dragging: a pan from where the button went down, or a rectangle with Shift.
    std::optional<QPointF> dragStart_;
    ViewState dragState_;
    bool rectangle_ = false;
    QRubberBand* band_ = nullptr;
    QString loading_;
};

}  // namespace morvane::viewer
