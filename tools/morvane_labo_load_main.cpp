// morvane-labo-load: N simulated benches publishing as morvane-record does (retained state,
// last will, one tick message per period), to load a lab view and its broker without N boards.
// A bounded tool: a broker on this machine only, for a stated number of seconds.
#include <mosquitto.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "acquisition/tick_report.h"
#include "common/number_text.h"
#include "mqtt/measurement_message.h"

namespace {

using namespace morvane;
using Clock = std::chrono::steady_clock;

constexpr double LongestRun = 3600;  // seconds

struct LoadOptions {
    int port = 1883;
    std::string topic = "labo";
    int benches = 20;
    double period = 1.0;      // seconds between two ticks of one bench
    double duration = 10;     // seconds
    bool stopCleanly = true;  // "arrêté" at the end; else the connections drop (the will)
    int firstBench = 0;
    int backfill = 0;   // seconds of past ticks each bench sends first, as fast as it can
    int qos = 1;        // of the ticks; the recorder sends them at QoS 1
    int processes = 1;  // the benches shared among this many processes
};

const char* const Usage =
    "Usage : morvane-labo-load [--port PORT] [--topic PREFIXE] [--benches N] [--period S]\n"
    "                          [--duration S] [--first K] [--backfill S] [--end arret|coupure]\n"
    "                          [--qos 0|1] [--processes K]\n"
    "Publie comme morvane-record pour N bancs simulés sur le courtier de 127.0.0.1:PORT :\n"
    "PREFIXE/bancNNN/etat (retenu, dernière volonté « hors ligne ») et PREFIXE/bancNNN/mesures\n"
    "toutes les S secondes (S peut être inférieur à 1 : chaque message porte alors la seconde\n"
    "suivante du banc, comme une file vidée après une coupure). --backfill S envoie d'abord\n"
    "les S dernières secondes de chaque banc, au plus vite. Durée bornée à 3600 s.\n"
    "--qos : qualité de service des mesures (1 par défaut, comme morvane-record).\n"
    "--processes K : les bancs partagés entre K processus, pour les débits élevés.\n";

std::optional<LoadOptions> Parse(int argc, char* argv[]) {
    LoadOptions o;
    for (int i = 1; i < argc; ++i) {
        const std::string name = argv[i];
        if (name == "--help" || i + 1 >= argc)
            return std::nullopt;
        const std::string value = argv[++i];
        const auto number = ParseNumber(value, ".");
        if (name == "--topic")
            o.topic = value;
        else if (name == "--end" && (value == "arret" || value == "coupure"))
            o.stopCleanly = value == "arret";
        else if (!number)
            return std::nullopt;
        else if (name == "--port")
            o.port = static_cast<int>(*number);
        else if (name == "--benches")
            o.benches = static_cast<int>(*number);
        else if (name == "--first")
            o.firstBench = static_cast<int>(*number);
        else if (name == "--backfill")
            o.backfill = static_cast<int>(*number);
        else if (name == "--qos")
            o.qos = static_cast<int>(*number);
        else if (name == "--processes")
            o.processes = static_cast<int>(*number);
        else if (name == "--period")
            o.period = *number;
        else if (name == "--duration")
            o.duration = *number;
        else
            return std::nullopt;
    }
    if (o.benches < 1 || o.benches > 10000 || o.backfill < 0 || o.backfill > 3600 ||
        o.period < 1e-4 || o.duration <= 0 || o.duration > LongestRun || o.port < 1 ||
        o.port > 65535 || o.topic.empty() || (o.qos != 0 && o.qos != 1) || o.processes < 1 ||
        o.processes > 16 || o.processes > o.benches)
        return std::nullopt;
    return o;
}

std::string BenchName(const LoadOptions& o, int bench) {
    char name[32];
    std::snprintf(name, sizeof name, "banc%03d", o.firstBench + bench);
    return name;
}

// Seven slow signals, a different phase for each bench; channel 6 holds its value one tick in
// five, as a channel that did not answer.
TickReport SimulatedTick(int bench, std::int64_t tick, std::chrono::system_clock::time_point t) {
    TickReport report;
    report.Time = t;
    for (int c = 0; c < ChannelCount; ++c) {
        const double phase = 0.37 * bench + 0.9 * c;  // bench: its number, unique in the lab
        report.Volts[static_cast<std::size_t>(c)] =
            2.5 + 2.0 * std::sin(phase + static_cast<double>(tick) * (0.01 + 0.003 * c));
        report.Measured[static_cast<std::size_t>(c)] = c != 6 || tick % 5 != 0;
    }
    return report;
}

struct Bench {
    std::unique_ptr<mosquitto, void (*)(mosquitto*)> client{nullptr, mosquitto_destroy};
    std::string prefix;
};

bool Connect(const LoadOptions& o, int index, Bench& bench) {
    bench.prefix = o.topic + "/" + BenchName(o, index);
    const std::string id =
        "morvane-labo-load-" + std::to_string(::getpid()) + "-" + std::to_string(index);
    bench.client.reset(mosquitto_new(id.c_str(), true, nullptr));
    if (!bench.client)
        return false;
    mosquitto* m = bench.client.get();
    const std::string state = bench.prefix + StateTopic;
    mosquitto_will_set(m, state.c_str(), static_cast<int>(std::strlen(StateOffline)), StateOffline,
                       1, true);
    mosquitto_int_option(m, MOSQ_OPT_SEND_MAXIMUM, 1000);
    if (mosquitto_connect(m, "127.0.0.1", o.port, 60) != MOSQ_ERR_SUCCESS)
        return false;
    mosquitto_publish(m, nullptr, state.c_str(), static_cast<int>(std::strlen(StateOnline)),
                      StateOnline, 1, true);
    return true;
}

// Lets every client read and write what it can, waiting at most `waitMs`.
void Service(std::vector<Bench>& benches, int waitMs) {
    std::vector<pollfd> fds(benches.size());
    for (std::size_t k = 0; k < benches.size(); ++k) {
        mosquitto* m = benches[k].client.get();
        fds[k] = {mosquitto_socket(m),
                  static_cast<short>(POLLIN | (mosquitto_want_write(m) ? POLLOUT : 0)), 0};
    }
    ::poll(fds.data(), fds.size(), waitMs);
    for (std::size_t k = 0; k < benches.size(); ++k) {
        mosquitto* m = benches[k].client.get();
        if (fds[k].revents & POLLIN)
            mosquitto_loop_read(m, 1);
        if (fds[k].revents & POLLOUT)
            mosquitto_loop_write(m, 1);
    }
}

// Sends then go out in batches: one wake-up (and one look at every socket) for many messages.
constexpr auto BatchWait = std::chrono::milliseconds(2);
constexpr auto LongestWait = std::chrono::milliseconds(100);

std::int64_t EpochMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

void PublishTick(const LoadOptions& o, Bench& bench, int b, std::int64_t tick,
                 std::chrono::system_clock::time_point time) {
    const std::string json = MeasurementJson(SimulatedTick(o.firstBench + b, tick, time));
    const std::string topic = bench.prefix + MeasurementsTopic;
    mosquitto_publish(bench.client.get(), nullptr, topic.c_str(), static_cast<int>(json.size()),
                      json.data(), o.qos, false);
}

// Until every client has handed what it holds to the system, for at most `limit`. True when
// some had to wait for it.
bool Flush(std::vector<Bench>& benches, Clock::duration limit) {
    const auto until = Clock::now() + limit;
    const auto pending = [&] {
        return std::any_of(benches.begin(), benches.end(),
                           [](Bench& b) { return mosquitto_want_write(b.client.get()); });
    };
    const bool waited = pending();
    while (pending() && Clock::now() < until)
        Service(benches, 10);
    return waited;
}

// The past hour first, as a recorder empties its queue when the broker comes back.
std::uint64_t Backfill(const LoadOptions& o, std::vector<Bench>& benches) {
    const auto start = std::chrono::system_clock::now() - std::chrono::seconds(o.backfill);
    for (int tick = 0; tick < o.backfill; ++tick) {
        for (int b = 0; b < o.benches; ++b)
            PublishTick(o, benches[static_cast<std::size_t>(b)], b, tick - o.backfill,
                        start + std::chrono::seconds(tick));
        Service(benches, 0);
    }
    return static_cast<std::uint64_t>(o.backfill) * static_cast<std::uint64_t>(o.benches);
}

// What one process sent, and when the last of its ticks left for the broker.
struct Sent {
    std::uint64_t messages = 0;
    long long lastEpochMs = 0;
};

// Sends are spread evenly: send i is bench i % N's tick i / N, due at i * period / N. Notes when
// the last of them was handed to the system.
void SendLive(const LoadOptions& o, std::vector<Bench>& benches, Sent& total) {
    const auto start = Clock::now();
    const auto wallStart = std::chrono::system_clock::now();
    const Clock::time_point end = start + std::chrono::duration_cast<Clock::duration>(
                                              std::chrono::duration<double>(o.duration));
    const double spacing = o.period / o.benches;
    const auto tickStep = std::chrono::seconds(std::max<long>(1, std::lround(o.period)));
    // A recorder ticks once a second at most: below that, each bench's ticks are seconds apart
    // all the same, run faster than the clock, and end now, as a queue emptied after an outage.
    // Begun now, they would soon be dated ahead of the receiver's clock and refused.
    const auto ticksPerBench = static_cast<std::int64_t>(std::ceil(o.duration / o.period));
    const auto tickStart = o.period < 1 ? wallStart - ticksPerBench * tickStep : wallStart;
    const auto benchCount = static_cast<std::uint64_t>(o.benches);
    std::uint64_t sent = 0;
    auto lastMisc = start;
    for (auto now = start; now < end; now = Clock::now()) {
        const double elapsed = std::chrono::duration<double>(now - start).count();
        const auto due = static_cast<std::uint64_t>(elapsed / spacing) + 1;
        const bool sending = sent < due;
        for (; sent < due; ++sent) {
            const auto b = static_cast<int>(sent % benchCount);
            const auto tick = static_cast<std::int64_t>(sent / benchCount);
            PublishTick(o, benches[static_cast<std::size_t>(b)], b, tick,
                        tickStart + tick * tickStep);
        }
        Service(benches, 0);
        if (sending)
            total.lastEpochMs = EpochMs();
        if (now - lastMisc > std::chrono::seconds(1)) {
            for (Bench& bench : benches)
                mosquitto_loop_misc(bench.client.get());
            lastMisc = now;
        }
        const auto next = start + std::chrono::duration_cast<Clock::duration>(
                                      std::chrono::duration<double>(sent * spacing));
        const Clock::time_point wake = std::max(next, now + BatchWait);
        std::this_thread::sleep_until(std::min({wake, now + LongestWait, end}));
    }
    total.messages += sent;
}

// Connects the benches, sends, and ends them cleanly ("arrêté") or not (their wills).
std::optional<Sent> RunBenches(const LoadOptions& o) {
    mosquitto_lib_init();
    std::vector<Bench> benches(static_cast<std::size_t>(o.benches));
    for (int b = 0; b < o.benches; ++b) {
        if (!Connect(o, b, benches[static_cast<std::size_t>(b)])) {
            std::fprintf(stderr, "morvane-labo-load : courtier 127.0.0.1:%d injoignable\n", o.port);
            return std::nullopt;
        }
    }
    Sent sent;
    sent.messages = Backfill(o, benches);
    SendLive(o, benches, sent);
    if (Flush(benches, std::chrono::seconds(2)))
        sent.lastEpochMs = EpochMs();
    if (o.stopCleanly) {
        for (Bench& bench : benches) {
            const std::string state = bench.prefix + StateTopic;
            mosquitto_publish(bench.client.get(), nullptr, state.c_str(),
                              static_cast<int>(std::strlen(StateStopped)), StateStopped, 1, true);
        }
    }
    // The last messages reach the broker before the end, cleanly or not.
    const auto flushEnd = Clock::now() + std::chrono::seconds(2);
    while (Clock::now() < flushEnd)
        Service(benches, 20);
    if (o.stopCleanly) {
        for (Bench& bench : benches)
            mosquitto_disconnect(bench.client.get());
        Service(benches, 50);
    }
    return sent;
}

void Report(const LoadOptions& o, const Sent& sent, double seconds) {
    std::printf("%llu messages en %.1f s pour %d bancs, dernier à epoch_ms=%lld\n",
                static_cast<unsigned long long>(sent.messages), seconds, o.benches,
                sent.lastEpochMs);
    std::fflush(stdout);
}

// Each child takes its share of the benches and writes what it sent on `out`; it ends with its
// parent, so that nothing outlives the tool.
std::optional<Sent> RunShared(const LoadOptions& o) {
    int fds[2];
    if (::pipe(fds) != 0)
        return std::nullopt;
    std::vector<pid_t> children;
    for (int k = 0; k < o.processes; ++k) {
        LoadOptions share = o;
        share.firstBench = o.firstBench + o.benches * k / o.processes;
        share.benches = o.benches * (k + 1) / o.processes - o.benches * k / o.processes;
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(fds[0]);
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            const auto sent = RunBenches(share);
            if (sent && ::write(fds[1], &*sent, sizeof *sent) != sizeof *sent)
                ::_exit(1);
            ::_exit(sent ? 0 : 1);  // without a word to the broker when the end is "coupure"
        }
        if (child > 0)
            children.push_back(child);
    }
    ::close(fds[1]);
    Sent total;
    Sent part;
    int reports = 0;
    while (::read(fds[0], &part, sizeof part) == sizeof part) {
        total.messages += part.messages;
        total.lastEpochMs = std::max(total.lastEpochMs, part.lastEpochMs);
        ++reports;
    }
    ::close(fds[0]);
    for (const pid_t child : children)
        ::waitpid(child, nullptr, 0);
    if (reports != o.processes)
        return std::nullopt;
    return total;
}

}  // namespace

int main(int argc, char* argv[]) {
    const auto options = Parse(argc, argv);
    if (!options) {
        std::fputs(Usage, stderr);
        return 2;
    }
    const LoadOptions& o = *options;
    const auto start = Clock::now();
    const auto sent = o.processes > 1 ? RunShared(o) : RunBenches(o);
    if (!sent)
        return 1;
    Report(o, *sent, std::chrono::duration<double>(Clock::now() - start).count());
    if (!o.stopCleanly)
        ::_exit(0);  // the connections drop without a word: the broker sends each will
    mosquitto_lib_cleanup();
    return 0;
}
