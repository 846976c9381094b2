// A thread of its own that runs file jobs one after the other, behind a bounded queue, so that
// the thread that polls the board never waits for the disk.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace morvane {

class OrderedWriter {
  public:
    explicit OrderedWriter(std::size_t bound);
    // Runs what is still queued, then ends the thread.
    ~OrderedWriter();
    OrderedWriter(const OrderedWriter&) = delete;
    OrderedWriter& operator=(const OrderedWriter&) = delete;

    // Queues `job` behind the others. False when the queue is full: the job is dropped.
    bool Post(std::function<void()> job);
    // Returns once every job queued so far has run.
    void Drain();
    void SetBound(std::size_t bound);

  private:
    void Run();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::deque<std::function<void()>> jobs_;
    std::size_t bound_;
    bool busy_ = false;
    bool ending_ = false;
    std::thread thread_;
};

}  // namespace morvane
