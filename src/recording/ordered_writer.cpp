// The data file's writing thread.
#include "recording/ordered_writer.h"

namespace morvane {

// Runs posted jobs in order on one thread, with the queue and flags shared under mutex_. Post
// wakes Run, and Run wakes Drain when the queue empties. The thread starts in the initialiser
// list, which is sound because thread_ is the last member declared, so the others already exist.
OrderedWriter::OrderedWriter(std::size_t bound) : bound_(bound), thread_([this] { Run(); }) {}

OrderedWriter::~OrderedWriter() {
    {
        std::lock_guard lock(mutex_);
        ending_ = true;
    }
    wake_.notify_one();
    thread_.join();
}

bool OrderedWriter::Post(std::function<void()> job) {
    {
        std::lock_guard lock(mutex_);
        if (jobs_.size() >= bound_)
            return false;
        jobs_.push_back(std::move(job));
    }
    wake_.notify_one();
    return true;
}

void OrderedWriter::Drain() {
    std::unique_lock lock(mutex_);
    // busy_ covers the job already taken off the queue but still running.
    idle_.wait(lock, [this] { return jobs_.empty() && !busy_; });
}

void OrderedWriter::SetBound(std::size_t bound) {
    std::lock_guard lock(mutex_);
    bound_ = bound;
}

void OrderedWriter::Run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return ending_ || !jobs_.empty(); });
        if (jobs_.empty())
            return;  // ending, and nothing left to write
        std::function<void()> job = std::move(jobs_.front());
        jobs_.pop_front();
        busy_ = true;
        // Released during the job, so that Post need not wait for it to finish.
        lock.unlock();
        job();
        lock.lock();
        busy_ = false;
        if (jobs_.empty())
            idle_.notify_all();
    }
}

}  // namespace morvane
