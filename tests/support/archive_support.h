// What the archive's tests share: a QoS 1 publisher speaking as a recorder, the archive program
// as a process of the test's own, and the tick messages they exchange.
#pragma once

#include <fcntl.h>
#include <mosquitto.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace morvane::testing {

// Waits for `done` up to a generous deadline: the tests wait for events, they time nothing.
inline bool WaitFor(const std::function<bool()>& done, int seconds = 40) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

// The millivolts a test tick carries on channel `c`.
inline int TestMillivolts(std::int64_t epoch, int c) {
    return static_cast<int>((epoch * 7 + c * 613) % 5000);
}

// A tick as the recorder publishes it, at `epoch` in UTC.
inline std::string TickJson(std::int64_t epoch) {
    const std::time_t t = static_cast<std::time_t>(epoch);
    std::tm utc{};
    ::gmtime_r(&t, &utc);
    char when[40];
    std::strftime(when, sizeof when, "%Y-%m-%dT%H:%M:%S+00:00", &utc);
    std::string json = std::string("{\"heure\":\"") + when + "\",\"canaux\":[";
    for (int c = 0; c < 7; ++c) {
        const int mv = TestMillivolts(epoch, c);
        char value[32];
        std::snprintf(value, sizeof value, "%d.%03d", mv / 1000, mv % 1000);
        json += std::string(c > 0 ? "," : "") + "{\"canal\":" + std::to_string(c) +
                ",\"tension\":" + value + ",\"mesure\":" + (c == 3 ? "false" : "true") + "}";
    }
    return json + "]}";
}

class TestPublisher {
  public:
    explicit TestPublisher(int port) {
        mosquitto_lib_init();
        client_ = mosquitto_new(nullptr, true, this);
        mosquitto_publish_callback_set(client_, [](mosquitto*, void* self, int) {
            ++static_cast<TestPublisher*>(self)->acknowledged_;
        });
        connected_ = mosquitto_connect(client_, "127.0.0.1", port, 30) == MOSQ_ERR_SUCCESS;
    }
    ~TestPublisher() {
        mosquitto_disconnect(client_);
        mosquitto_destroy(client_);
    }
    bool Connected() const { return connected_; }
    void Publish(const std::string& topic, const std::string& payload) {
        mosquitto_publish(client_, nullptr, topic.c_str(), static_cast<int>(payload.size()),
                          payload.data(), 1, false);
        ++published_;
    }
    // Until the broker has acknowledged every message published.
    bool Flush() {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (acknowledged_ < published_) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            mosquitto_loop(client_, 50, 1);
        }
        return true;
    }

  private:
    mosquitto* client_ = nullptr;
    bool connected_ = false;
    int published_ = 0;
    int acknowledged_ = 0;
};

// morvane-archive run by the test, its log in a file.
class ArchiveProcess {
  public:
    ArchiveProcess(std::vector<std::string> args, std::string logPath)
        : args_(std::move(args)), log_(std::move(logPath)) {}
    ~ArchiveProcess() { Kill(SIGKILL); }

    bool Start() {
        std::vector<std::string> all{MORVANE_ARCHIVE_EXE};
        all.insert(all.end(), args_.begin(), args_.end());
        std::vector<char*> argv;
        for (std::string& arg : all)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        ::posix_spawn_file_actions_init(&actions);
        ::posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, log_.c_str(),
                                           O_WRONLY | O_CREAT | O_APPEND, 0600);
        ::posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        const int rc = ::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
        ::posix_spawn_file_actions_destroy(&actions);
        return rc == 0;
    }
    // The exit status, or -1 when it died of a signal.
    int Kill(int signal) {
        if (pid_ <= 0)
            return -1;
        ::kill(pid_, signal);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    pid_t Pid() const { return pid_; }
    // Waits up to `seconds` for the program to end: its exit status, -1 after a signal, -2
    // when it is still running.
    int WaitUpTo(int seconds) {
        int status = 0;
        const bool ended =
            WaitFor([&] { return ::waitpid(pid_, &status, WNOHANG) == pid_; }, seconds);
        if (!ended)
            return -2;
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    // Waits for the program to end on its own: its exit status, or -1 after a signal.
    int Wait() {
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::string Log() const {
        std::ifstream in(log_);
        std::stringstream all;
        all << in.rdbuf();
        return all.str();
    }
    int Count(const std::string& text) const {
        const std::string log = Log();
        int count = 0;
        for (std::size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1))
            ++count;
        return count;
    }

  private:
    std::vector<std::string> args_;
    std::string log_;
    pid_t pid_ = -1;
};

// Runs the program to its end; its exit status and what it wrote.
inline int RunArchive(std::vector<std::string> args, std::string& output) {
    char pattern[] = "/tmp/morvane-archive-out-XXXXXX";
    const int fd = ::mkstemp(pattern);
    ::close(fd);
    ArchiveProcess process(std::move(args), pattern);
    if (!process.Start())
        return -1;
    const int status = process.Wait();
    output = process.Log();
    ::unlink(pattern);
    return status;
}

}  // namespace morvane::testing
