#pragma once
// The cancellable busy state of a long table job, bound to the list view it fills, the button
// that started it (which turns into its stop button) and the controls to disable meanwhile.
//
//   on the GUI thread, at a press:
//     if (guard.IsRunning()) { guard.RequestStop(); return; }
//     if (!guard.Begin("停止导入", true, true)) return;
//     run ImportOrderFile(table, path, guard.StopToken(), progress) on a worker;
//   on the GUI thread, when the worker has ended:
//     guard.End(true);
//
// Begin, RequestStop, End and StopToken are called by the thread that owns the bound controls
// (the GUI thread, or a command-line program's main thread); the job itself sees only the stop
// token. The state changes atomically and may be read from any thread.

#include <atomic>
#include <functional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace kelvari::app {

// What a guard needs of a control; the desktop implements these over its widgets.
class GuardedControl {
public:
    virtual ~GuardedControl() = default;
    virtual std::string Caption() const = 0;
    virtual void SetCaption(std::string_view caption) = 0;
    virtual void SetEnabled(bool enabled) = 0;
};

class GuardedListView {
public:
    virtual ~GuardedListView() = default;
    // Freezes (false) or resumes (true) the drawing of the view.
    virtual void SetRedraw(bool redraw) = 0;
};

class TaskGuard {
public:
    enum class State : int { Idle = 0, Running = 1, StopRequested = 2 };

    static constexpr std::string_view kStoppingCaption = "正在停止";

    // True while the job runs and current < last: the loop condition of the jobs.
    bool ShouldContinue(int last, int current) const;
    // A callable that forwards to ShouldContinue of this guard (which must outlive it).
    std::function<bool(int, int)> ContinueCallback();

    // Records the controls and the button's current caption. Null pointers are allowed.
    void Bind(GuardedListView* listView, GuardedControl* button,
              std::vector<GuardedControl*> others);

    bool IsRunning() const { return state() == State::Running; }
    bool IsIdle() const { return state() == State::Idle; }
    State state() const { return static_cast<State>(state_.load()); }

    // Idle -> running: the button shows the stop caption and stays enabled (or is disabled when
    // it does not become the stop button), the list view may be frozen, the other controls are
    // disabled, and the job gets a fresh stop token. False, with nothing changed, when a job
    // already runs.
    bool Begin(std::string_view stopCaption, bool buttonBecomesStop, bool freezeListView);
    // Running -> stop requested: the job's token is stopped and the button shows the caption and
    // is disabled. Idle: no change.
    void RequestStop(std::string_view caption = kStoppingCaption);
    // Restores the controls and returns to idle.
    void End(bool redrawListView);
    void SetOthersDisabled(bool disabled);

    // The token of the current (or last) job, to be handed to the job's loop.
    std::stop_token StopToken() const { return stop_.get_token(); }

private:
    std::atomic<int> state_{0};
    std::stop_source stop_;
    GuardedListView* listView_ = nullptr;
    GuardedControl* button_ = nullptr;
    std::string boundCaption_;
    std::vector<GuardedControl*> others_;
};

}  // namespace kelvari::app
