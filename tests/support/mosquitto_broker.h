// A real mosquitto broker for tests: on 127.0.0.1 at a free port, with its configuration in a
// temporary folder, stopped and removed by the test. It can be stopped and started again on
// the same port, as a broker restarted by its administrator.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/free_port.h"

extern char** environ;

// The broker's path, found by the build (Debian's is /usr/sbin/mosquitto).
#ifndef MORVANE_MOSQUITTO_EXE
#define MORVANE_MOSQUITTO_EXE "mosquitto"
#endif

namespace morvane::testing {

class MosquittoBroker {
  public:
    struct Options {
        // Name and password pairs; with any, anonymous clients are refused.
        std::vector<std::pair<std::string, std::string>> users;
        // TLS only, with a certificate for "localhost" and 127.0.0.1 signed by CaFile().
        bool tls = false;
        // More lines for its configuration file ("retain_available false").
        std::vector<std::string> settings = {};
    };

    MosquittoBroker() : MosquittoBroker(Options{}) {}
    // `extra`: more lines for the broker's configuration file (a bridge, for one).
    explicit MosquittoBroker(const Options& options, const std::string& extra = "") {
        char pattern[] = "/tmp/morvane-broker-XXXXXX";
        folder_ = ::mkdtemp(pattern);
        port_ = FreeLoopbackPort();
        std::ofstream config(folder_ + "/mosquitto.conf");
        config << "listener " << port_ << " 127.0.0.1\n"
               << "log_dest file " << folder_ << "/mosquitto.log\n"
               << "log_type all\n";
        // Started as root it would switch to the user "mosquitto", who may not read here.
        if (::geteuid() == 0)
            config << "user root\n";
        for (const std::string& line : options.settings)
            config << line << "\n";
        if (options.users.empty()) {
            config << "allow_anonymous true\n";
        } else {
            config << "allow_anonymous false\n"
                   << "password_file " << folder_ << "/passwords\n";
            for (const auto& [name, password] : options.users)
                Run({"mosquitto_passwd", "-b", Create(folder_ + "/passwords"), name, password});
        }
        if (options.tls && MakeCertificates()) {
            config << "cafile " << CaFile() << "\n"
                   << "certfile " << folder_ << "/server.pem\n"
                   << "keyfile " << folder_ << "/server.key\n";
        }
        // Last: a bridge's section takes every line after its "connection".
        config << extra << "\n";
    }

    ~MosquittoBroker() {
        Stop();
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }

    MosquittoBroker(const MosquittoBroker&) = delete;
    MosquittoBroker& operator=(const MosquittoBroker&) = delete;

    // Starts the broker and waits until it accepts connections; false if it never does.
    bool Start() {
        if (pid_ > 0)
            return true;
        std::vector<std::string> args{MORVANE_MOSQUITTO_EXE, "-c", folder_ + "/mosquitto.conf"};
        pid_ = Spawn(args);
        if (pid_ <= 0)
            return false;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < deadline) {
            if (Accepts())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    // Ends the broker as its administrator would (SIGTERM) and waits for it to be gone.
    void Stop() {
        if (pid_ <= 0)
            return;
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

    // SIGSTOP makes a broker that keeps its connections open and answers nothing.
    void Signal(int signal) {
        if (pid_ > 0)
            ::kill(pid_, signal);
    }

    int Port() const { return port_; }
    const std::string& Folder() const { return folder_; }
    std::string CaFile() const { return folder_ + "/ca.pem"; }

  private:
    bool Accepts() const {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port_));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const bool accepted =
            ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        ::close(fd);
        return accepted;
    }

    // A certificate authority of the test's own and the broker's certificate signed by it.
    bool MakeCertificates() const {
        const std::string f = folder_ + "/";
        std::ofstream(f + "san.cnf") << "subjectAltName=DNS:localhost,IP:127.0.0.1\n";
        return Run({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
                    "-subj", "/CN=Morvane test CA", "-keyout", f + "ca.key", "-out",
                    f + "ca.pem"}) &&
               Run({"openssl", "req", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=localhost",
                    "-keyout", f + "server.key", "-out", f + "server.csr"}) &&
               Run({"openssl", "x509", "-req", "-days", "2", "-in", f + "server.csr", "-CA",
                    f + "ca.pem", "-CAkey", f + "ca.key", "-CAcreateserial", "-extfile",
                    f + "san.cnf", "-out", f + "server.pem"});
    }

    // mosquitto_passwd -b wants the file to exist (-c would recreate it for each user).
    static std::string Create(const std::string& path) {
        std::ofstream{path, std::ios::app};
        return path;
    }

    static pid_t Spawn(std::vector<std::string> args,
                       const posix_spawn_file_actions_t* actions = nullptr) {
        std::vector<char*> argv;
        for (std::string& arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        pid_t pid = -1;
        if (::posix_spawnp(&pid, argv[0], actions, nullptr, argv.data(), environ) != 0)
            return -1;
        return pid;
    }

    // Runs a tool to its end, its output out of the test's way; true when it succeeded.
    static bool Run(std::vector<std::string> args) {
        posix_spawn_file_actions_t quiet;
        ::posix_spawn_file_actions_init(&quiet);
        ::posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
        ::posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
        const pid_t pid = Spawn(std::move(args), &quiet);
        ::posix_spawn_file_actions_destroy(&quiet);
        int status = 0;
        return pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
               WEXITSTATUS(status) == 0;
    }

    std::string folder_;
    int port_ = 0;
    pid_t pid_ = -1;
};

}  // namespace morvane::testing
