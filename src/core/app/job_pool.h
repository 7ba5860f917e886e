#pragma once
// The owned worker threads of a program's background jobs. Every job gets a stop token; the
// pool asks running jobs to stop and waits for them when it shuts down, so no thread outlives
// the objects it uses and the program can end the ordinary way.
//
//   JobPool pool(8);
//   pool.Submit([&](std::stop_token stop) { while (!stop.stop_requested()) DoStep(); });
//   ...
//   pool.ShutDown(std::chrono::seconds(60));   // asks, then waits

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

namespace kelvari::app {

class JobPool {
public:
    using Job = std::function<void(std::stop_token)>;

    // Threads are started as jobs need them, at most `maxThreads` (at least 1).
    explicit JobPool(int maxThreads);
    // Shuts down without a bound: returns when every running job has ended.
    ~JobPool();
    JobPool(const JobPool&) = delete;
    JobPool& operator=(const JobPool&) = delete;

    // Queues the job. Its token is stopped through `stop` (a source the caller may keep, such
    // as a busy guard's) or by ShutDown. False, with the job dropped unrun, once the pool has
    // shut down or when no thread can be had at all.
    bool Submit(Job job, std::stop_source stop = {});

    // Takes no more jobs, drops the queued ones, asks the running ones to stop and waits up to
    // `bound` for them to end. True when none runs any more. May be called again.
    bool ShutDown(std::chrono::milliseconds bound);

    // Waits up to `bound` until no job is queued or running.
    bool WaitIdle(std::chrono::milliseconds bound) const;

    // Jobs queued or running.
    int Pending() const;
    int ThreadCount() const;

private:
    struct Entry {
        Job job;
        std::stop_source stop;
    };

    void Work();

    const int maxThreads_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;          // workers: a job is queued, or the pool closes
    mutable std::condition_variable idle_;  // waiters: a job has ended
    std::deque<Entry> queue_;
    std::map<std::uint64_t, std::stop_source> running_;
    std::uint64_t nextJob_ = 0;
    std::vector<std::thread> threads_;
    int idleThreads_ = 0;
    bool closed_ = false;
};

}  // namespace kelvari::app
