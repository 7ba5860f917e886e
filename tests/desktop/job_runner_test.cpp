#include "desktop/app/job_runner.h"

#include <QPushButton>
#include <QTableView>
#include <atomic>
#include <latch>
#include <thread>

#include "support/stop_wait.h"

#include "core/app/task_guard.h"
#include "desktop/app/qt_support.h"
#include "desktop_testing.h"

namespace kelvari::desktop {
namespace {

using namespace std::chrono_literals;

using kelvari::testing::WaitForStop;

TEST(JobRunner, ResultsComeBackOnTheGuiThreadAndOnlyToALivingWindow) {
    JobRunner jobs;
    auto window = std::make_unique<QObject>();
    std::thread::id workedOn;
    std::thread::id deliveredOn;
    int delivered = 0;
    jobs.Run<int>(
        window.get(),
        [&](std::stop_token) {
            workedOn = std::this_thread::get_id();
            return 41;
        },
        [&](int value) {
            deliveredOn = std::this_thread::get_id();
            delivered = value + 1;
        });
    ASSERT_TRUE(testing::WaitFor([&] { return delivered == 42; }));
    EXPECT_NE(workedOn, std::this_thread::get_id());
    EXPECT_EQ(deliveredOn, std::this_thread::get_id());

    // The window goes while its job still works: the result is dropped.
    std::latch release(1);
    jobs.Run<int>(
        window.get(),
        [&](std::stop_token) {
            release.wait();
            return 1;
        },
        [&](int) { delivered = -1; });
    JobRunner::Poster post = jobs.PosterFor(window.get());
    window.reset();
    release.count_down();
    post([&] { delivered = -2; });
    ASSERT_TRUE(jobs.WaitIdle(60s));
    // Deliveries arrive in the order they were posted: once one for a living window has come,
    // the two for the gone window have had their turn.
    QObject alive;
    bool flushed = false;
    jobs.PosterFor (&alive)([&] { flushed = true; });
    ASSERT_TRUE(testing::WaitFor([&] { return flushed; }));
    EXPECT_EQ(delivered, 42);
}

TEST(JobRunner, ShutDownAsksARunningJobToStopAndWaitsForIt) {
    auto jobs = std::make_unique<JobRunner>();
    QObject window;
    std::latch started(1);
    std::atomic<bool> stopped{false};
    bool delivered = false;
    jobs->Run(
        &window,
        [&](std::stop_token stop) {
            started.count_down();
            WaitForStop(stop);
            stopped = true;
        },
        [&] { delivered = true; });
    started.wait();
    EXPECT_TRUE(jobs->ShutDown(JobRunner::kShutDownBound));
    EXPECT_TRUE(stopped);
    jobs.reset();  // what the job posted goes with the runner
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    EXPECT_FALSE(delivered);
}

TEST(JobRunner, AGuardsStopButtonStopsItsJob) {
    // The pattern of a table job: Begin on the GUI thread, the loop on a worker with the
    // guard's token, End when the result is back.
    QWidget window;
    auto* start = new QPushButton(QStringLiteral("导入"), &window);
    auto* other = new QPushButton(QStringLiteral("清空"), &window);
    auto* view = new QTableView(&window);
    GuardedButton startControl(start), otherControl(other);
    GuardedView viewControl(view);
    app::TaskGuard guard;
    guard.Bind(&viewControl, &startControl, {&otherControl});
    window.show();

    JobRunner jobs;
    ASSERT_TRUE(guard.Begin("停止导入", true, true));
    EXPECT_EQ(start->text(), QStringLiteral("停止导入"));
    EXPECT_TRUE(start->isEnabled());
    EXPECT_FALSE(other->isEnabled());
    EXPECT_FALSE(view->updatesEnabled());
    std::atomic<int> rows{0};
    bool ended = false;
    jobs.Run<int>(
        &window,
        [&rows](std::stop_token stop) {
            while (!stop.stop_requested())
                ++rows;
            return rows.load();
        },
        [&](int) {
            guard.End(true);
            ended = true;
        },
        guard.StopToken());
    ASSERT_TRUE(testing::WaitFor([&] { return rows > 0; }));
    guard.RequestStop();  // the click on the stop button
    EXPECT_EQ(start->text(), QStringLiteral("正在停止"));
    EXPECT_FALSE(start->isEnabled());
    ASSERT_TRUE(testing::WaitFor([&] { return ended; }));
    EXPECT_EQ(start->text(), QStringLiteral("导入"));
    EXPECT_TRUE(start->isEnabled() && other->isEnabled());
    EXPECT_TRUE(view->updatesEnabled() && view->viewport()->updatesEnabled());
}

}  // namespace
}  // namespace kelvari::desktop
