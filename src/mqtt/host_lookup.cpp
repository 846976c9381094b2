// Name lookups through glibc's getaddrinfo_a, checked from a timer: no thread of ours and no
// callback from glibc's own thread to guard against.
#include "mqtt/host_lookup.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <array>
#include <chrono>
#include <csignal>
#include <cstring>

namespace morvane {
namespace {

using namespace std::chrono_literals;

// A lookup answered from /etc/hosts or a near DNS server is seen by the first checks; a slow
// one is then looked at once a second, the pace of the rest of the recorder.
constexpr std::array<std::chrono::milliseconds, 4> FirstChecks{2ms, 10ms, 50ms, 250ms};
constexpr std::chrono::milliseconds LaterChecks = 1s;

bool IsNumeric(const std::string& host) {
    unsigned char buffer[sizeof(in6_addr)];
    return ::inet_pton(AF_INET, host.c_str(), buffer) == 1 ||
           ::inet_pton(AF_INET6, host.c_str(), buffer) == 1;
}

std::vector<std::string> NumericAddresses(const addrinfo* list) {
    std::vector<std::string> addresses;
    for (const addrinfo* info = list; info != nullptr; info = info->ai_next) {
        char text[NI_MAXHOST] = {};
        if (::getnameinfo(info->ai_addr, info->ai_addrlen, text, sizeof text, nullptr, 0,
                          NI_NUMERICHOST) == 0)
            addresses.emplace_back(text);
    }
    return addresses;
}

}  // namespace

struct HostLookup::Request {
    std::string host;
    addrinfo hints{};
    gaicb block{};
    bool numeric = false;
};

HostLookup::HostLookup(QObject* parent) : QObject(parent) {
    // Its timer follows it to the thread it is moved to.
    checkTimer_.setParent(this);
    checkTimer_.setSingleShot(true);
    connect(&checkTimer_, &QTimer::timeout, this, &HostLookup::Check);
}

HostLookup::~HostLookup() {
    Cancel();
}

void HostLookup::Start(const std::string& host, Done done) {
    Cancel();
    done_ = std::move(done);
    request_ = std::make_unique<Request>();
    request_->host = host;
    request_->numeric = IsNumeric(host);
    checks_ = 0;
    if (!request_->numeric) {
        request_->hints.ai_family = AF_UNSPEC;
        request_->hints.ai_socktype = SOCK_STREAM;
        request_->hints.ai_flags = AI_ADDRCONFIG;
        request_->block.ar_name = request_->host.c_str();
        request_->block.ar_request = &request_->hints;
        gaicb* list[] = {&request_->block};
        sigevent none{};
        none.sigev_notify = SIGEV_NONE;
        if (const int rc = ::getaddrinfo_a(GAI_NOWAIT, list, 1, &none); rc != 0) {
            request_.reset();
            const std::string reason = ::gai_strerror(rc);
            QTimer::singleShot(0, this, [this, reason] { Finish({}, reason); });
            return;
        }
    }
    checkTimer_.start(request_->numeric ? 0ms : FirstChecks[0]);
}

void HostLookup::Cancel() {
    checkTimer_.stop();
    done_ = nullptr;
    if (!request_ || request_->numeric) {
        request_.reset();
        return;
    }
    if (::gai_cancel(&request_->block) == EAI_NOTCANCELED) {
        // glibc's resolver thread still writes into the request: give it a moment, and if it
        // is still busy leave the request to it rather than free memory it will write.
        const gaicb* list[] = {&request_->block};
        const timespec wait{1, 0};
        ::gai_suspend(list, 1, &wait);
        if (::gai_error(&request_->block) == EAI_INPROGRESS) {
            [[maybe_unused]] Request* leftToGlibc = request_.release();
            return;
        }
    }
    if (request_->block.ar_result != nullptr)
        ::freeaddrinfo(request_->block.ar_result);
    request_.reset();
}

void HostLookup::Check() {
    if (!request_)
        return;
    if (request_->numeric) {
        Finish({request_->host}, "");
        return;
    }
    const int rc = ::gai_error(&request_->block);
    if (rc == EAI_INPROGRESS) {
        ++checks_;
        const auto next = checks_ < static_cast<int>(FirstChecks.size())
                              ? FirstChecks[static_cast<std::size_t>(checks_)]
                              : LaterChecks;
        checkTimer_.start(next);
        return;
    }
    std::vector<std::string> addresses;
    std::string error;
    if (rc == 0) {
        addresses = NumericAddresses(request_->block.ar_result);
        if (addresses.empty())
            error = "adresse illisible";
    } else {
        error = ::gai_strerror(rc);
    }
    Finish(addresses, error);
}

void HostLookup::Finish(const std::vector<std::string>& addresses, const std::string& error) {
    if (request_ && request_->block.ar_result != nullptr)
        ::freeaddrinfo(request_->block.ar_result);
    request_.reset();
    Done done = std::move(done_);
    done_ = nullptr;
    if (done)
        done(addresses, error);
}

}  // namespace morvane
