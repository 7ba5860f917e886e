#include "core/app/task.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <thread>

#include "core/app/message_pump.h"

namespace kelvari::app {

class Task {
public:
    TaskProcedure procedure;
    int parameter = 0;

    WaitableEvent started;  // set when the task may run
    WaitableEvent ended;
    std::atomic<int> exitCode{kTaskStillActive};
};

namespace {

void* RunTask(void* arg) {
    // The thread keeps its own reference so the state outlives a closed handle.
    std::shared_ptr<Task> task(*static_cast<std::shared_ptr<Task>*>(arg));
    delete static_cast<std::shared_ptr<Task>*>(arg);
    task->started.WaitFor(std::chrono::milliseconds::max());
    int code = task->procedure ? task->procedure(task->parameter) : 0;
    task->exitCode.store(code);
    task->ended.Set();
    return nullptr;
}

}  // namespace

std::size_t TaskStackSize(std::size_t requested) {
    if (requested == 0)
        return 0;
    if (requested < 8192)
        return 8192;
    return requested / 4096 * 4096;
}

TaskHandle StartTask(TaskProcedure procedure, int parameter, bool suspended,
                     std::size_t stackSize) {
    auto task = std::make_shared<Task>();
    task->procedure = std::move(procedure);
    task->parameter = parameter;
    if (!suspended)
        task->started.Set();

    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0)
        return nullptr;
    if (std::size_t size = TaskStackSize(stackSize); size != 0) {
        // The platform has its own floor for thread stacks.
        pthread_attr_setstacksize(&attr, std::max<std::size_t>(size, PTHREAD_STACK_MIN));
    }
    // Threads are detached from the start: the end is seen through the task's event, and a
    // handle that is simply dropped leaks nothing.
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    auto* arg = new std::shared_ptr<Task>(task);
    pthread_t thread;
    int rc = pthread_create(&thread, &attr, RunTask, arg);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        delete arg;
        return nullptr;
    }
    return task;
}

void ResumeTask(const TaskHandle& task) {
    if (task)
        task->started.Set();
}

bool CloseTaskHandle(TaskHandle& task) {
    if (!task)
        return false;
    task.reset();
    return true;
}

bool WaitTask(const TaskHandle& task, int timeoutMs) {
    if (!task)
        return false;
    if (timeoutMs < 0) {
        while (!task->ended.WaitFor(kWaitSlice))
            ServiceMessages();
        return true;
    }
    const int slices = timeoutMs / static_cast<int>(kWaitSlice.count()) + 1;
    for (int i = 0; i < slices; ++i) {
        if (task->ended.WaitFor(kWaitSlice))
            return true;
        ServiceMessages();
    }
    return false;
}

int TaskExitCode(const TaskHandle& task) {
    if (!task)
        return -1;
    return task->exitCode.load();
}

void PumpingDelay(int milliseconds) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(milliseconds, 0));
    for (;;) {
        // The timer is looked at before any pending message.
        const auto now = Clock::now();
        if (now >= deadline)
            return;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
        if (MessagePump* pump = ThreadMessagePump()) {
            pump->WaitAndService(left);
        } else {
            std::this_thread::sleep_for(left);
        }
    }
}

void WaitableEvent::Set() {
    // Notified under the lock: a waiter that wakes may destroy the event as soon as it can take
    // the lock, so Set must be done with the event before letting go of it.
    std::lock_guard lock(mutex_);
    set_ = true;
    changed_.notify_all();
}

void WaitableEvent::Reset() {
    std::lock_guard lock(mutex_);
    set_ = false;
}

bool WaitableEvent::IsSet() const {
    std::lock_guard lock(mutex_);
    return set_;
}

bool WaitableEvent::WaitFor(std::chrono::milliseconds limit) const {
    std::unique_lock lock(mutex_);
    if (limit == std::chrono::milliseconds::max()) {
        changed_.wait(lock, [this] { return set_; });
        return true;
    }
    return changed_.wait_for(lock, limit, [this] { return set_; });
}

bool WaitObjectPumping(const WaitableEvent* event, int timeoutMs) {
    if (!event)
        return false;
    MessagePump* pump = ThreadMessagePump();
    if (!pump) {
        return event->WaitFor(timeoutMs < 0 ? std::chrono::milliseconds::max()
                                            : std::chrono::milliseconds(timeoutMs));
    }
    // The wait alternates short looks at the event with servicing messages. Unlike a wait that
    // restarts its time-out on every message, the total stays within the time-out.
    using Clock = std::chrono::steady_clock;
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        if (event->WaitFor(kWaitSlice))
            return true;
        pump->ServicePending();
        if (timeoutMs >= 0 && Clock::now() >= deadline)
            return event->IsSet();
    }
}

}  // namespace kelvari::app
