// morvane-view: reads a recording back in a window, or exports a view of it without a screen.
#include <QApplication>
#include <QFile>
#include <QGuiApplication>
#include <QTimer>
#include <cstdio>
#include <variant>

#include "viewer/file_names.h"
#include "viewer/start_clock.h"
#include "viewer/viewer_options.h"
#include "viewer/viewer_window.h"
#include "widgets_shared/french_qt.h"

namespace {

using namespace morvane::viewer;

// Without loss: a file name from a Latin-1 machine must still name its file.
QStringList Arguments(int argc, char** argv) {
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << NameText(QByteArray(argv[i]));
    return arguments;
}

void Print(std::FILE* to, const QString& text) {
    std::fputs(text.toLocal8Bit().constData(), to);
}

// Under cron there is no XDG_RUNTIME_DIR; the export needs none, and Qt's warning about it would
// be the only line of every run's mail.
QtMessageHandler qtHandler = nullptr;
void QuietAboutRuntimeDir(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (type == QtWarningMsg && text.startsWith(QLatin1String("QStandardPaths: XDG_RUNTIME_DIR")))
        return;
    qtHandler(type, context, text);
}

// Without a window: help, refusals and exports need no display.
int RunWithoutWindow(int argc, char** argv, const ViewerOptions& options) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qtHandler = qInstallMessageHandler(QuietAboutRuntimeDir);
    QGuiApplication app(argc, argv);
    if (options.help) {
        Print(stdout, ViewerHelp());
        return 0;
    }
    QString errors;
    const int status = RunExport(options, errors);
    if (!errors.isEmpty())
        Print(stderr, QStringLiteral("morvane-view : %1\n").arg(errors));
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    NoteMoment("main");
    const auto parsed = Arguments(argc, argv);
    const auto options = ParseViewerOptions(parsed);
    if (const auto* refused = std::get_if<QString>(&options)) {
        Print(
            stderr,
            QStringLiteral("morvane-view : %1\nmorvane-view --help pour l'aide.\n").arg(*refused));
        return 2;
    }
    const auto& chosen = std::get<ViewerOptions>(options);
    if (chosen.help || !chosen.exportPath.isEmpty())
        return RunWithoutWindow(argc, argv, chosen);
    QApplication app(argc, argv);
    // Qt's own texts (dialog buttons, the file chooser) in French and left to right, as in every
    // Morvane window, whatever the locale.
    morvane::SpeakFrench();
    QApplication::setApplicationName(QStringLiteral("morvane-view"));
    QApplication::setDesktopFileName(QStringLiteral("fr.morvane.Morvane.Relecture"));
    ViewerWindow window;
    window.show();
    if (!chosen.file.isEmpty())
        window.OpenFile(chosen.file);
    else if (!chosen.bench.isEmpty())
        window.OpenArchive(chosen.database, chosen.bench, chosen.from, chosen.to);
    else if (!chosen.database.isEmpty())
        QTimer::singleShot(0, &window, [&] { window.ChooseFromArchive(chosen.database); });
    return app.exec();
}
