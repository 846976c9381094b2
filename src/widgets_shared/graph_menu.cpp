// The plot's context menu, its save dialog, the whole-or-nothing write of the picture file, and
// the viewer started on a recording.
#include "widgets_shared/graph_menu.h"

#include <QAction>
#include <QClipboard>
#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QProcess>
#include <QPushButton>
#include <QSaveFile>
#include <QWidget>
#include <QtConcurrent/QtConcurrentRun>
#include <cerrno>

#include "common/system_reason.h"
#include "widgets_shared/messages.h"

namespace morvane {
namespace {

const char* const kMessageCaption = "Morvane";

QString TextOf(const QLabel* label) {
    return label ? label->text() : QString();
}

// Runs `work` on a worker thread, then `done` with its result on `owner`'s thread; nothing is
// called back once `owner` is gone, and the work itself holds no reference to it.
template <typename Work, typename Done>
void OnWorker(QObject* owner, Work work, Done done) {
    using Result = decltype(work());
    auto* watcher = new QFutureWatcher<Result>(owner);
    QObject::connect(watcher, &QFutureWatcherBase::finished, owner, [watcher, done] {
        done(watcher->result());
        watcher->deleteLater();
    });
    watcher->setFuture(QtConcurrent::run(std::move(work)));
}

// The dialog's own texts in French, whatever translations Qt finds.
void SetFrenchLabels(QFileDialog& dialog, const QString& accept) {
    dialog.setLabelText(QFileDialog::LookIn, QStringLiteral("Dossier :"));
    dialog.setLabelText(QFileDialog::FileName, QStringLiteral("Nom du fichier :"));
    dialog.setLabelText(QFileDialog::FileType, QStringLiteral("Type :"));
    dialog.setLabelText(QFileDialog::Accept, accept);
    dialog.setLabelText(QFileDialog::Reject, QStringLiteral("Annuler"));
}

// The last name is proposed without its suffix, so that the filter chosen in the dialog decides
// the format of a name typed without one.
std::optional<GraphSaveChoice> RunGraphSaveDialog(QWidget* parent, const QString& lastPath) {
    const QString png = QStringLiteral("Image PNG (*.png)");
    const QString svg = QStringLiteral("Image vectorielle SVG (*.svg)");
    const QFileInfo last(lastPath.isEmpty() ? QStringLiteral("graphique") : lastPath);
    QFileDialog dialog(parent, QStringLiteral("Enregistrer le graphique"), last.absolutePath());
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    dialog.setNameFilters({png, svg});
    dialog.selectNameFilter(last.suffix().compare("svg", Qt::CaseInsensitive) == 0 ? svg : png);
    dialog.selectFile(last.completeBaseName());
    SetFrenchLabels(dialog, QStringLiteral("Enregistrer"));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    const GraphFormat format =
        dialog.selectedNameFilter() == svg ? GraphFormat::Svg : GraphFormat::Png;
    return GraphSaveChoice{dialog.selectedFiles().constFirst(), format};
}

bool AskReplace(QWidget* parent, const QString& path) {
    QMessageBox box(QMessageBox::Question, QString::fromUtf8(kMessageCaption),
                    QStringLiteral("Le fichier « %1 » existe déjà.\nVoulez-vous le remplacer ?")
                        .arg(QDir::toNativeSeparators(path)),
                    QMessageBox::NoButton, parent);
    QPushButton* replace = box.addButton(QStringLiteral("Remplacer"), QMessageBox::AcceptRole);
    QPushButton* keep = box.addButton(QStringLiteral("Annuler"), QMessageBox::RejectRole);
    box.setDefaultButton(keep);
    box.exec();
    return box.clickedButton() == replace;
}

// The window's graph: drawn from the acquisition state with the labels it shows at that moment.
GraphSource WindowGraph(const AcquisitionState& state, const NumberTexts& texts,
                        const AxisLabelWidgets& labels) {
    const auto content = [&state, texts, labels] {
        AxisTexts axis;
        for (std::size_t k = 0; k < axis.volts.size(); ++k)
            axis.volts[k] = TextOf(labels.volts[k]);
        for (std::size_t k = 0; k < axis.times.size(); ++k)
            axis.times[k] = TextOf(labels.times[k]);
        axis.unit = TextOf(labels.unit);
        QString caption = GraphCaption(state, texts, axis.unit, QDateTime::currentDateTime());
        return GraphContent{state, std::move(axis), std::move(caption)};
    };
    return GraphSource{[content] { return GraphImage(content()); },
                       [content] { return GraphSvg(content()); }};
}

}  // namespace

GraphMenu::GraphMenu(QWidget& plot, const AcquisitionState& state, const NumberTexts& texts,
                     Messages& messages, const AxisLabelWidgets& labels)
    : GraphMenu(plot, WindowGraph(state, texts, labels), messages) {}

GraphMenu::GraphMenu(QWidget& plot, GraphSource source, Messages& messages)
    : QObject(&plot),
      plot_(plot),
      source_(std::move(source)),
      messages_(messages),
      menu_(new QMenu(&plot)) {
    copy_ = menu_->addAction(QStringLiteral("Copier le graphique"));
    save_ = menu_->addAction(QStringLiteral("Enregistrer le graphique…"));
    connect(copy_, &QAction::triggered, this, &GraphMenu::CopyGraph);
    connect(save_, &QAction::triggered, this, &GraphMenu::SaveGraph);
    menu_->addSeparator();
    review_ = menu_->addAction(QStringLiteral("Relire un enregistrement…"));
    connect(review_, &QAction::triggered, this, &GraphMenu::ReviewRecording);

    plot.setContextMenuPolicy(Qt::CustomContextMenu);
    plot.setFocusPolicy(Qt::ClickFocus);
    plot.setAccessibleName(QStringLiteral("Graphique"));
    plot.setAccessibleDescription(
        QStringLiteral("Clic droit ou touche Menu : copier ou enregistrer le graphique"));
    connect(&plot, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { menu_->popup(plot_.mapToGlobal(at)); });

    RunSaveDialog = [this](const QString& lastPath) {
        return RunGraphSaveDialog(plot_.window(), lastPath);
    };
    ConfirmReplace = [this](const QString& path) { return AskReplace(plot_.window(), path); };
    CurrentRecording = [] { return QString(); };
    RunOpenDialog = [this](const QString& preselected) {
        return ChooseRecording(plot_.window(), preselected);
    };
    // The file goes as an argument of its own: no shell ever reads its name.
    StartProgram = [](const QString& program, const QStringList& arguments) {
        return QProcess::startDetached(program, arguments);
    };
}

// The PNG goes on the clipboard beside the image: a program that pastes it then gets the bytes
// ready, instead of this window encoding them when asked.
void GraphMenu::CopyGraph() {
    const QImage image = source_.Image();
    OnWorker(
        this, [image] { return EncodePng(image); },
        [this, image](const QByteArray& png) {
            auto* data = new QMimeData;
            data->setImageData(image);
            // Without its PNG (a failed encoding) the image alone still pastes.
            if (!png.isEmpty())
                data->setData(QStringLiteral("image/png"), png);
            QGuiApplication::clipboard()->setMimeData(data);
            emit CopyFinished();
        });
}

// The picture is drawn once the dialog is closed, so that it shows the graph of that moment.
void GraphMenu::SaveGraph() {
    const auto chosen = RunSaveDialog(lastPath_);
    if (!chosen)
        return;
    const GraphSaveChoice target = WithGraphSuffix(*chosen);
    lastPath_ = target.path;
    if (QFileInfo::exists(target.path) && !ConfirmReplace(target.path))
        return;
    const QImage image = target.format == GraphFormat::Png ? source_.Image() : QImage();
    const QByteArray svg = target.format == GraphFormat::Svg ? source_.Svg() : QByteArray();
    const QString path = target.path;
    const bool png = target.format == GraphFormat::Png;
    OnWorker(
        this,
        [path, png, image, svg] {
            return png ? WritePngFile(path, image) : WriteWholeFile(path, svg);
        },
        [this, path](const std::optional<QString>& error) {
            if (error)
                messages_.Show(error->toStdString(), kMessageCaption);
            emit SaveFinished(path, !error);
        });
}

std::optional<QString> ChooseRecording(QWidget* parent, const QString& preselected) {
    QFileDialog dialog(parent, QStringLiteral("Relire un enregistrement"),
                       preselected.isEmpty() ? QString() : QFileInfo(preselected).absolutePath());
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilters({QStringLiteral("Fichiers de données (*.txt *.TXT *.BAK *.bak)"),
                           QStringLiteral("Tous les fichiers (*)")});
    if (!preselected.isEmpty())
        dialog.selectFile(preselected);
    SetFrenchLabels(dialog, QStringLiteral("Relire"));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().constFirst();
}

void GraphMenu::ReviewRecording() {
    const auto chosen = RunOpenDialog(CurrentRecording());
    if (!chosen)
        return;
    if (!StartProgram(ViewerProgram(), {*chosen})) {
        messages_.Show("Le programme de relecture « morvane-view » n'a pas pu être lancé.",
                       kMessageCaption);
    }
}

QString ViewerProgram() {
    const QFileInfo beside(QCoreApplication::applicationDirPath() + "/morvane-view");
    return beside.isExecutable() ? beside.absoluteFilePath() : QStringLiteral("morvane-view");
}

GraphSaveChoice WithGraphSuffix(const GraphSaveChoice& choice) {
    const QString suffix = QFileInfo(choice.path).suffix();
    if (suffix.compare("png", Qt::CaseInsensitive) == 0)
        return {choice.path, GraphFormat::Png};
    if (suffix.compare("svg", Qt::CaseInsensitive) == 0)
        return {choice.path, GraphFormat::Svg};
    const QString added = choice.format == GraphFormat::Svg ? ".svg" : ".png";
    return {choice.path + added, choice.format};
}

// QSaveFile never writes into the target itself: an unwritable folder fails at the opening, a
// full disk at the writing or the sync, and the temporary file then goes away.
std::optional<QString> WriteWholeFile(const QString& path, const QByteArray& data) {
    const QString shown = QDir::toNativeSeparators(path);
    QSaveFile file(path);
    errno = 0;
    if (!file.open(QIODevice::WriteOnly)) {
        // Qt's own words are the system's, in English: the operator reads the reason in French.
        const int error = errno;
        const QString reason = error != 0 ? QString::fromStdString(FrenchReason(error))
                                          : QStringLiteral("raison inconnue");
        return QStringLiteral(
                   "Le graphique n'a pas pu être enregistré sous « %1 » : le fichier ne peut pas "
                   "être créé.\nVérifiez que le dossier existe et que vous avez le droit d'y "
                   "écrire.\nDétail : %2")
            .arg(shown, reason);
    }
    // The system says little here beyond "no space left" at best: the message says it plainly.
    if (file.write(data) != data.size() || !file.commit()) {
        return QStringLiteral(
                   "L'écriture du graphique sous « %1 » a échoué (disque plein ?).\nAucun fichier "
                   "incomplet n'a été laissé sous ce nom.")
            .arg(shown);
    }
    return std::nullopt;
}

std::optional<QString> WritePngFile(const QString& path, const QImage& image) {
    const QByteArray png = EncodePng(image);
    if (png.isEmpty()) {
        return QStringLiteral(
                   "Le graphique n'a pas pu être enregistré sous « %1 » : l'image PNG n'a pas pu "
                   "être produite (mémoire insuffisante ?).\nAucun fichier n'a été écrit sous ce "
                   "nom.")
            .arg(QDir::toNativeSeparators(path));
    }
    return WriteWholeFile(path, png);
}

}  // namespace morvane
