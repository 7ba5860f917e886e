/*
 * Keeps one pump pointer per thread; ServiceMessages does nothing on a thread that never installed
 * one.
 */
#include "core/app/message_pump.h"

namespace kelvari::app {
namespace {
thread_local MessagePump* threadPump = nullptr;
}

void SetThreadMessagePump(MessagePump* pump) {
    threadPump = pump;
}

MessagePump* ThreadMessagePump() {
    return threadPump;
}

void ServiceMessages() {
    if (threadPump)
        threadPump->ServicePending();
}

}  // namespace kelvari::app
