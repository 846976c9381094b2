// The MQTT client when the network misbehaves: a name lookup that stalls, a first address that
// accepts and then resets, a broker that drops the client right after accepting it, reasons
// of an outage that change. A real broker throughout; only the names are answered by the test,
// in place of the resolver, since a test cannot edit the machine's name tables.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "mqtt/client_test_support.h"
#include "mqtt/mqtt_client.h"
#include "support/mosquitto_broker.h"

namespace {

using namespace std::chrono_literals;

// A name whose lookup takes this long, as behind a dead first nameserver.
constexpr char SlowName[] = "courtier-lent.test";
constexpr auto SlowLookupTime = 3s;
// A name whose lookup lasts until the test lets it end (a minute at most).
constexpr char HeldName[] = "courtier-retenu.test";
constexpr auto LongestHold = 60s;
// A name of 127.0.0.1 whose lookups are counted: one per attempt to connect.
constexpr char CountedName[] = "courtier-compte.test";
// A name with two addresses, IPv6 loopback first, as many dual-stack names.
constexpr char DualName[] = "courtier-double.test";

std::atomic<int> slowLookups{0};
std::atomic<bool> slowLookupOnMainThread{false};
std::atomic<int> countedLookups{0};
pthread_t mainThread = pthread_self();

// The lookups of HeldName: begun, ended, and the test's word to end them.
struct HeldLookups {
    std::mutex mutex;
    std::condition_variable released;
    bool ended = false;
    std::atomic<int> begun{0};
    std::atomic<int> done{0};

    void Hold() {
        ++begun;
        std::unique_lock lock(mutex);
        released.wait_for(lock, LongestHold, [this] { return ended; });
        ++done;
    }
    void Release() {
        {
            std::lock_guard lock(mutex);
            ended = true;
        }
        released.notify_all();
    }
};
HeldLookups heldLookups;

using LookupFunction = int (*)(const char*, const char*, const addrinfo*, addrinfo**);

int RealLookup(const char* name, const char* service, const addrinfo* hints, addrinfo** result) {
    static const auto real = reinterpret_cast<LookupFunction>(dlsym(RTLD_NEXT, "getaddrinfo"));
    return real(name, service, hints, result);
}

int NumericLookup(const char* address, const char* service, const addrinfo* hints,
                  addrinfo** result) {
    addrinfo numeric{};
    if (hints != nullptr)
        numeric = *hints;
    numeric.ai_flags = (numeric.ai_flags & ~AI_ADDRCONFIG) | AI_NUMERICHOST;
    numeric.ai_family = AF_UNSPEC;
    return RealLookup(address, service, &numeric, result);
}

}  // namespace

// Every lookup of the process comes here first; the test's two names are answered here.
extern "C" int getaddrinfo(const char* name, const char* service, const addrinfo* hints,
                           addrinfo** result) {
    if (name != nullptr && std::strcmp(name, SlowName) == 0) {
        if (pthread_equal(pthread_self(), mainThread))
            slowLookupOnMainThread = true;
        std::this_thread::sleep_for(SlowLookupTime);
        ++slowLookups;
        return NumericLookup("127.0.0.1", service, hints, result);
    }
    if (name != nullptr && std::strcmp(name, HeldName) == 0) {
        heldLookups.Hold();
        return NumericLookup("127.0.0.1", service, hints, result);
    }
    if (name != nullptr && std::strcmp(name, CountedName) == 0) {
        ++countedLookups;
        return NumericLookup("127.0.0.1", service, hints, result);
    }
    if (name != nullptr && std::strcmp(name, DualName) == 0) {
        addrinfo* first = nullptr;
        if (const int rc = NumericLookup("::1", service, hints, &first); rc != 0)
            return rc;
        addrinfo* last = first;
        while (last->ai_next != nullptr)
            last = last->ai_next;
        if (const int rc = NumericLookup("127.0.0.1", service, hints, &last->ai_next); rc != 0) {
            freeaddrinfo(first);
            return rc;
        }
        *result = first;
        return 0;
    }
    return RealLookup(name, service, hints, result);
}

namespace morvane {
namespace {

using testing::CollectedLog;
using testing::EnsureCoreApplication;
using testing::MosquittoBroker;
using testing::RunUntil;

MqttSettings SettingsFor(const std::string& host, int port) {
    MqttSettings settings;
    settings.Host = host;
    settings.Port = port;
    settings.TopicPrefix = "labo/banc1";
    return settings;
}

// The longest pause between two firings of a 50 ms timer of the owner while `until` is false.
std::chrono::milliseconds LongestTimerGap(const std::function<bool()>& until, int timeoutMs) {
    QTimer timer;
    timer.setInterval(50);
    QElapsedTimer clock;
    qint64 last = 0;
    qint64 longest = 0;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        longest = std::max(longest, now - last);
        last = now;
    });
    clock.start();
    timer.start();
    RunUntil(until, {}, timeoutMs);
    return std::chrono::milliseconds(longest);
}

struct StallCase {
    const char* name;
    bool tls;
};

class SlowLookup : public ::testing::TestWithParam<StallCase> {};

// With TLS the library itself looks the name up when it connects: that too must stay off the
// owner's thread.
TEST_P(SlowLookup, HoldsNoTimerOfTheOwner) {
    EnsureCoreApplication();
    MosquittoBroker broker(MosquittoBroker::Options{{}, GetParam().tls});
    ASSERT_TRUE(broker.Start());
    MqttSettings settings = SettingsFor(SlowName, broker.Port());
    if (GetParam().tls)
        settings.CaFile = broker.CaFile();
    CollectedLog log;
    MqttClient client(settings, log);
    client.SetStateOnConnect("labo/banc1/etat", "en ligne");
    const int lookupsBefore = slowLookups;
    ASSERT_TRUE(client.Start());
    client.Publish("labo/banc1/mesures", "{}", 1, false);  // never waits either
    const auto gap = LongestTimerGap([&] { return slowLookups > lookupsBefore; }, 30000);
    EXPECT_GT(slowLookups, lookupsBefore) << "the name was looked up";
    EXPECT_FALSE(slowLookupOnMainThread);
    // A lookup on the owner's thread would hold its timer the whole lookup; a loaded machine
    // delays a timer by far less.
    EXPECT_LT(gap, SlowLookupTime - 500ms) << "the owner's timer was held by the lookup";
}

INSTANTIATE_TEST_SUITE_P(Connections, SlowLookup,
                         ::testing::Values(StallCase{"plain", false}, StallCase{"tls", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// The owner asks to stop while the network thread is still caught in the lookup: the stop ends
// all the same, soon after its grace, and the program can go. The lookup lasts until the stop
// has ended.
TEST(SlowLookupAtStop, StopEndsWithoutWaitingForTheLookup) {
    EnsureCoreApplication();
    CollectedLog log;
    {
        MqttClient client(SettingsFor(HeldName, 1883), log);
        QSignalSpy stopped(&client, &MqttClient::Stopped);
        ASSERT_TRUE(client.Start());
        ASSERT_TRUE(RunUntil([] { return heldLookups.begun > 0; }, {}, 30000));
        client.Stop(200ms);
        EXPECT_TRUE(RunUntil([&] { return stopped.count() == 1; }, {}, 30000));
        EXPECT_EQ(heldLookups.done, 0) << "the stop came before the lookup's end";
        heldLookups.Release();
    }
    EXPECT_EQ(log.Count("arrêt sans réponse"), 1);
}

// A listener on [::1]:port that reads the client's CONNECT and resets the connection.
class ResettingListener {
  public:
    explicit ResettingListener(int port) {
        fd_ = ::socket(AF_INET6, SOCK_STREAM, 0);
        const int yes = 1;
        ::setsockopt(fd_, IPPROTO_IPV6, IPV6_V6ONLY, &yes, sizeof yes);
        sockaddr_in6 address{};
        address.sin6_family = AF_INET6;
        address.sin6_port = htons(static_cast<uint16_t>(port));
        address.sin6_addr = in6addr_loopback;
        ready_ = fd_ >= 0 &&
                 ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                 ::listen(fd_, 4) == 0;
        if (ready_)
            thread_ = std::thread([this] { Serve(); });
    }
    ~ResettingListener() {
        ::shutdown(fd_, SHUT_RDWR);
        if (thread_.joinable())
            thread_.join();
        ::close(fd_);
    }
    bool Ready() const { return ready_; }
    int Resets() const { return resets_; }

  private:
    void Serve() {
        for (;;) {
            const int client = ::accept(fd_, nullptr, nullptr);
            if (client < 0)
                return;
            char connect[256];
            if (::read(client, connect, sizeof connect) > 0)
                ++resets_;
            const linger reset{1, 0};
            ::setsockopt(client, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
            ::close(client);
        }
    }

    int fd_ = -1;
    bool ready_ = false;
    std::atomic<int> resets_{0};
    std::thread thread_;
};

TEST(FirstAddress, ResetAfterConnectGoesOnToTheNextAddress) {
    EnsureCoreApplication();
    MosquittoBroker broker;
    ASSERT_TRUE(broker.Start());
    ResettingListener listener(broker.Port());
    if (!listener.Ready())
        GTEST_SKIP() << "no IPv6 loopback on this machine";
    CollectedLog log;
    MqttClient client(SettingsFor(DualName, broker.Port()), log);
    ASSERT_TRUE(client.Start());
    EXPECT_TRUE(RunUntil([&] { return client.Connected(); }, {}, 30000))
        << "the second address, the broker, was never tried";
    EXPECT_GE(listener.Resets(), 1) << "the first address was tried first";
}

// A broker that accepts the client and drops it at once (here: the client's retained state,
// which it refuses) must not be retried every second, nor fill the log.
TEST(AcceptedThenDropped, IsRetriedWithAGrowingPauseAndLoggedOnce) {
    EnsureCoreApplication();
    MosquittoBroker broker(MosquittoBroker::Options{{}, false, {"retain_available false"}});
    ASSERT_TRUE(broker.Start());
    CollectedLog log;
    MqttClient client(SettingsFor("127.0.0.1", broker.Port()), log);
    client.SetStateOnConnect("labo/banc1/etat", "en ligne");
    QSignalSpy changes(&client, &MqttClient::ConnectionChanged);
    const auto connections = [&] {
        int count = 0;
        for (const auto& change : changes)
            count += change.at(0).toBool();
        return count;
    };
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(client.Start());
    ASSERT_TRUE(RunUntil([&] { return connections() >= 4; }, {}, 60000));
    // Pauses of 1, 2, 4 s: the fourth connection 7 s after the first, not 3 s as with one a
    // second. A load only delays it; the retry timer may fire 5 % early.
    EXPECT_GE(clock.elapsed(), 6500) << "not retried every second";
    EXPECT_LE(log.lines.size(), 3u);
    EXPECT_EQ(log.Count("peu après avoir été acceptée"), 1);
}

// Each new reason of an outage is told once: the operator sees the fault that is there now.
TEST(OutageReasons, EachChangeIsLoggedOnce) {
    EnsureCoreApplication();
    MosquittoBroker broker(MosquittoBroker::Options{{{"banc1", "s3cret"}}, false});
    MqttSettings settings = SettingsFor(CountedName, broker.Port());
    settings.User = "banc1";
    settings.Password = "wrong-one";
    CollectedLog log;
    MqttClient client(settings, log);
    const int lookupsBefore = countedLookups;
    ASSERT_TRUE(client.Start());
    // Attempts at 0, 1 and 3 s, all refused by nobody listening: the fourth lookup comes once
    // the third attempt has failed and said so, or not.
    ASSERT_TRUE(RunUntil([&] { return countedLookups >= lookupsBefore + 4; }, {}, 60000));
    QCoreApplication::processEvents();  // the lines the network thread sent before it
    EXPECT_EQ(log.Count("injoignable"), 1);
    ASSERT_TRUE(broker.Start());
    // mosquitto answers a wrong password with "not authorised".
    EXPECT_TRUE(RunUntil([&] { return log.Count("connexion refusée") == 1; }, {}, 60000));
    EXPECT_EQ(log.Count("injoignable"), 1);
}

}  // namespace
}  // namespace morvane
