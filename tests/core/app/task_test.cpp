/*
 * Tests the task helpers. It covers the rounding rule of TaskStackSize, StartTask with an optional
 * suspended start and stack size, TaskExitCode and CloseTaskHandle. It also covers WaitTask,
 * WaitObjectPumping and PumpingDelay, which keep servicing the thread's message pump while they
 * wait. A CountingPump installed through SetThreadMessagePump counts each servicing, which shows
 * that a wait runs in slices. The second half checks TaskGuard against fake controls: Begin claims
 * the single job slot and relabels or disables buttons, RequestStop stops the job's token, and End
 * restores the controls.
 */
#include "core/app/task.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stop_token>
#include <thread>

#include "core/app/message_pump.h"
#include "core/app/task_guard.h"

namespace kelvari::app {
namespace {

using namespace std::chrono_literals;

// Counts how often the waits service messages.
class CountingPump : public MessagePump {
public:
    void ServicePending() override { ++serviced; }
    // Sleeps for the whole limit and then services once, so every slice adds one to both counters.
    void WaitAndService(std::chrono::milliseconds limit) override {
        ++waited;
        std::this_thread::sleep_for(limit);
        ServicePending();
    }
    int serviced = 0;
    int waited = 0;
};

class InstalledPump {
public:
    // Installs the pump for the constructing thread. The destructor clears it so the pump is never
    // used after it is gone.
    InstalledPump() { SetThreadMessagePump(&pump); }
    ~InstalledPump() { SetThreadMessagePump(nullptr); }
    CountingPump pump;
};

TEST(Task, StackSizeRule) {
    struct Case {
        std::size_t requested, used;
    };
    // A nonzero request is rounded down to whole 4096-byte blocks, but never below 8192. For
    // example, 70000 holds 17 blocks, giving 69632, and 10000 holds two, giving 8192. A request of
    // 0 stays 0.
    const Case cases[] = {{0, 0},        {1, 8192},      {5000, 8192},      {8192, 8192},
                          {10000, 8192}, {70000, 69632}, {1 << 20, 1 << 20}};
    for (const Case& c : cases)
        EXPECT_EQ(TaskStackSize(c.requested), c.used) << c.requested;
}

TEST(Task, RunsWaitsAndReportsTheExitCode) {
    InstalledPump installed;
    std::atomic<bool> release{false};
    // The function gets 21 and returns twice it as its exit code. false starts the task at once,
    // and 70000 is the requested stack size.
    TaskHandle task = StartTask(
        [&](int parameter) {
            while (!release)
                std::this_thread::sleep_for(1ms);
            return parameter * 2;
        },
        21, false, 70000);
    ASSERT_TRUE(task);
    // While the function is still running, the exit code reads kTaskStillActive.
    EXPECT_EQ(TaskExitCode(task), kTaskStillActive);
    std::thread releaser([&] {
        std::this_thread::sleep_for(60ms);
        release = true;
    });
    EXPECT_TRUE(WaitTask(task));
    releaser.join();
    EXPECT_EQ(TaskExitCode(task), 42);
    EXPECT_GT(installed.pump.serviced, 0) << "the wait kept the messages flowing";
    // Closing releases the handle and leaves it empty, so it tests false.
    EXPECT_TRUE(CloseTaskHandle(task));
    EXPECT_FALSE(task);
}

TEST(Task, TimedWaitTakesAtMostItsSlices) {
    InstalledPump installed;
    WaitableEvent release;
    TaskHandle task = StartTask([&](int) {
        release.WaitFor(std::chrono::milliseconds::max());
        return 0;
    });
    // The task waits on an event nobody has set, so the 100 ms wait runs out and returns false.
    EXPECT_FALSE(WaitTask(task, 100));
    EXPECT_EQ(installed.pump.serviced, 7);  // 100 / 15 + 1 slices, each followed by servicing
    release.Set();
    // Once the event is set the task returns, and a limit of -1 waits for it without a bound.
    EXPECT_TRUE(WaitTask(task, -1));
}

TEST(Task, SuspendedTaskWaitsForResume) {
    std::atomic<bool> ran{false};
    TaskHandle task = StartTask(
        [&](int) {
            ran = true;
            return 1;
        },
        0, true);
    // The task was started suspended, so its function does not run and a 30 ms wait times out.
    EXPECT_FALSE(WaitTask(task, 30));
    EXPECT_FALSE(ran);
    ResumeTask(task);
    EXPECT_TRUE(WaitTask(task));
    EXPECT_TRUE(ran);
}

TEST(Task, EmptyHandle) {
    TaskHandle none;
    // Every call fails on an empty handle. WaitTask and CloseTaskHandle return false and
    // TaskExitCode returns -1. A null object also makes WaitObjectPumping return false.
    EXPECT_FALSE(WaitTask(none));
    EXPECT_FALSE(CloseTaskHandle(none));
    EXPECT_EQ(TaskExitCode(none), -1);
    EXPECT_FALSE(WaitObjectPumping(nullptr, 10));
}

TEST(Task, ClosedTaskRunsOnToItsEnd) {
    WaitableEvent finished;
    TaskHandle task = StartTask([&](int) {
        std::this_thread::sleep_for(20ms);
        finished.Set();
        return 0;
    });
    // Closing the handle does not end the task, which still goes on to set the event.
    EXPECT_TRUE(CloseTaskHandle(task));
    EXPECT_TRUE(finished.WaitFor(5s));
}

TEST(Task, PumpingDelay) {
    InstalledPump installed;
    PumpingDelay(0);
    EXPECT_EQ(installed.pump.waited + installed.pump.serviced, 0) << "a due timer comes first";

    const auto start = std::chrono::steady_clock::now();
    // A 40 ms delay lasts at least that long and services the pump meanwhile.
    PumpingDelay(40);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 40ms);
    EXPECT_GT(installed.pump.serviced, 0);
}

TEST(Task, WaitObjectPumping) {
    InstalledPump installed;
    WaitableEvent event;
    // The unset event times out after 40 ms, with the pump serviced during the wait.
    EXPECT_FALSE(WaitObjectPumping(&event, 40));
    EXPECT_GT(installed.pump.serviced, 0);
    std::thread setter([&] {
        std::this_thread::sleep_for(30ms);
        event.Set();
    });
    EXPECT_TRUE(WaitObjectPumping(&event));
    setter.join();
    // The event stays set after the earlier wait, so even a zero limit returns true.
    EXPECT_TRUE(WaitObjectPumping(&event, 0));
}

// A control that records what the guard did to it.
class FakeControl : public GuardedControl {
public:
    explicit FakeControl(std::string caption) : caption(std::move(caption)) {}
    std::string Caption() const override { return caption; }
    void SetCaption(std::string_view c) override { caption = c; }
    void SetEnabled(bool e) override { enabled = e; }
    std::string caption;
    bool enabled = true;
};

class FakeListView : public GuardedListView {
public:
    void SetRedraw(bool r) override { redraw = r; }
    bool redraw = true;
};

class TaskGuardTest : public ::testing::Test {
protected:
    // Binds the list, the order button that can become the stop button, and the controls to
    // disable while a job runs.
    void SetUp() override { guard.Bind(&list, &order, {&query, &importButton}); }
    FakeListView list;
    FakeControl order{"下单"};
    FakeControl query{"查询"};
    FakeControl importButton{"导入"};
    TaskGuard guard;
};

TEST_F(TaskGuardTest, BeginRunAndEnd) {
    // The first argument is the stop caption. The second turns the order button into the stop
    // button and the third turns list redraw off, as the checks below show.
    ASSERT_TRUE(guard.Begin("停止", true, true));
    EXPECT_TRUE(guard.IsRunning());
    EXPECT_EQ(order.caption, "停止");
    EXPECT_TRUE(order.enabled);
    EXPECT_FALSE(query.enabled);
    EXPECT_FALSE(importButton.enabled);
    EXPECT_FALSE(list.redraw);
    // The call continues while the second number is below the first: 2 of 3 goes on, 3 of 3 does
    // not.
    EXPECT_TRUE(guard.ShouldContinue(3, 2));
    EXPECT_FALSE(guard.ShouldContinue(3, 3));

    // A second Begin fails while a job runs and leaves the caption alone.
    EXPECT_FALSE(guard.Begin("停止导入", true, true)) << "one job at a time";
    EXPECT_EQ(order.caption, "停止");

    guard.End(true);
    EXPECT_TRUE(guard.IsIdle());
    EXPECT_EQ(order.caption, "下单");
    // End puts back the saved caption and enables every control and list redraw again.
    EXPECT_TRUE(order.enabled && query.enabled && importButton.enabled && list.redraw);
}

// A second click while a job runs asks it to stop: the button says so and is disabled, and the
// job's next check ends it.
TEST_F(TaskGuardTest, SecondClickRequestsStop) {
    ASSERT_TRUE(guard.Begin("停止", true, false));
    // The callback reads the guard's live state, so a stop requested after it was taken still ends
    // the job.
    auto keepGoing = guard.ContinueCallback();
    EXPECT_TRUE(keepGoing(10, 0));
    guard.RequestStop();
    // Without a caption, RequestStop shows a default stopping caption and disables the button so
    // it cannot be clicked again.
    EXPECT_EQ(order.caption, "正在停止");
    EXPECT_FALSE(order.enabled);
    EXPECT_FALSE(keepGoing(10, 1));
    EXPECT_EQ(guard.state(), TaskGuard::State::StopRequested);
    // A later request while the job is already stopping only changes the caption.
    guard.RequestStop("still stopping");
    EXPECT_EQ(order.caption, "still stopping");
    guard.End(false);
    EXPECT_TRUE(guard.IsIdle());
    EXPECT_EQ(order.caption, "下单");
}

TEST_F(TaskGuardTest, StopOnAnIdleGuardChangesNothing) {
    // No job runs, so the stop request below reaches neither this token nor the controls.
    const std::stop_token before = guard.StopToken();
    guard.RequestStop();
    EXPECT_TRUE(guard.IsIdle());
    EXPECT_EQ(order.caption, "下单");
    EXPECT_TRUE(order.enabled);
    EXPECT_FALSE(before.stop_requested());
    EXPECT_FALSE(guard.StopToken().stop_requested());
    // Nor does a stop after End reach the token of the job that has ended.
    ASSERT_TRUE(guard.Begin("停止", true, false));
    const std::stop_token ended = guard.StopToken();
    guard.End(false);
    // After End the guard is idle again, so this request reaches no token.
    guard.RequestStop();
    EXPECT_FALSE(ended.stop_requested());
}

// The job sees the stop button only through its token: taken after Begin, it is stopped by the
// stop request, and every job gets a fresh one.
TEST_F(TaskGuardTest, EachJobHasAStopTokenThatRequestStopStops) {
    ASSERT_TRUE(guard.Begin("停止", true, false));
    const std::stop_token first = guard.StopToken();
    EXPECT_TRUE(first.stop_possible());
    EXPECT_FALSE(first.stop_requested());
    std::atomic<bool> told{false};
    // The callback runs within RequestStop, because requesting a stop on the source runs the
    // registered callbacks right away.
    std::stop_callback tell(first, [&] { told = true; });
    guard.RequestStop();
    EXPECT_TRUE(first.stop_requested());
    EXPECT_TRUE(told);
    guard.RequestStop("still stopping");  // already stopping: stays stopped
    EXPECT_TRUE(first.stop_requested());
    guard.End(false);

    ASSERT_TRUE(guard.Begin("停止", true, false));
    // Each Begin hands out a fresh token, so the earlier stop does not carry over to the new job.
    const std::stop_token second = guard.StopToken();
    EXPECT_FALSE(second.stop_requested());
    EXPECT_TRUE(first.stop_requested()) << "the old job's token stays stopped";
    guard.End(false);
}

TEST_F(TaskGuardTest, ButtonThatDoesNotBecomeStopIsDisabled) {
    // With the second argument false, the button keeps its caption and is disabled. With the third
    // false, list redraw stays on.
    ASSERT_TRUE(guard.Begin("unused", false, false));
    EXPECT_EQ(order.caption, "下单");
    EXPECT_FALSE(order.enabled);
    EXPECT_TRUE(list.redraw);
    guard.End(false);
    EXPECT_TRUE(order.enabled);
}

TEST(TaskGuard, OnlyOneOfManyThreadsBegins) {
    TaskGuard guard;  // unbound: the state alone
    std::atomic<int> begun{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&] { begun += guard.Begin("", true, false) ? 1 : 0; });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(begun, 1);
}

}  // namespace
}  // namespace kelvari::app
