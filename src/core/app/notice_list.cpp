/*
 * A first-in, first-out queue of notices behind one mutex: Append adds at the back, and TakeFirst
 * removes and returns the front one, or nullopt when the queue is empty.
 */
#include "core/app/notice_list.h"

namespace kelvari::app {

void NoticeList::Append(Notice notice) {
    std::lock_guard lock(mutex_);
    notices_.push_back(std::move(notice));
}

std::optional<Notice> NoticeList::TakeFirst() {
    std::lock_guard lock(mutex_);
    if (notices_.empty())
        return std::nullopt;
    // Moved out before pop_front destroys the front element.
    Notice first = std::move(notices_.front());
    notices_.pop_front();
    return first;
}

bool NoticeList::Empty() const {
    std::lock_guard lock(mutex_);
    return notices_.empty();
}

std::size_t NoticeList::Size() const {
    std::lock_guard lock(mutex_);
    return notices_.size();
}

void NoticeList::Clear() {
    std::lock_guard lock(mutex_);
    notices_.clear();
}

}  // namespace kelvari::app
