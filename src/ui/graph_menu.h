// The plot's context menu: the graph copied to the clipboard or saved as a PNG or SVG picture.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <array>
#include <functional>
#include <optional>

#include "acquisition/acquisition_state.h"
#include "common/number_text.h"
#include "ui/graph_picture.h"

class QAction;
class QLabel;
class QMenu;
class QWidget;

namespace morvane {

class Messages;

enum class GraphFormat { Png, Svg };

struct GraphSaveChoice {
    QString path;
    GraphFormat format = GraphFormat::Png;
};

// The window's labels around the plot, read each time a picture is made.
struct AxisLabelWidgets {
    std::array<QLabel*, 9> volts{};
    std::array<QLabel*, 13> times{};
    QLabel* unit = nullptr;
};

class GraphMenu final : public QObject {
    Q_OBJECT
  public:
    // Opens on a right click on `plot`, and on the menu key once a click has given it the focus;
    // the keyboard order of the window stays as it is.
    GraphMenu(QWidget& plot, const AcquisitionState& state, const NumberTexts& texts,
              Messages& messages, const AxisLabelWidgets& labels);

    // The save dialog; tests put a stand-in here. Given the path chosen last time, returns the
    // chosen path with the format of the chosen filter, or nothing when cancelled.
    std::function<std::optional<GraphSaveChoice>(const QString& lastPath)> RunSaveDialog;
    // Whether an existing file may be replaced; tests put a stand-in here too.
    std::function<bool(const QString& path)> ConfirmReplace;

    QMenu& Menu() const { return *menu_; }
    QAction& CopyAction() const { return *copy_; }
    QAction& SaveAction() const { return *save_; }

    // Both draw the picture at once, on this thread, and leave the PNG encoding and the file's
    // writing and syncing to a worker thread, so that the ticks and the replies are not held up
    // by them; each signal tells that its work is over.
    void CopyGraph();
    void SaveGraph();

  signals:
    void CopyFinished();
    void SaveFinished(const QString& path, bool written);

  private:
    GraphContent Content() const;

    QWidget& plot_;
    const AcquisitionState& state_;
    NumberTexts texts_;
    Messages& messages_;
    AxisLabelWidgets labels_;
    QMenu* menu_ = nullptr;
    QAction* copy_ = nullptr;
    QAction* save_ = nullptr;
    QString lastPath_;
};

// The chosen name with the suffix of its format: a name ending in ".png" or ".svg" keeps it and
// is written in that format; any other name gets the suffix of the chosen filter added.
GraphSaveChoice WithGraphSuffix(const GraphSaveChoice& choice);

// Writes `data` under `path` whole or not at all: into a temporary file beside it, renamed over
// it once written and synced. Returns the operator's message when that failed; nothing is then
// left under `path` but what was there before.
std::optional<QString> WriteWholeFile(const QString& path, const QByteArray& data);

// Encodes `image` as PNG and writes it under `path` as WriteWholeFile does. Returns the
// operator's message when the encoding or the writing failed; a failed encoding writes nothing.
std::optional<QString> WritePngFile(const QString& path, const QImage& image);

}  // namespace morvane
