#pragma once
// The desktop's job runner: service calls, imports, exports, pastes and batch submissions run on
// its owned worker threads, and what they produce comes back to the GUI thread queued, unless
// the window that asked is gone by then. The application shell owns it; at shut-down the
// running jobs are asked to stop and waited for.
//
//   jobs.Run<Answer>(this, [&api](std::stop_token) { return Ask(api); },
//                    [this](Answer a) { Show(a); });               // `this` is the window
//
//   JobRunner::Poster post = jobs.PosterFor(this);                 // made on the GUI thread
//   jobs.Run(this, [post](std::stop_token stop) { ... post([=] { ShowProgress(n); }); ... });

#include <QObject>
#include <QPointer>
#include <chrono>
#include <functional>
#include <memory>
#include <stop_token>
#include <utility>

#include "core/app/job_pool.h"

namespace kelvari::desktop {

class JobRunner : public QObject {
    Q_OBJECT
public:
    // How long the shut-down waits for running jobs: longer than the client's time-out, which
    // bounds every service call.
    static constexpr std::chrono::milliseconds kShutDownBound{60 * 1000};

    explicit JobRunner(int maxThreads = 8, QObject* parent = nullptr);
    // Shuts down (without a bound).
    ~JobRunner() override;

    // Runs `work` on a worker and then `done` with its result on the GUI thread, unless
    // `context` has been destroyed by then. The work's token is stopped by the shut-down and by
    // `stopWith` (a busy guard's token: its stop button). Call on the GUI thread.
    template <typename Result>
    void Run(QObject* context, std::function<Result(std::stop_token)> work,
             std::function<void(Result)> done, std::stop_token stopWith = {}) {
        QPointer<QObject> target(context);
        Submit(
            [this, target, work = std::move(work), done = std::move(done)](std::stop_token st) {
                auto result = std::make_shared<Result>(work(st));
                if (done)
                    Deliver(target, [done, result] { done(std::move(*result)); });
            },
            std::move(stopWith));
    }
    void Run(QObject* context, std::function<void(std::stop_token)> work,
             std::function<void()> done = {}, std::stop_token stopWith = {});

    // Runs a function on the GUI thread unless the window is gone; callable from any thread.
    using Poster = std::function<void(std::function<void()>)>;
    // Made on the GUI thread, for the window `context`.
    Poster PosterFor(QObject* context);

    // Takes no more jobs, drops those not started, asks the running ones to stop and waits up
    // to `bound` for them. True when none runs any more.
    bool ShutDown(std::chrono::milliseconds bound);
    // Waits (without running the event loop) until no job is queued or running.
    bool WaitIdle(std::chrono::milliseconds bound) const { return pool_.WaitIdle(bound); }
    int Pending() const { return pool_.Pending(); }

private:
    void Submit(app::JobPool::Job job, std::stop_token stopWith);
    // Posts to this object, which lives on the GUI thread as long as any job may run.
    void Deliver(const QPointer<QObject>& target, std::function<void()> function);

    app::JobPool pool_;
};

// Lets through at most one report every 50 ms: a worker reports every row, the window needs to
// hear of it a few times a second. Used on one worker thread.
class ThrottledPoster {
public:
    explicit ThrottledPoster(JobRunner::Poster post) : post_(std::move(post)) {}
    void operator()(std::function<void()> report) {
        const auto now = std::chrono::steady_clock::now();
        if (now - last_ < std::chrono::milliseconds(50))
            return;
        last_ = now;
        post_(std::move(report));
    }

private:
    JobRunner::Poster post_;
    std::chrono::steady_clock::time_point last_{};
};

}  // namespace kelvari::desktop
