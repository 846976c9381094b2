// morvane-archive: keeps every bench's ticks from the broker in the site's PostgreSQL database,
// or imports a bench's data file into it.
#include <sys/signalfd.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "archive/archive_log.h"
#include "archive/archive_options.h"
#include "archive/archive_service.h"
#include "archive/file_import.h"
#include "common/number_text.h"
#include "common/unique_fd.h"
#include "qtcore_shared/clock_watch.h"

namespace {

using namespace morvane;
using namespace morvane::archive;

// Status 0 also covers --help and a completed import. Status 1 means the import or the service's
// start failed, and status 2 means options or broker files were refused before either began.
constexpr int ExitStopped = 0;
constexpr int ExitFailed = 1;
constexpr int ExitBadOptions = 2;

// Runs in the foreground with no event loop and no stop-signal handling, so SIGINT or SIGTERM
// keeps its default effect and ends the process during an import.
int Import(const ArchiveOptions& options, ArchiveLog& log) {
    site_db::SiteDatabase db;
    if (auto problem = db.Open(options.database)) {
        log.Event(*problem);
        return ExitFailed;
    }
    // Progress and log share stderr. The carriage return rewrites one line in place, which suits a
    // terminal but would pile up in a redirected log.
    const bool terminal = ::isatty(STDERR_FILENO) == 1;
    auto progress = [&](double done, const ImportOutcome& so_far) {
        if (terminal)
            std::fprintf(stderr, "\rimport : %3d %% (%s lignes lues, %s ajoutées)",
                         static_cast<int>(done * 100), FrenchCount(so_far.lines).c_str(),
                         FrenchCount(so_far.added).c_str());
    };
    const ImportOutcome outcome =
        ImportFile(options.importFile, options.bench, db, progress, options.importZone);
    // Ends the progress line, so that the next log event does not start in the middle of it.
    if (terminal)
        std::fputc('\n', stderr);
    // The outcome carries its failure as text, and an empty error means success. A done value of
    // 0.42 in the progress callback shows as 42 %.
    if (!outcome.error.empty()) {
        log.Event("import de « " + options.importFile + " » : " + outcome.error);
        return ExitFailed;
    }
    const std::string summary = ImportSummary(options.importFile, options.bench, outcome);
    log.Event(summary);
    return ExitStopped;
}

// SIGTERM, SIGINT and SIGHUP read from a signalfd in the event loop: the stop runs there, not in
// a signal handler.
void OnStopSignals(QObject* context, UniqueFd& fd, const std::function<void()>& stop) {
    sigset_t set;
    // The set is used twice: blocking keeps the signals' default action from ending the process,
    // and the signalfd then receives them while they stay pending.
    sigemptyset(&set);
    for (int number : {SIGTERM, SIGINT, SIGHUP})
        sigaddset(&set, number);
    ::sigprocmask(SIG_BLOCK, &set, nullptr);
    // Passing -1 asks for a new descriptor. It must be non-blocking, or the read loop below would
    // hang the event loop once the last pending signal was taken.
    fd.Reset(::signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK));
    auto* notifier = new QSocketNotifier(fd.Get(), QSocketNotifier::Read, context);
    // The lambda holds the caller's UniqueFd by reference, so that object must stay alive as long
    // as the event loop can run this notifier.
    QObject::connect(notifier, &QSocketNotifier::activated, context, [&fd, stop] {
        // One record is read for each pending signal, so SIGTERM and SIGINT arriving together call
        // stop twice.
        signalfd_siginfo info{};
        while (::read(fd.Get(), &info, sizeof info) == static_cast<ssize_t>(sizeof info))
            stop();
    });
}

int Run(int argc, char* argv[], ArchiveOptions options, const std::string& password,
        ArchiveLog& log) {
    QCoreApplication app(argc, argv);
    ArchiveService service(std::move(options), password, log);
    bool stopping = false;
    QObject::connect(&service, &ArchiveService::Stopped, &app, &QCoreApplication::quit);
    // Blocked before any thread starts, so that every thread leaves them to the signalfd.
    UniqueFd stopSignals;
    OnStopSignals(&app, stopSignals, [&] {
        // Repeated signals get here too; only the first is logged and passed to the service.
        if (!stopping) {
            log.Event("arrêt demandé");
            service.Stop();
        }
        stopping = true;
    });
    // A step of this machine's clock is told, so that its log's times can be read across it.
    ClockWatch clock;
    QObject::connect(&clock, &ClockWatch::Stepped, &app,
                     [&log](qint64, const QString& text) { log.Event(text.toStdString()); });
    clock.CheckEvery(std::chrono::seconds(1));
    service.SetStopSignal(stopSignals.Get());
    if (!service.Start())
        return ExitFailed;
    // A stop request does not leave the loop by itself: the loop runs on until the service emits
    // Stopped, which is connected to quit above.
    QCoreApplication::exec();
    log.Event("archive arrêtée : " + service.Tally());
    return ExitStopped;
}

}  // namespace

int main(int argc, char* argv[]) {
    // Writing to a connection the other end has closed then fails with EPIPE instead of killing
    // the process.
    std::signal(SIGPIPE, SIG_IGN);
    const LoadedArchiveOptions loaded =
        LoadArchiveOptions(std::vector<std::string>(argv + 1, argv + argc));
    if (!loaded.options) {
        std::fprintf(stderr, "morvane-archive : %s\nVoir morvane-archive --help.\n",
                     loaded.error.c_str());
        return ExitBadOptions;
    }
    // A copy, because the loaded options are const and the journal folder may still be filled in
    // below.
    ArchiveOptions options = *loaded.options;
    if (options.help) {
        const std::string_view help = ArchiveHelpText();
        std::fwrite(help.data(), 1, help.size(), stdout);
        return ExitStopped;
    }
    ArchiveLog log(stderr);
    // An import returns before the journal folder and the broker files are looked at, so it needs
    // neither.
    if (!options.importFile.empty())
        return Import(options, log);
    if (options.journal.empty())
        options.journal = DefaultJournalFolder(std::getenv("STATE_DIRECTORY"),
                                               std::getenv("XDG_STATE_HOME"), std::getenv("HOME"));
    const BrokerFiles files = LoadBrokerFiles(options.broker);
    if (!files.error.empty()) {
        std::fprintf(stderr, "morvane-archive : %s\n", files.error.c_str());
        return ExitBadOptions;
    }
    // A warning is only logged; the archive still starts.
    if (const auto warning = PasswordFileWarning(options.broker))
        log.Event(*warning);
    return Run(argc, argv, options, files.password, log);
}
