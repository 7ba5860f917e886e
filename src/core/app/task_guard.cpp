/*
 * Moves one cancellable job through idle, running and stop requested, changing state by
 * compare-and-exchange and updating the bound button, list view and other controls at each step.
 * The job itself only polls ShouldContinue or the stop token.
 */
#include "core/app/task_guard.h"

namespace kelvari::app {

bool TaskGuard::ShouldContinue(int last, int current) const {
    // Only Running counts, so a requested stop ends the loop: with last 10, current 9 gives true
    // and current 10 gives false.
    return IsRunning() && current < last;
}

std::function<bool(int, int)> TaskGuard::ContinueCallback() {
    return [this](int last, int current) { return ShouldContinue(last, current); };
}

void TaskGuard::Bind(GuardedListView* listView, GuardedControl* button,
                     std::vector<GuardedControl*> others) {
    listView_ = listView;
    button_ = button;
    boundCaption_ = button ? button->Caption() : std::string();
    others_ = std::move(others);
}

bool TaskGuard::Begin(std::string_view stopCaption, bool buttonBecomesStop, bool freezeListView) {
    int expected = static_cast<int>(State::Idle);
    // Fails while Running or StopRequested, so a second Begin before End changes nothing.
    if (!state_.compare_exchange_strong(expected, static_cast<int>(State::Running)))
        return false;
    // A token handed to an earlier job stays stopped; this job's token starts unstopped.
    stop_ = std::stop_source();
    if (freezeListView && listView_)
        listView_->SetRedraw(false);
    if (button_) {
        if (buttonBecomesStop) {
            button_->SetCaption(stopCaption);
            button_->SetEnabled(true);
        } else {
            button_->SetEnabled(false);
        }
    }
    SetOthersDisabled(true);
    return true;
}

void TaskGuard::RequestStop(std::string_view caption) {
    int expected = static_cast<int>(State::Running);
    // A repeated request while already stopping passes through and sets the caption again.
    if (!state_.compare_exchange_strong(expected, static_cast<int>(State::StopRequested)) &&
        expected != static_cast<int>(State::StopRequested)) {
        return;  // idle
    }
    stop_.request_stop();
    if (button_) {
        button_->SetCaption(caption);
        button_->SetEnabled(false);
    }
}

void TaskGuard::End(bool redrawListView) {
    if (redrawListView && listView_)
        listView_->SetRedraw(true);
    if (button_) {
        button_->SetCaption(boundCaption_);
        button_->SetEnabled(true);
    }
    SetOthersDisabled(false);
    // The stop source is left stopped; only the next Begin replaces it.
    state_.exchange(static_cast<int>(State::Idle));
}

void TaskGuard::SetOthersDisabled(bool disabled) {
    for (GuardedControl* c : others_)
        if (c)
            c->SetEnabled(!disabled);
}

}  // namespace kelvari::app
