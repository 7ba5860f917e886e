#pragma once
// The process-wide objects of the desktop program, created once before anything else runs and
// passed to the windows that need them. Per-window state (a tab's busy guards, its tables) lives
// with the window, not here.

#include <mutex>
#include <string>

#include "core/api/api_client.h"
#include "core/app/config_store.h"
#include "core/app/log_writer.h"
#include "core/app/notice_list.h"
#include "core/startup/credential_keys.h"

namespace kelvari::startup {

// The reseller's branding: the name is set at start-up, the rest by the start-up task while
// windows may already read it, hence the lock.
class AgentRecord {
public:
    api::AgentInfo Get() const;
    std::string Name() const;
    void Set(const api::AgentInfo& info);
    void SetName(std::string name);

private:
    mutable std::mutex mutex_;
    api::AgentInfo info_;
};

class AppGlobals {
public:
    AppGlobals();
    // Runs ShutDown.
    ~AppGlobals();
    AppGlobals(const AppGlobals&) = delete;
    AppGlobals& operator=(const AppGlobals&) = delete;

    // Flushes the log, then saves Config.ini to its remembered path. Safe to call again.
    void ShutDown();

    app::LogWriter log;
    app::ConfigStore config;
    AgentRecord agent;
    api::ApiClient api;
    app::NoticeList notices;
    CredentialKeys credentials;  // the remembered password's key
};

}  // namespace kelvari::startup
