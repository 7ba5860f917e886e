#include "core/startup/app_globals.h"

namespace kelvari::startup {

api::AgentInfo AgentRecord::Get() const {
    std::lock_guard lock(mutex_);
    return info_;
}

std::string AgentRecord::Name() const {
    std::lock_guard lock(mutex_);
    return info_.name;
}

void AgentRecord::Set(const api::AgentInfo& info) {
    std::lock_guard lock(mutex_);
    info_ = info;
}

void AgentRecord::SetName(std::string name) {
    std::lock_guard lock(mutex_);
    info_.name = std::move(name);
}

AppGlobals::AppGlobals() : api(&log) {}

AppGlobals::~AppGlobals() {
    ShutDown();
}

void AppGlobals::ShutDown() {
    log.Flush();
    config.Save();
}

}  // namespace kelvari::startup
