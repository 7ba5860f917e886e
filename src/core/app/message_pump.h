#pragma once
// "Servicing window messages" during a wait. The core has no windows; the desktop plugs its event
// loop in for the GUI thread, and on every other thread servicing messages does nothing.

#include <chrono>

namespace kelvari::app {

class MessagePump {
public:
    virtual ~MessagePump() = default;
    // Handles every event pending for this thread and returns.
    virtual void ServicePending() = 0;
    // Blocks until an event arrives or the limit has passed, then handles what is pending.
    virtual void WaitAndService(std::chrono::milliseconds limit) = 0;
};

// Installs the pump of the calling thread (nullptr removes it). The pump must outlive its use.
void SetThreadMessagePump(MessagePump* pump);
MessagePump* ThreadMessagePump();

// Services the calling thread's messages, if it has a pump.
void ServiceMessages();

}  // namespace kelvari::app
