#pragma once
// The cancellable busy state of a long table job, bound to the list view it fills, the button
// that started it (which turns into its stop button) and the controls to disable meanwhile.
//
//   if (guard.IsRunning()) { guard.RequestStop(); return; }
//   if (!guard.Begin("停止导入", true, true)) return;
//   for (int i = 0; guard.ShouldContinue(n, i); ++i) ImportRow(i);
//   guard.End(true);
//
// The state changes atomically and may be read from any thread; the control changes are made
// by the thread that calls Begin, RequestStop and End (the GUI thread).

#include <atomic>
#include <functional>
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
    // disabled. False, with nothing changed, when a job already runs.
    bool Begin(std::string_view stopCaption, bool buttonBecomesStop, bool freezeListView);
    // Running -> stop requested; the button shows the caption and is disabled. Idle: no change.
    void RequestStop(std::string_view caption = kStoppingCaption);
    // Restores the controls and returns to idle.
    void End(bool redrawListView);
    void SetOthersDisabled(bool disabled);

private:
    std::atomic<int> state_{0};
    GuardedListView* listView_ = nullptr;
    GuardedControl* button_ = nullptr;
    std::string boundCaption_;
    std::vector<GuardedControl*> others_;
};

}  // namespace kelvari::app
