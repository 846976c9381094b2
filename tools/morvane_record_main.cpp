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
#include "qtcore_shared/locale_texts.h"
#include "recorder/headless_acquisition.h"
#include "recorder/measurement_publisher.h"
#include "recorder/option_files.h"
#include "recorder/options.h"
#include "recorder/status_logger.h"
#include "serial/signal_events.h"

namespace {

using namespace morvane;

constexpr int ExitStopped = 0;
constexpr int ExitFailed = 1;
constexpr int ExitBadOptions = 2;

// Each tick goes to the status line and, when there is a broker, to the publisher, which also
// tells the broker when the board is away.
class TickFollowers : public TickFollower {
  public:
    TickFollowers(StatusLogger& status, MeasurementPublisher* publisher)
        : status_(status), publisher_(publisher) {}

    void OnTick(const TickReport& report, std::uint64_t linesWritten) override {
        if (publisher_ != nullptr)
            status_.ShowBrokerState(publisher_->Client().Connected() ? "connecté" : "non connecté");
        status_.ShowTick(report, linesWritten);
        if (publisher_ != nullptr)
            publisher_->OnTick(report);
    }
    void OnDeviceAbsent() override {
        if (publisher_ != nullptr)
            publisher_->DeviceAbsent();
    }
    void OnDeviceBack() override {
        if (publisher_ != nullptr)
            publisher_->DeviceBack();
    }
    void OnBoardSilent() override {
        if (publisher_ != nullptr)
            publisher_->BoardSilent();
    }
    void OnBoardAnswers() override {
        if (publisher_ != nullptr)
            publisher_->BoardAnswers();
    }
    void OnClockPlausible(bool plausible) override {
        if (publisher_ != nullptr)
            publisher_->ClockPlausible(plausible);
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
    const bool stamped = !IsJournalStream(STDERR_FILENO, std::getenv("JOURNAL_STREAM"));
    StatusLogger status(stderr, StatusLogger::ModeFor(STDERR_FILENO), numbers, stamped);

    std::unique_ptr<MeasurementPublisher> publisher;
    if (const auto warning = PasswordFileWarning(options.Broker))
        status.Event(*warning);
    if (!options.Broker.Host.empty()) {
        publisher = std::make_unique<MeasurementPublisher>(MqttSettingsOf(options.Broker, password),
                                                           status);
        if (!publisher->Start())
            return ExitFailed;
    }
    TickFollowers followers(status, publisher.get());
    HeadlessAcquisition acquisition(options, status, followers, numbers);
    if (const auto outcome = acquisition.Start();
        outcome != HeadlessAcquisition::StartOutcome::Started) {
        status.Finish();
        return outcome == HeadlessAcquisition::StartOutcome::Refused ? ExitBadOptions : ExitFailed;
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
    // A reader that ended (a `| tee` stopped, a closed terminal) must not end the recording: the
    // output is dropped instead.
    std::signal(SIGPIPE, SIG_IGN);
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
