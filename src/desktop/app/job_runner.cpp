/*
 * Runs jobs on an app::JobPool and brings their results back to the GUI thread. Run wraps the work
 * so that done is posted through Deliver, which queues a call on this object and checks the
 * window's QPointer only when that call runs. Submit links the caller's stop token into a stop
 * source made for each job, which the pool's shut-down also stops.
 */
#include "desktop/app/job_runner.h"

#include <QMetaObject>

namespace kelvari::desktop {

JobRunner::JobRunner(int maxThreads, QObject* parent) : QObject(parent), pool_(maxThreads) {}

JobRunner::~JobRunner() {
    // Waits with no bound, so destruction blocks until every running job has returned.
    pool_.ShutDown(std::chrono::milliseconds::max());
}

void JobRunner::Run(QObject* context, std::function<void(std::stop_token)> work,
                    std::function<void()> done, std::stop_token stopWith) {
    QPointer<QObject> target(context);
    Submit(
        [this, target, work = std::move(work), done = std::move(done)](std::stop_token st) {
            work(st);
            if (done)
                Deliver(target, done);
        },
        std::move(stopWith));
}

JobRunner::Poster JobRunner::PosterFor(QObject* context) {
    QPointer<QObject> target(context);
    return [this, target](std::function<void()> function) { Deliver(target, std::move(function)); };
}

bool JobRunner::ShutDown(std::chrono::milliseconds bound) {
    return pool_.ShutDown(bound);
}

void JobRunner::Submit(app::JobPool::Job job, std::stop_token stopWith) {
    std::stop_source source;
    pool_.Submit(
        [job = std::move(job), stopWith = std::move(stopWith), source](std::stop_token token) {
            // The caller's stop reaches the job through the job's own source, which the
            // shut-down stops too.
            std::stop_callback bridge(stopWith, [source]() mutable { source.request_stop(); });
            // The bridge lives only while the job runs, so the caller's stop reaches the job's
            // token only during the job's run.
            job(token);
        },
        source);
}

void JobRunner::Deliver(const QPointer<QObject>& target, std::function<void()> function) {
    // The pointer is only looked at on the GUI thread, where the window is destroyed.
    QMetaObject::invokeMethod(
        this,
        [target, function = std::move(function)] {
            // A window destroyed before this queued call runs gets nothing; the function is
            // dropped unrun.
            if (target)
                function();
        },
        Qt::QueuedConnection);
}

}  // namespace kelvari::desktop
