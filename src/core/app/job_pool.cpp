/*
 * Runs submitted jobs on worker threads that are started on demand, up to a limit. Submit queues
 * an entry and starts a thread when there are fewer idle workers than queued jobs. Each worker
 * takes entries in order, files the job's stop source under an id in running_, runs the job
 * without the lock and signals idle_ once nothing is queued or running. ShutDown and the
 * destructor close the pool, stop the running jobs and wait on idle_ before the threads are
 * joined.
 */
#include "core/app/job_pool.h"

#include <algorithm>
#include <system_error>

namespace kelvari::app {

// A limit below 1 becomes 1.
JobPool::JobPool(int maxThreads) : maxThreads_(std::max(maxThreads, 1)) {}

JobPool::~JobPool() {
    ShutDown(std::chrono::milliseconds::max());
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
    }
    wake_.notify_all();
    // The joins cannot hang: closed_ is set and the queue is empty, so every worker's wait returns
    // and the worker leaves its loop.
    for (std::thread& t : threads_)
        t.join();
}

bool JobPool::Submit(Job job, std::stop_source stop) {
    std::unique_lock lock(mutex_);
    if (closed_ || !job)
        return false;
    queue_.push_back({std::move(job), std::move(stop)});
    // With 1 idle worker and 2 queued jobs, another thread is started if the limit allows; with
    // enough idle workers, the notify alone hands the job over.
    if (idleThreads_ < static_cast<int>(queue_.size()) &&
        static_cast<int>(threads_.size()) < maxThreads_) {
        try {
            threads_.emplace_back([this] { Work(); });
        } catch (const std::system_error&) {
            // The threads there are will get to the job; with none, nobody would.
            if (threads_.empty()) {
                queue_.pop_back();
                return false;
            }
        }
    }
    lock.unlock();
    wake_.notify_one();
    return true;
}

void JobPool::Work() {
    std::unique_lock lock(mutex_);
    for (;;) {
        ++idleThreads_;
        wake_.wait(lock, [this] { return closed_ || !queue_.empty(); });
        --idleThreads_;
        // ShutDown empties the queue when it closes the pool, so a worker woken after closing
        // finds nothing and returns.
        if (queue_.empty())
            return;  // closed
        Entry entry = std::move(queue_.front());
        queue_.pop_front();
        const std::uint64_t id = nextJob_++;
        running_.emplace(id, entry.stop);
        lock.unlock();

        entry.job(entry.stop.get_token());
        // What the job holds is let go of here, outside the lock.
        entry = {};

        lock.lock();
        running_.erase(id);
        if (running_.empty() && queue_.empty())
            idle_.notify_all();
    }
}

bool JobPool::ShutDown(std::chrono::milliseconds bound) {
    std::unique_lock lock(mutex_);
    closed_ = true;
    std::deque<Entry> dropped;
    dropped.swap(queue_);
    for (auto& [id, stop] : running_)
        stop.request_stop();
    wake_.notify_all();
    auto ended = [this] { return running_.empty(); };
    bool done;
    if (bound == std::chrono::milliseconds::max()) {
        idle_.wait(lock, ended);
        done = true;
    } else {
        done = idle_.wait_for(lock, bound, ended);
    }
    lock.unlock();
    // The dropped jobs' captures are let go of outside the lock, too.
    dropped.clear();
    return done;
}

bool JobPool::WaitIdle(std::chrono::milliseconds bound) const {
    std::unique_lock lock(mutex_);
    return idle_.wait_for(lock, bound, [this] { return running_.empty() && queue_.empty(); });
}

int JobPool::Pending() const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(queue_.size() + running_.size());
}

int JobPool::ThreadCount() const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(threads_.size());
}

}  // namespace kelvari::app
