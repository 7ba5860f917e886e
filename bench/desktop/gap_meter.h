#pragma once
// For the desktop benchmarks: runs the GUI thread's event loop until a condition holds while a
// 10 ms timer notes the longest gap between its ticks (how long the window was unable to react).

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>

namespace kelvari::bench {

class GapMeter {
public:
    GapMeter() {
        timer_.setInterval(10);
        timer_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            const qint64 now = clock_.nsecsElapsed();
            longestNs_ = std::max(longestNs_, now - lastNs_);
            lastNs_ = now;
            ++ticks_;
        });
    }

    // Runs the event loop until `done()` holds, then a few ticks more so that the last paints
    // are measured too.
    template <typename Done>
    void RunUntil(Done done) {
        clock_.start();
        lastNs_ = longestNs_ = doneNs_ = 0;
        ticks_ = 0;
        timer_.start();
        while (!done())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        doneNs_ = clock_.nsecsElapsed();
        const int until = ticks_ + 5;
        while (ticks_ < until)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        timer_.stop();
    }

    double LongestMs() const { return longestNs_ / 1e6; }
    // From the start until `done` held.
    double ElapsedMs() const { return doneNs_ / 1e6; }
    // Since the start, while it runs.
    double NowMs() const { return clock_.nsecsElapsed() / 1e6; }

private:
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 lastNs_ = 0;
    qint64 longestNs_ = 0;
    qint64 doneNs_ = 0;
    int ticks_ = 0;
};

}  // namespace kelvari::bench
