/*
 * Tests the desktop's Qt helpers. A TaskGuard bound to wrapped buttons and a view relabels,
 * enables and freezes them as a task begins, is asked to stop and ends. Task waits and
 * PumpingDelay keep the GUI thread's event loop running, so a timer keeps ticking. RunInBackground
 * hands its result to the callback only while the context object still exists.
 */
#include "desktop/app/qt_support.h"

#include <QPushButton>
#include <QTableView>
#include <QTimer>
#include <atomic>
#include <thread>

#include "core/app/task.h"
#include "core/app/task_guard.h"
#include "desktop_testing.h"

namespace kelvari::desktop {
namespace {

TEST(QtSupport, TaskGuardDrivesRealButtonsAndViews) {
    QWidget window;
    auto* start = new QPushButton(QStringLiteral("导入"), &window);
    auto* other = new QPushButton(QStringLiteral("清空"), &window);
    auto* view = new QTableView(&window);
    GuardedButton startControl(start), otherControl(other);
    GuardedView viewControl(view);
    app::TaskGuard guard;
    // The start control carries the stop text while a task runs; the controls in the list are
    // disabled for that time.
    guard.Bind(&viewControl, &startControl, {&otherControl});
    window.show();

    ASSERT_TRUE(guard.Begin("停止导入", true, true));
    EXPECT_EQ(start->text(), QStringLiteral("停止导入"));
    EXPECT_TRUE(start->isEnabled());
    EXPECT_FALSE(other->isEnabled());
    EXPECT_FALSE(view->updatesEnabled());
    // After a stop request the start button reads 正在停止 and stays disabled until End restores its
    // own text.
    guard.RequestStop();
    EXPECT_EQ(start->text(), QStringLiteral("正在停止"));
    EXPECT_FALSE(start->isEnabled());
    guard.End(true);
    EXPECT_EQ(start->text(), QStringLiteral("导入"));
    EXPECT_TRUE(start->isEnabled() && other->isEnabled());
    EXPECT_TRUE(view->updatesEnabled() && view->viewport()->updatesEnabled());

    // A control that is gone is skipped.
    delete other;
    // Begin still succeeds with one bound button deleted, since the guard skips it.
    EXPECT_TRUE(guard.Begin("停止", true, false));
    guard.End(false);
}

TEST(QtSupport, WaitsKeepTheEventLoopRunning) {
    // The test program installs the pump for its GUI thread, as the client does.
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start(5);
    app::TaskHandle task = app::StartTask([](int) {
        std::this_thread::sleep_for(std::chrono::milliseconds(120));
        return 7;
    });
    EXPECT_TRUE(app::WaitTask(task));
    EXPECT_EQ(app::TaskExitCode(task), 7);
    // A 5 ms timer over a 120 ms task ticks at least three times only if the wait kept handling
    // events.
    EXPECT_GE(ticks, 3);
    const int before = ticks;
    app::PumpingDelay(60);
    EXPECT_GT(ticks, before);
}

TEST(QtSupport, BackgroundResultsReachOnlyALivingContext) {
    auto context = std::make_unique<QObject>();
    std::atomic<bool> release{false};
    int delivered = 0;
    RunInBackground<int>(
        context.get(), [] { return 41; }, [&](int value) { delivered = value + 1; });
    ASSERT_TRUE(testing::WaitFor([&] { return delivered == 42; }));

    RunInBackground<int>(
        context.get(),
        [&] {
            while (!release)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            return 1;
        },
        [&](int) { delivered = -1; });
    // The context dies before the second job returns, so its callback must not run and delivered
    // stays 42.
    context.reset();
    release = true;
    QTest::qWait(100);
    EXPECT_EQ(delivered, 42);
}

}  // namespace
}  // namespace kelvari::desktop
