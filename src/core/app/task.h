#pragma once
// Worker threads and the waits that keep the calling thread's windows alive.
//
//   TaskHandle t = StartTask([](int) { return DoWork(); });
//   WaitTask(t);                 // services window messages every 15 ms while it waits
//   int code = TaskExitCode(t);
//   CloseTaskHandle(t);

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>

namespace kelvari::app {

using TaskProcedure = std::function<int(int parameter)>;

class Task;
// A started thread; an empty handle stands for a thread that could not be created.
using TaskHandle = std::shared_ptr<Task>;

// The exit code of a task that is still running.
inline constexpr int kTaskStillActive = 259;
// One slice of WaitTask.
inline constexpr std::chrono::milliseconds kWaitSlice{15};

// The stack reservation used for a requested size: 0 keeps the default; a size below 8192 gets
// 8192; any other size is lowered to a multiple of 4096.
std::size_t TaskStackSize(std::size_t requested);

// Starts the procedure on a new thread with the parameter. A suspended task waits for
// ResumeTask before it runs. Returns an empty handle when the thread cannot be created.
TaskHandle StartTask(TaskProcedure procedure, int parameter = 0, bool suspended = false,
                     std::size_t stackSize = 0);
void ResumeTask(const TaskHandle& task);

// Lets the thread run on unwatched. False for an empty handle.
bool CloseTaskHandle(TaskHandle& task);

// Waits for the thread to end, in 15 ms slices, servicing the calling thread's window messages
// after every slice that timed out. Without a time-out (or -1) it waits for good; with T ms it
// waits at most T / 15 + 1 slices. True when the thread has ended; false on time-out or for an
// empty handle.
bool WaitTask(const TaskHandle& task, int timeoutMs = -1);

// The value the procedure returned; kTaskStillActive while it runs; -1 for an empty handle.
int TaskExitCode(const TaskHandle& task);

// Waits the given time while servicing window messages. 0 returns at once.
void PumpingDelay(int milliseconds);

// A manual-reset event: the waitable object of WaitObjectPumping.
class WaitableEvent {
public:
    void Set();
    void Reset();
    bool IsSet() const;
    // True when set within the time.
    bool WaitFor(std::chrono::milliseconds limit) const;

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    bool set_ = false;
};

// Waits for the event while servicing window messages. False for a null event and on time-out
// (timeoutMs < 0: no limit). Messages are serviced every 15 ms while it waits.
bool WaitObjectPumping(const WaitableEvent* event, int timeoutMs = -1);

}  // namespace kelvari::app
