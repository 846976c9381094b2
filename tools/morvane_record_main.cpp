// morvane-record: the acquisition without a window, for a bench where nobody sits; records
// the data file and, if asked, publishes each tick on an MQTT broker.
#include <unistd.h>

#include <QCoreApplication>
#include <QLocale>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "acquisition/tick_report.h"
#include "common/number_text.h"
#include "recorder/mqtt_publisher.h"
#include "recorder/option_files.h"
#include "recorder/options.h"
#include "recorder/status_logger.h"
#include "recorder/termination_signals.h"

namespace {

using namespace morvane;

constexpr int ExitStopped = 0;
constexpr int ExitFailed = 1;
constexpr int ExitBadOptions = 2;

// Each tick goes to the status line and, when there is a broker, to the publisher.
class TickFollowers : public TickObserver {
  public:
    TickFollowers(StatusLogger& status, MqttPublisher* publisher)
        : status_(status), publisher_(publisher) {}

    void OnTick(const TickReport& report) override {
        status_.ShowTick(report, linesWritten_);
        if (publisher_ != nullptr)
            publisher_->OnTick(report);
    }
    // The acquisition tells how many record lines the file holds so far.
    void SetLinesWritten(std::uint64_t lines) { linesWritten_ = lines; }

  private:
    StatusLogger& status_;
    MqttPublisher* publisher_;
    std::uint64_t linesWritten_ = 0;
};

// ===========================================================================================
// Where the acquisition loop is plugged in: the same Qt Core class that the window drives
// (port, reply assembler, device watcher, sample tick and data file). Start opens the port
// with PortSettingsOf(options), polls every 140 ms, ticks every TickIntervalMs(period),
// writes options.OutputPath when it is set, waits for the device when it vanishes, and calls
// followers.OnTick after each tick's record line (and SetLinesWritten before it). Port states
// go to status.ShowPortState, events to status.Event. Stop ends it after the line being
// written. Start returns false, with the reason given to `status`, when the acquisition
// cannot begin (the port refused, the data file not created): the program then exits with 1.
// ===========================================================================================
class Acquisition {
  public:
    Acquisition(const RecorderOptions& options, StatusLogger& status, TickFollowers& followers)
        : options_(options), status_(status), followers_(followers) {}

    bool Start() {
        status_.Event("acquisition : pas encore branchée dans ce programme");
        return false;
    }
    void Stop() {}

  private:
    [[maybe_unused]] const RecorderOptions& options_;
    StatusLogger& status_;
    [[maybe_unused]] TickFollowers& followers_;
};

char LocaleDecimalSeparator() {
    const QString point = QLocale().decimalPoint();
    return point.size() == 1 && point.at(0).unicode() < 0x80 ? point.at(0).toLatin1() : ',';
}

// The broker is given a few seconds to take the last messages and the "arrêté" state; the
// program then ends whatever the broker does.
void StopThenQuit(Acquisition& acquisition, MqttPublisher* publisher, StatusLogger& status) {
    status.Event("arrêt demandé");
    acquisition.Stop();
    if (publisher == nullptr) {
        QCoreApplication::quit();
        return;
    }
    QObject::connect(publisher, &MqttPublisher::Stopped, qApp, &QCoreApplication::quit);
    publisher->Stop();
}

int Run(int argc, char* argv[], const RecorderOptions& options, const std::string& password) {
    QCoreApplication app(argc, argv);
    const NumberTexts numbers{LocaleDecimalSeparator()};
    // Under systemd the journal stamps each line itself.
    const bool stamped = std::getenv("JOURNAL_STREAM") == nullptr;
    StatusLogger status(stderr, StatusLogger::ModeFor(STDERR_FILENO), numbers, stamped);

    std::unique_ptr<MqttPublisher> publisher;
    if (!options.MqttHost.empty()) {
        publisher = std::make_unique<MqttPublisher>(MqttSettingsOf(options, password), status);
        if (!publisher->Start())
            return ExitFailed;
    }
    TickFollowers followers(status, publisher.get());
    Acquisition acquisition(options, status, followers);
    if (!acquisition.Start()) {
        status.Finish();
        return ExitFailed;
    }
    bool stopping = false;
    CallOnTerminationSignals(app, [&] {
        if (!stopping)
            StopThenQuit(acquisition, publisher.get(), status);
        stopping = true;
    });
    QCoreApplication::exec();
    status.Finish();
    return ExitStopped;
}

}  // namespace

int main(int argc, char* argv[]) {
    // Every option and every file it names is checked before anything is opened or written.
    const LoadedOptions loaded = LoadOptions(std::vector<std::string>(argv + 1, argv + argc));
    if (!loaded.options) {
        std::fprintf(stderr, "morvane-record : %s\nVoir morvane-record --help.\n",
                     loaded.error.c_str());
        return ExitBadOptions;
    }
    if (loaded.options->Help) {
        const std::string_view help = HelpText();
        std::fwrite(help.data(), 1, help.size(), stdout);
        return ExitStopped;
    }
    return Run(argc, argv, *loaded.options, loaded.mqttPassword);
}
