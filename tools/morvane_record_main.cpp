// morvane-record: the acquisition without a window, for a bench where nobody sits; records
// the data file and, if asked, publishes each tick on an MQTT broker.
#include <unistd.h>

#include <QCoreApplication>
#include <QLocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "acquisition/tick_report.h"
#include "common/number_text.h"
#include "recorder/headless_acquisition.h"
#include "recorder/measurement_publisher.h"
#include "recorder/option_files.h"
#include "recorder/options.h"
#include "recorder/status_logger.h"
#include "serial/signal_events.h"
#include "ui/locale_texts.h"

namespace {

using namespace morvane;

constexpr int ExitStopped = 0;
constexpr int ExitFailed = 1;
constexpr int ExitBadOptions = 2;

// Each tick goes to the status line and, when there is a broker, to the publisher.
class TickFollowers : public TickFollower {
  public:
    TickFollowers(StatusLogger& status, MeasurementPublisher* publisher)
        : status_(status), publisher_(publisher) {}

    void OnTick(const TickReport& report, std::uint64_t linesWritten) override {
        status_.ShowTick(report, linesWritten);
        if (publisher_ != nullptr)
            publisher_->OnTick(report);
    }

  private:
    StatusLogger& status_;
    MeasurementPublisher* publisher_;
};

// The broker is given a few seconds to take the last messages and the "arrêté" state; the
// program then ends whatever the broker does.
void StopThenQuit(HeadlessAcquisition& acquisition, MeasurementPublisher* publisher,
                  StatusLogger& status) {
    status.Event("arrêt demandé");
    acquisition.Stop();
    if (publisher == nullptr) {
        QCoreApplication::quit();
        return;
    }
    QObject::connect(&publisher->Client(), &MqttClient::Stopped, qApp, &QCoreApplication::quit);
    publisher->Stop();
}

int Run(int argc, char* argv[], const RecorderOptions& options, const std::string& password) {
    QCoreApplication app(argc, argv);
    const NumberTexts numbers = LocaleNumberTexts();
    // Under systemd the journal stamps each line itself.
    const bool stamped = std::getenv("JOURNAL_STREAM") == nullptr;
    StatusLogger status(stderr, StatusLogger::ModeFor(STDERR_FILENO), numbers, stamped);

    std::unique_ptr<MeasurementPublisher> publisher;
    if (!options.Broker.Host.empty()) {
        publisher = std::make_unique<MeasurementPublisher>(MqttSettingsOf(options.Broker, password),
                                                           status);
        if (!publisher->Start())
            return ExitFailed;
    }
    TickFollowers followers(status, publisher.get());
    HeadlessAcquisition acquisition(options, status, followers, numbers);
    if (!acquisition.Start()) {
        status.Finish();
        return ExitFailed;
    }
    bool stopping = false;
    HandleSignalsInEventLoop({SIGTERM, SIGINT, SIGHUP}, &app, [&](int) {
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
