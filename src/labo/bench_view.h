// A bench opened from its tile: its seven channels over the last hour (or since the window
// opened), its limits, and the graph copied or saved as a picture.
#pragma once

#include <QDialog>
#include <array>
#include <cstddef>
#include <functional>

#include "common/number_text.h"
#include "labo/bench_chart.h"
#include "labo/model/lab_model.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace morvane {

class GraphMenu;
class Messages;

// The spans the graph offers; each shows the data the bench has, up to that length.
enum class GraphSpan { TenMinutes, Hour, AllKept };

class BenchGraph final : public QWidget {
    Q_OBJECT
  public:
    BenchGraph(const Lab& lab, std::size_t bench, QWidget* parent = nullptr);
    QSize sizeHint() const override { return {760, 360}; }
    // The picture's caption: the bench, its span and the time of the latest tick.
    QString Caption() const;
    QImage Picture() const;
    QByteArray Svg() const;
    void SetSpan(GraphSpan span);
    GraphSpan Span() const { return span_; }
    // The times shown, first and last.
    ChartSpan Shown() const;
    // What the cursor points at, at `x` in the widget: the time and the seven values of the
    // nearest tick; empty outside the curves.
    QString PointAt(double x) const;

  signals:
    void CursorMoved(const QString& text);

  protected:
    void paintEvent(QPaintEvent*) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent*) override;

  private:
    std::optional<std::int64_t> EpochAt(double x) const;

    const Lab& lab_;
    std::size_t bench_;
    GraphSpan span_ = GraphSpan::Hour;
    std::optional<std::int64_t> cursor_;
};

class BenchView final : public QDialog {
    Q_OBJECT
  public:
    // `saveLimits` keeps limits the operator set in the user's configuration.
    BenchView(Lab& lab, std::size_t bench, Messages& messages,
              std::function<void(const std::string&, int, const Limits&)> saveLimits,
              QWidget* parent = nullptr);
    std::size_t BenchIndex() const { return bench_; }
    // `nowMs` is the lab's clock, by which the bench's state is judged.
    void Refresh(std::int64_t nowMs);
    QLabel& State() const { return *state_; }

    BenchGraph& Graph() const { return *graph_; }
    QComboBox& SpanChoice() const { return *spanChoice_; }
    QLabel& CursorText() const { return *cursorText_; }
    GraphMenu& Menu() const { return *menu_; }
    QLineEdit& MinimumEdit(int channel) const {
        return *minimum_[static_cast<std::size_t>(channel)];
    }
    QLineEdit& MaximumEdit(int channel) const {
        return *maximum_[static_cast<std::size_t>(channel)];
    }
    QLineEdit& DeadBandEdit(int channel) const {
        return *deadBand_[static_cast<std::size_t>(channel)];
    }
    QLineEdit& MinimumTimeEdit(int channel) const {
        return *minimumTime_[static_cast<std::size_t>(channel)];
    }
    QPushButton& ApplyButton() const { return *apply_; }
    QLabel& LimitsMessage() const { return *limitsMessage_; }

  private:
    void ShowLimits();
    void ApplyLimits();
    bool ReadRow(int channel, Limits& read);

    Lab& lab_;
    std::size_t bench_;
    NumberTexts texts_;
    std::function<void(const std::string&, int, const Limits&)> saveLimits_;
    QLabel* state_;
    BenchGraph* graph_;
    QComboBox* spanChoice_;
    QLabel* cursorText_;
    GraphMenu* menu_;
    std::array<QLineEdit*, ChannelCount> minimum_{};
    std::array<QLineEdit*, ChannelCount> maximum_{};
    std::array<QLineEdit*, ChannelCount> deadBand_{};
    std::array<QLineEdit*, ChannelCount> minimumTime_{};
    QPushButton* apply_;
    QLabel* limitsMessage_;
};

}  // namespace morvane
