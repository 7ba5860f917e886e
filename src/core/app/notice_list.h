#pragma once
// The pending service notices: filled by the notice loader's thread, shown one after another by
// the main window. Every operation takes the list's lock, so both threads may use it.

#include <deque>
#include <mutex>
#include <optional>
#include <string>

namespace kelvari::app {

struct Notice {
    std::string message;      // heading
    std::string description;  // body (HTML)
    int durationMs = 20000;
};

class NoticeList {
public:
    void Append(Notice notice);
    // The first notice, removed from the list; nullopt when the list is empty.
    std::optional<Notice> TakeFirst();
    bool Empty() const;
    std::size_t Size() const;
    void Clear();

private:
    mutable std::mutex mutex_;
    std::deque<Notice> notices_;
};

}  // namespace kelvari::app
