// morvane-board: the simulated acquisition board on a new pty, for trying the program and tests.
#include <QCommandLineParser>
#include <QCoreApplication>

#include <QTimer>

#include <csignal>
#include <cstdio>
#include <optional>

#include "serial/board_simulator.h"
#include "serial/signal_events.h"

namespace {

using morvane::BoardOptions;

// "CH=N", channel 0..6 and a count that fits the reply's three bytes.
bool ParseFixedCount(const QString& text, BoardOptions& options) {
    // "2=0x10" splits into two parts and gives channel 2 the count 16. "2" and "2=1=0" do not give
    // exactly two parts and are refused.
    const QStringList parts = text.split('=');
    if (parts.size() != 2)
        return false;
    bool channelOk = false;
    bool countOk = false;
    const int channel = parts[0].toInt(&channelOk);
    // Base 0 lets the prefix choose the base: 255 and 0xFF are the same count, while a leading
    // zero means octal, so 010 is 8.
    const uint count = parts[1].toUInt(&countOk, 0);
    // The channel is checked before it is used as an index below. The largest count accepted is
    // 0xFFFFFF, or 16777215.
    if (!channelOk || !countOk || channel < 0 || channel > 6 || count > 0xFFFFFF)
        return false;
    // When a channel is given twice, the later count replaces the earlier one.
    options.fixedCounts[static_cast<std::size_t>(channel)] = count;
    return true;
}

// An absent option succeeds and leaves the default in value. On failure value may already be
// overwritten, so callers must drop it. Any whole number from 0 up passes, which is why --stray, a
// number of replies, is read here too.
bool ParseMilliseconds(const QCommandLineParser& parser, const QString& name, int& value) {
    if (!parser.isSet(name))
        return true;
    bool ok = false;
    value = parser.value(name).toInt(&ok);
    return ok && value >= 0;
}

std::optional<BoardOptions> ParseOptions(QCommandLineParser& parser, QString& error) {
    parser.setApplicationDescription(
        "Serves the board's side of the Morvane protocol on a new pseudo-terminal and prints "
        "its path. Each request byte 0..6 is answered with a three-byte count.");
    parser.addHelpOption();
    parser.addOptions({
        {"count", "Answer channel CH with the fixed count N (repeatable).", "CH=N"},
        {"silent", "Read requests but never answer."},
        {"mute", "Never answer channel CH, as a broken input would (repeatable).", "CH"},
        {"split", "Send each reply in two parts: one byte, then two."},
        {"split-gap", "Milliseconds between the two parts (default 30).", "ms"},
        {"late", "Answer this many milliseconds late.", "ms"},
        {"stray", "After every N-th reply, send one stray byte 0xA5.", "N"},
        {"hangup-after", "Hang up this many milliseconds after starting, then exit.", "ms"},
        {"boot",
         "Answer nothing for this many milliseconds after starting and after each plug-back, "
         "as a board still booting.",
         "ms"},
        {"link",
         "Keep a symbolic link PATH pointing at the board's pty and print PATH: the "
         "board keeps one path when it is unplugged and plugged back.",
         "PATH"},
        {"unplug-after", "Unplug this many milliseconds after starting (see --unplug-for).", "ms"},
        {"unplug-for", "Plug back this many milliseconds after being unplugged (default 5000).",
         "ms"},
    });
    parser.addPositionalArgument(
        "",
        "SIGUSR1 unplugs the board (the pty goes, and the link with it), or plugs it back "
        "when it is unplugged.",
        "");
    // Refused options end the board with status 2 before anything is opened, as
    // morvane-record does; only --help ends it at once, with 0.
    if (!parser.parse(QCoreApplication::arguments())) {
        // The caller appends " (see --help)" to this text, so a final full stop is cut off.
        error = parser.errorText();
        if (error.endsWith('.'))
            error.chop(1);
        return std::nullopt;
    }
    // showHelp exits the process and does not return. parse(), unlike process(), does not act on
    // --help by itself, hence this explicit test.
    if (parser.isSet("help"))
        parser.showHelp(0);
    if (!parser.positionalArguments().isEmpty()) {
        error = QStringLiteral("argument inattendu « %1 »")
                    .arg(parser.positionalArguments().constFirst());
        return std::nullopt;
    }
    // Set once for all the value checks that follow, including the two unplug options that main
    // reads after this function has returned. It means something only when one of them fails.
    error = "invalid option value";
    BoardOptions options;
    options.silent = parser.isSet("silent");
    for (const QString& muted : parser.values("mute")) {
        bool ok = false;
        const int channel = muted.toInt(&ok);
        // Checked before indexing, as for --count: "7", "-1" and "x" all refuse the whole command
        // line.
        if (!ok || channel < 0 || channel > 6)
            return std::nullopt;
        options.muted[static_cast<std::size_t>(channel)] = true;
    }
    options.splitReplies = parser.isSet("split");
    options.linkPath = parser.value("link").toStdString();
    for (const QString& fixed : parser.values("count")) {
        if (!ParseFixedCount(fixed, options))
            return std::nullopt;
    }
    if (!ParseMilliseconds(parser, "split-gap", options.splitGapMs) ||
        !ParseMilliseconds(parser, "late", options.replyDelayMs) ||
        !ParseMilliseconds(parser, "stray", options.strayEvery) ||
        !ParseMilliseconds(parser, "hangup-after", options.hangUpAfterMs) ||
        !ParseMilliseconds(parser, "boot", options.bootMs)) {
        return std::nullopt;
    }
    return options;
}

// A negative afterMs means no unplugging is planned. The option cannot produce it, since negative
// values are refused, so -1 only ever comes from this default. forMs is used only when afterMs is
// 0 or more.
struct UnplugPlan {
    int afterMs = -1;
    int forMs = 5000;
};

// A toggle that goes by the board's state at the moment of the call, shared by SIGUSR1 and the
// timers. If plugging back fails, the reason is printed and the program carries on, so a later
// SIGUSR1 can try again.
void UnplugOrPlugBack(morvane::BoardSimulator& board) {
    if (!board.Running()) {
        if (const auto failure = board.PlugBack())
            std::fprintf(stderr, "morvane-board: %s\n", failure->c_str());
        else
            std::fprintf(stderr, "morvane-board: plugged back\n");
        return;
    }
    board.Unplug();
    std::fprintf(stderr, "morvane-board: unplugged\n");
}

}  // namespace

int main(int argc, char* argv[]) {
    // Must exist before ParseOptions, which takes its arguments from the application object.
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName("morvane-board");
    QCommandLineParser parser;
    QString error;
    const auto options = ParseOptions(parser, error);
    UnplugPlan unplug;
    // The order matters: when ParseOptions has failed, the short circuit skips the unplug options
    // and keeps its error text.
    if (!options || !ParseMilliseconds(parser, "unplug-after", unplug.afterMs) ||
        !ParseMilliseconds(parser, "unplug-for", unplug.forMs)) {
        std::fprintf(stderr, "morvane-board: %s (see --help)\n", error.toLocal8Bit().constData());
        return 2;
    }
    morvane::BoardSimulator board(*options);
    // Status 1 tells a board that could not start from refused options, which end with 2.
    if (const auto failure = board.Start()) {
        std::fprintf(stderr, "morvane-board: %s\n", failure->c_str());
        return 1;
    }
    // Quitting through the event loop lets main return and the board's destructor run.
    QObject::connect(&board, &morvane::BoardSimulator::HungUp, &app, &QCoreApplication::quit);
    // Ended by a signal, the board still removes its link on the way out.
    morvane::HandleSignalsInEventLoop({SIGUSR1, SIGTERM, SIGINT}, &board, [&board](int signal) {
        if (signal == SIGUSR1)
            UnplugOrPlugBack(board);
        else
            QCoreApplication::quit();
    });
    // Zero is a valid delay and unplugs as soon as the loop runs.
    if (unplug.afterMs >= 0) {
        // The second timer starts only once the first has fired, so its delay counts from the
        // unplugging: with 1000 and 200, the board goes at about 1000 ms and is back at about 1200
        // ms. Having the board as context cancels either timer if the board is destroyed first.
        QTimer::singleShot(unplug.afterMs, &board, [&board, unplug] {
            UnplugOrPlugBack(board);
            QTimer::singleShot(unplug.forMs, &board, [&board] { UnplugOrPlugBack(board); });
        });
    }
    // Printed only after a successful start, so whoever reads the path can open it at once. This
    // program's own notes go to stderr, apart from the path.
    std::printf("%s\n", board.Path().toLocal8Bit().constData());
    // Into a pipe, stdout is fully buffered; without the flush a waiting script would not see the
    // path until the program ended.
    std::fflush(stdout);
    return app.exec();
}
