// morvane-labo: every bench that morvane-record publishes on the broker, in one window. It
// subscribes and reads; it never publishes anything.
#include <unistd.h>

#include <QApplication>
#include <QMessageBox>
#include <QSettings>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "labo/alarm_history.h"
#include "labo/first_start.h"
#include "labo/lab_feed.h"
#include "labo/lab_window.h"
#include "labo/labo_options.h"
#include "mqtt/event_log.h"
#include "widgets_shared/app_icon.h"
#include "widgets_shared/french_qt.h"

namespace {

using namespace morvane;

constexpr int ExitDone = 0;
constexpr int ExitFailed = 1;
constexpr int ExitBadOptions = 2;

// The client's events go to the terminal or the session's journal, one line each.
class StderrLog final : public EventLog {
  public:
    void Event(std::string_view text) override {
        std::fprintf(stderr, "morvane-labo : %.*s\n", static_cast<int>(text.size()), text.data());
    }
};

int Run(int argc, char* argv[], const LaboOptions& options, const std::string& password) {
    QApplication app(argc, argv);
    morvane::SpeakFrench();
    QApplication::setOrganizationName(QStringLiteral("Morvane"));
    QApplication::setApplicationName(QStringLiteral("morvane-labo"));
    QApplication::setDesktopFileName(QStringLiteral("fr.morvane.MorvaneLabo"));
    QApplication::setWindowIcon(ApplicationIcon());
    QSettings settings;

    const BrokerOptions& broker = options.Broker;
    LabWindow window(
        broker.Topic,
        QString::fromStdString(broker.Host) + QLatin1Char(':') + QString::number(broker.Port),
        settings);
    window.Model().Follow(options.Benches);
    window.SetAlarmCommand(QString::fromStdString(options.AlarmCommand));
    window.Model().SetStateAlarmDelay(options.StateAlarmSeconds);
    window.SetAlarmHistory(options.AlarmHistory.empty()
                               ? DefaultAlarmHistoryPath()
                               : QString::fromStdString(options.AlarmHistory));
    StderrLog log;
    LabFeed feed(MqttSettingsOf(broker, password), log, window);
    if (!feed.Start())
        return ExitFailed;
    window.show();
    return QApplication::exec() == 0 ? ExitDone : ExitFailed;
}

// Started with no options and no configuration: from the desktop, a dialog asks for the
// broker and writes the user's configuration; the arguments to go on with, or none.
std::vector<std::string> FirstStart(int argc, char* argv[]) {
    if (std::getenv("DISPLAY") == nullptr && std::getenv("WAYLAND_DISPLAY") == nullptr)
        return {};
    QApplication app(argc, argv);
    morvane::SpeakFrench();
    QApplication::setWindowIcon(ApplicationIcon());
    const std::string path = UserLaboConfigPath();
    FirstStartDialog dialog(path);
    if (dialog.exec() != QDialog::Accepted)
        return {};
    return {"--config", path};
}

// Refused options: said on the terminal, and in a box when started from the desktop.
int Refuse(int argc, char* argv[], const std::string& error) {
    std::fprintf(stderr, "morvane-labo : %s\nVoir morvane-labo --help.\n", error.c_str());
    if (!::isatty(STDERR_FILENO) && std::getenv("DISPLAY") != nullptr) {
        QApplication app(argc, argv);
        morvane::SpeakFrench();
        QMessageBox::critical(nullptr, QStringLiteral("Morvane laboratoire"),
                              QString::fromStdString(error));
    }
    return ExitBadOptions;
}

}  // namespace

int main(int argc, char* argv[]) {
    // Every option and every file it names is checked before anything connects.
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty())
        args = DefaultLaboArguments();
    if (args.empty())
        args = FirstStart(argc, argv);
    const LoadedLaboOptions loaded = LoadLaboOptions(args);
    if (!loaded.options)
        return Refuse(argc, argv, loaded.error);
    if (loaded.options->Help) {
        const std::string_view help = LaboHelpText();
        std::fwrite(help.data(), 1, help.size(), stdout);
        return ExitDone;
    }
    return Run(argc, argv, *loaded.options, loaded.mqttPassword);
}
