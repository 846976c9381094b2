// A real PostgreSQL 15 cluster for tests: initdb into a temporary folder as the user running
// the test, listening only on a socket folder of its own at a free port number, stopped and
// removed by the test. It can be stopped and started again, as a server taken down a while.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/free_port.h"
#include "support/mosquitto_broker.h"

extern char** environ;

namespace morvane::testing {

inline constexpr char kPostgresBin[] = "/usr/lib/postgresql/15/bin";

class PostgresCluster {
  public:
    // initdb refuses root: a test then skips with this text (CI runs as an unprivileged user).
    static constexpr char kRootReason[] =
        "PostgreSQL refuse de tourner sous root : lancez ces tests sous un utilisateur ordinaire "
        "(runuser -u morvane-ci -- ctest ...)";
    static bool RunningAsRoot() { return ::geteuid() == 0; }
    static bool Installed() {
        return std::filesystem::exists(std::string(kPostgresBin) + "/initdb");
    }

    PostgresCluster() {
        char pattern[] = "/tmp/morvane-pg-XXXXXX";
        folder_ = ::mkdtemp(pattern);
        port_ = FreeLoopbackPort();
        initialised_ = Run({Bin("initdb"), "-D", Data(), "-A", "trust", "-U", "morvane", "-E",
                            "UTF8", "--locale=C", "--no-sync"});
    }
    ~PostgresCluster() {
        Stop();
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    PostgresCluster(const PostgresCluster&) = delete;
    PostgresCluster& operator=(const PostgresCluster&) = delete;

    bool Initialised() const { return initialised_; }

    // Starts the server and waits until it accepts connections.
    bool Start() {
        const std::string options = "-k " + folder_ + " -p " + std::to_string(port_) +
                                    " -c listen_addresses='' -c fsync=off";
        running_ = Run({Bin("pg_ctl"), "-D", Data(), "-l", folder_ + "/server.log", "-o", options,
                        "-w", "start"});
        return running_;
    }
    // Stops it as an administrator would, dropping its connections.
    void Stop() {
        if (!running_)
            return;
        Run({Bin("pg_ctl"), "-D", Data(), "-m", "fast", "-w", "stop"});
        running_ = false;
    }

    std::string ConnInfo(const std::string& db = "postgres") const {
        return "host=" + folder_ + " port=" + std::to_string(port_) + " dbname=" + db +
               " user=morvane";
    }
    // Runs one SQL text through psql; its output (unaligned, tuples only) in `output`.
    bool Psql(const std::string& sql, std::string* output = nullptr,
              const std::string& db = "postgres") const {
        return PsqlIn(ConnInfo(db), sql, output);
    }
    // The same in the database (or as the role) that `conninfo` names.
    bool PsqlIn(const std::string& conninfo, const std::string& sql,
                std::string* output = nullptr) const {
        const std::string out = folder_ + "/psql.out";
        std::vector<std::string> args{
            Bin("psql"), "-X",     "-q", "-A", "-t", "-v", "ON_ERROR_STOP=1",
            "-d",        conninfo, "-c", sql,  "-o", out};
        const bool ok = Run(args);
        if (output != nullptr) {
            std::ifstream in(out);
            *output = std::string(std::istreambuf_iterator<char>(in), {});
            while (!output->empty() && output->back() == '\n')
                output->pop_back();
        }
        return ok;
    }
    const std::string& Folder() const { return folder_; }
    int Port() const { return port_; }

  private:
    static std::string Bin(const std::string& name) {
        return std::string(kPostgresBin) + "/" + name;
    }
    std::string Data() const { return folder_ + "/data"; }

    bool Run(std::vector<std::string> args) const {
        posix_spawn_file_actions_t quiet;
        ::posix_spawn_file_actions_init(&quiet);
        ::posix_spawn_file_actions_addopen(&quiet, 1, (folder_ + "/tools.log").c_str(),
                                           O_WRONLY | O_CREAT | O_APPEND, 0600);
        ::posix_spawn_file_actions_adddup2(&quiet, 1, 2);
        std::vector<char*> argv;
        for (std::string& arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        pid_t pid = -1;
        const int rc = ::posix_spawn(&pid, argv[0], &quiet, nullptr, argv.data(), environ);
        ::posix_spawn_file_actions_destroy(&quiet);
        int status = 0;
        return rc == 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
               WEXITSTATUS(status) == 0;
    }

    std::string folder_;
    int port_ = 0;
    bool initialised_ = false;
    bool running_ = false;
};

}  // namespace morvane::testing
