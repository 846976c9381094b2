// The plot's context menu: the graph copied to the clipboard or saved as a PNG or SVG picture,
// and a recording read back in the viewer.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QObject>
#include <QString>
#include <QStringList>
#include <array>
#include <functional>
#include <optional>

#include "acquisition/acquisition_state.h"
#include "common/number_text.h"
#include "widgets_shared/graph_picture.h"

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

// What a menu makes its pictures from: the picture drawn as an image, and in vectors.
struct GraphSource {
    std::function<QImage()> Image;
    std::function<QByteArray()> Svg;
};

class GraphMenu final : public QObject {
    Q_OBJECT
  public:
    // Opens on a right click on `plot`, and on the menu key once a click has given it the focus;
    // the keyboard order of the window stays as it is.
    GraphMenu(QWidget& plot, const AcquisitionState& state, const NumberTexts& texts,
              Messages& messages, const AxisLabelWidgets& labels);
    // The same menu for any other graph.
    GraphMenu(QWidget& plot, GraphSource source, Messages& messages);

    // The save dialog; tests put a stand-in here. Given the path chosen last time, returns the
    // chosen path with the format of the chosen filter, or nothing when cancelled.
    std::function<std::optional<GraphSaveChoice>(const QString& lastPath)> RunSaveDialog;
    // Whether an existing file may be replaced; tests put a stand-in here too.
    std::function<bool(const QString& path)> ConfirmReplace;
    // The data file being recorded, empty when none; the window sets it.
    std::function<QString()> CurrentRecording;
    // The open dialog for a recording to read back, `preselected` chosen in it; and the start of
    // the viewer, the file as its one argument. Tests put stand-ins here.
    std::function<std::optional<QString>(const QString& preselected)> RunOpenDialog;
    std::function<bool(const QString& program, const QStringList& arguments)> StartProgram;

    QMenu& Menu() const { return *menu_; }
    QAction& CopyAction() const { return *copy_; }
    QAction& SaveAction() const { return *save_; }
    QAction& ReviewAction() const { return *review_; }

    // Both draw the picture at once, on this thread, and leave the PNG encoding and the file's
    // writing and syncing to a worker thread, so that the ticks and the replies are not held up
    // by them; each signal tells that its work is over.
    void CopyGraph();
    void SaveGraph();
    // Asks for a recording and starts morvane-view on it, beside the window.
    void ReviewRecording();

  signals:
    void CopyFinished();
    void SaveFinished(const QString& path, bool written);

  private:
    QWidget& plot_;
    GraphSource source_;
    Messages& messages_;
    QMenu* menu_ = nullptr;
    QAction* copy_ = nullptr;
    QAction* save_ = nullptr;
    QAction* review_ = nullptr;
    QString lastPath_;
};

// The chosen name with the suffix of its format: a name ending in ".png" or ".svg" keeps it and
// is written in that format; any other name gets the suffix of the chosen filter added.
GraphSaveChoice WithGraphSuffix(const GraphSaveChoice& choice);

// Writes `data` under `path` whole or not at all: into a temporary file beside it, renamed over
// it once written and synced. Returns the operator's message when that failed; nothing is then
// left under `path` but what was there before.
std::optional<QString> WriteWholeFile(const QString& path, const QByteArray& data);

// The open dialog for a data file to read back, in its folder with `preselected` chosen; nothing
// when cancelled. The viewer opens files through it too.
std::optional<QString> ChooseRecording(QWidget* parent, const QString& preselected);

// morvane-view beside this program when it is there (a build folder, the same bin folder),
// otherwise as the PATH finds it.
QString ViewerProgram();

// Encodes `image` as PNG and writes it under `path` as WriteWholeFile does. Returns the
// operator's message when the encoding or the writing failed; a failed encoding writes nothing.
std::optional<QString> WritePngFile(const QString& path, const QImage& image);

}  // namespace morvane
