/*
 * Checks a bounded job pool. Jobs go in through Submit, run on pool threads, and get a
 * std::stop_token. WaitIdle and Pending report when the queue has drained. ShutDown stops the
 * running jobs, drops the queued ones and refuses later submissions. Latches make sure a job is
 * running before Pending or ShutDown is checked. The last test shows that a bounded ShutDown
 * reports a job that ignores its stop, and that destroying the pool still waits for that job.
 */
#include "core/app/job_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <mutex>
#include <set>
#include <thread>

#include "support/stop_wait.h"

namespace kelvari::app {
namespace {

using namespace std::chrono_literals;

// Blocks until the stop is requested, by whoever.
using kelvari::testing::WaitForStop;

TEST(JobPool, RunsJobsOnAtMostItsThreads) {
    JobPool pool(3);
    std::mutex mutex;
    std::set<std::thread::id> threads;
    std::atomic<int> runs{0};
    for (int i = 0; i < 50; ++i) {
        ASSERT_TRUE(pool.Submit([&](std::stop_token) {
            // Several pool threads write the set and the counter, so the insert runs under the
            // mutex.
            std::lock_guard lock(mutex);
            threads.insert(std::this_thread::get_id());
            ++runs;
        }));
    }
    // runs is read only after WaitIdle returns true, so all fifty jobs have finished.
    ASSERT_TRUE(pool.WaitIdle(60s));
    EXPECT_EQ(runs, 50);
    EXPECT_EQ(pool.Pending(), 0);
    EXPECT_LE(pool.ThreadCount(), 3);
    // A count of zero means none of the fifty jobs ran on the test thread itself.
    EXPECT_EQ(threads.count(std::this_thread::get_id()), 0u);
}

TEST(JobPool, ShutDownStopsRunningJobsDropsQueuedOnesAndTakesNoMore) {
    // With one thread, the second job cannot start while the first blocks on its token.
    JobPool pool(1);
    std::latch started(1);
    std::atomic<bool> sawStop{false};
    std::atomic<bool> queuedRan{false};
    ASSERT_TRUE(pool.Submit([&](std::stop_token stop) {
        started.count_down();
        WaitForStop(stop);
        sawStop = true;
    }));
    // The one thread is busy, so this waits in the queue.
    ASSERT_TRUE(pool.Submit([&](std::stop_token) { queuedRan = true; }));
    // After the latch the first job is running rather than queued, so Pending counts it plus the
    // waiting job, giving 2.
    started.wait();
    EXPECT_EQ(pool.Pending(), 2);

    EXPECT_TRUE(pool.ShutDown(std::chrono::milliseconds::max()));
    EXPECT_TRUE(sawStop);  // ended before ShutDown returned
    EXPECT_FALSE(queuedRan);
    EXPECT_EQ(pool.Pending(), 0);
    // After shutdown Submit returns false and the job is not run.
    EXPECT_FALSE(pool.Submit([&](std::stop_token) { queuedRan = true; }));
    EXPECT_FALSE(queuedRan);
}

TEST(JobPool, TheCallersStopSourceStopsItsJobAlone) {
    JobPool pool(2);
    // This stop source is owned by the caller and passed with Submit. Requesting it must reach
    // only that job's token.
    std::stop_source mine;
    std::latch bothStarted(2);
    std::atomic<bool> mineEnded{false};
    std::atomic<bool> otherStopped{false};
    ASSERT_TRUE(pool.Submit(
        [&](std::stop_token stop) {
            bothStarted.count_down();
            WaitForStop(stop);
            mineEnded = true;
        },
        mine));
    ASSERT_TRUE(pool.Submit([&](std::stop_token stop) {
        bothStarted.count_down();
        WaitForStop(stop);
        otherStopped = true;
    }));
    bothStarted.wait();
    mine.request_stop();
    // Spin until the stopped job returns, then check that the other job is still waiting on its
    // own token.
    while (!mineEnded)
        std::this_thread::yield();
    EXPECT_FALSE(otherStopped);
    EXPECT_TRUE(pool.ShutDown(std::chrono::milliseconds::max()));
    EXPECT_TRUE(otherStopped);
}

TEST(JobPool, ABoundedShutDownSaysWhenAJobIgnoresTheStop) {
    // release lives outside the pool's block so that the job can still wait on it while the pool
    // is being destroyed.
    std::latch release(1);
    std::atomic<bool> ended{false};
    {
        JobPool pool(1);
        std::latch started(1);
        ASSERT_TRUE(pool.Submit([&](std::stop_token) {
            started.count_down();
            release.wait();
            ended = true;
        }));
        started.wait();
        // The job never looks at its token, so a 20 ms ShutDown gives up and returns false.
        EXPECT_FALSE(pool.ShutDown(20ms));
        EXPECT_FALSE(ended);
        // Releasing the job before the block ends lets the pool's end finish.
        release.count_down();
        // The pool's end waits for the job however long it takes.
    }
    EXPECT_TRUE(ended);
}

}  // namespace
}  // namespace kelvari::app
