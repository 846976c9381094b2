// A loopback TCP proxy to a PostgreSQL cluster's socket that the test can freeze: frozen, it
// stops forwarding without closing anything, as a stalled network path or a hung middlebox
// does (its kernel still takes the bytes sent to it, so TCP itself sees nothing wrong).
#pragma once

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/free_port.h"

namespace morvane::testing {

class FreezingProxy {
  public:
    // Forwards 127.0.0.1:Port() to the socket file `target`.
    explicit FreezingProxy(std::string target) : target_(std::move(target)) {
        port_ = FreeLoopbackPort();
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int yes = 1;
        ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port_));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        listening_ =
            ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            ::listen(listener_, 16) == 0;
        ::pipe2(wake_, O_CLOEXEC);
        thread_ = std::thread([this] { Run(); });
    }
    ~FreezingProxy() {
        stop_ = true;
        (void)!::write(wake_[1], "x", 1);
        thread_.join();
        for (const auto& [a, b] : pairs_)
            for (const int fd : {a, b})
                if (fd >= 0)
                    ::close(fd);
        ::close(listener_);
        ::close(wake_[0]);
        ::close(wake_[1]);
    }
    FreezingProxy(const FreezingProxy&) = delete;
    FreezingProxy& operator=(const FreezingProxy&) = delete;

    bool Listening() const { return listening_; }
    int Port() const { return port_; }
    // Frozen: nothing more is forwarded, nothing closed, new connections accepted and left
    // unanswered.
    void Freeze(bool frozen) {
        frozen_ = frozen;
        (void)!::write(wake_[1], "x", 1);
    }

  private:
    void Run() {
        while (!stop_) {
            std::vector<pollfd> fds{{wake_[0], POLLIN, 0}, {listener_, POLLIN, 0}};
            if (!frozen_)
                for (const auto& [a, b] : pairs_) {
                    fds.push_back({a, POLLIN, 0});
                    fds.push_back({b, POLLIN, 0});
                }
            if (::poll(fds.data(), fds.size(), 1000) <= 0)
                continue;
            if (fds[0].revents != 0) {
                char drain[64];
                (void)!::read(wake_[0], drain, sizeof drain);
            }
            if (fds[1].revents != 0)
                Accept();
            for (std::size_t i = 2; i < fds.size(); ++i)
                if (fds[i].revents != 0)
                    Forward(i - 2);
        }
    }
    void Accept() {
        const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            return;
        const int server = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, target_.c_str(), sizeof address.sun_path - 1);
        if (::connect(server, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            ::close(client);
            ::close(server);
            return;
        }
        pairs_.emplace_back(client, server);
    }
    // Index 2k reads the client of pair k, 2k+1 its server. A closed side closes the pair.
    void Forward(std::size_t index) {
        auto& [client, server] = pairs_[index / 2];
        const int from = index % 2 == 0 ? client : server;
        const int to = index % 2 == 0 ? server : client;
        char buffer[1 << 16];
        const ssize_t got = ::read(from, buffer, sizeof buffer);
        if (got <= 0) {
            ::close(client);
            ::close(server);
            client = server = -1;  // poll passes over negative descriptors
            return;
        }
        for (ssize_t done = 0; done < got;) {
            const ssize_t wrote = ::write(to, buffer + done, static_cast<std::size_t>(got - done));
            if (wrote <= 0)
                return;
            done += wrote;
        }
    }

    std::string target_;
    int port_ = 0;
    int listener_ = -1;
    int wake_[2] = {-1, -1};
    bool listening_ = false;
    std::atomic<bool> frozen_{false};
    std::atomic<bool> stop_{false};
    std::vector<std::pair<int, int>> pairs_;
    std::thread thread_;
};

}  // namespace morvane::testing
