#include "core/app/task_guard.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stop_token>
#include <thread>
#include <vector>

namespace kelvari::app {
namespace {

// A control as the guard sees it.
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
    void SetUp() override { guard.Bind(&list, &order, {&query, &importButton}); }
    FakeListView list;
    FakeControl order{"下单"};
    FakeControl query{"查询"};
    FakeControl importButton{"导入"};
    TaskGuard guard;
};

TEST_F(TaskGuardTest, BeginRunAndEnd) {
    ASSERT_TRUE(guard.Begin("停止", true, true));
    EXPECT_TRUE(guard.IsRunning());
    EXPECT_EQ(order.caption, "停止");
    EXPECT_TRUE(order.enabled);
    EXPECT_FALSE(query.enabled);
    EXPECT_FALSE(importButton.enabled);
    EXPECT_FALSE(list.redraw);
    EXPECT_TRUE(guard.ShouldContinue(3, 2));
    EXPECT_FALSE(guard.ShouldContinue(3, 3));

    EXPECT_FALSE(guard.Begin("停止导入", true, true)) << "one job at a time";
    EXPECT_EQ(order.caption, "停止");

    guard.End(true);
    EXPECT_TRUE(guard.IsIdle());
    EXPECT_EQ(order.caption, "下单");
    EXPECT_TRUE(order.enabled && query.enabled && importButton.enabled && list.redraw);
}

// A second click while a job runs asks it to stop: the button says so and is disabled, and the
// job's next check ends it.
TEST_F(TaskGuardTest, SecondClickRequestsStop) {
    ASSERT_TRUE(guard.Begin("停止", true, false));
    auto keepGoing = guard.ContinueCallback();
    EXPECT_TRUE(keepGoing(10, 0));
    guard.RequestStop();
    EXPECT_EQ(order.caption, "正在停止");
    EXPECT_FALSE(order.enabled);
    EXPECT_FALSE(keepGoing(10, 1));
    EXPECT_EQ(guard.state(), TaskGuard::State::StopRequested);
    guard.RequestStop("still stopping");
    EXPECT_EQ(order.caption, "still stopping");
    guard.End(false);
    EXPECT_TRUE(guard.IsIdle());
    EXPECT_EQ(order.caption, "下单");
}

TEST_F(TaskGuardTest, StopOnAnIdleGuardChangesNothing) {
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
    std::stop_callback tell(first, [&] { told = true; });
    guard.RequestStop();
    EXPECT_TRUE(first.stop_requested());
    EXPECT_TRUE(told);
    guard.RequestStop("still stopping");  // already stopping: stays stopped
    EXPECT_TRUE(first.stop_requested());
    guard.End(false);

    ASSERT_TRUE(guard.Begin("停止", true, false));
    const std::stop_token second = guard.StopToken();
    EXPECT_FALSE(second.stop_requested());
    EXPECT_TRUE(first.stop_requested()) << "the old job's token stays stopped";
    guard.End(false);
}

TEST_F(TaskGuardTest, ButtonThatDoesNotBecomeStopIsDisabled) {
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
