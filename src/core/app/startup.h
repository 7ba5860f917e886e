#pragma once
// The spine of the process: the process-wide objects and the start-up steps that need no
// window. The desktop program runs them in this order:
//
//   auto globals = std::make_shared<AppGlobals>();
//   if (RunStartupRoutine(*globals, environment) == StartupOutcome::EndWithoutWindow) return 0;
//   StartStartupTask(globals);   // agent lookup and update check on their own thread
//   ... login window, skin, event loop ...
//   globals->ShutDown();         // log flushed, Config.ini saved

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/api/api_client.h"
#include "core/app/config_store.h"
#include "core/app/log_writer.h"
#include "core/app/notice_list.h"
#include "core/app/task.h"
#include "core/app/task_guard.h"
#include "core/platform/processes.h"

namespace kelvari::app {

// The version as window titles show it.
inline constexpr std::string_view kVersionTitle = "V1.3.0";
inline constexpr std::string_view kConfigFileName = "Config.ini";
inline constexpr std::string_view kUninstallerFileName = "uninst.exe";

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

// The process-wide objects, created before anything else runs.
class AppGlobals {
public:
    AppGlobals();
    // Runs ShutDown.
    ~AppGlobals();
    AppGlobals(const AppGlobals&) = delete;
    AppGlobals& operator=(const AppGlobals&) = delete;

    // Flushes the log, then saves Config.ini to its remembered path. Safe to call again.
    void ShutDown();

    LogWriter log;
    ConfigStore config;
    AgentRecord agent;
    api::ApiClient api;
    TaskGuard orderGuard;    // the order table's batch jobs
    TaskGuard historyGuard;  // order-history queries
    NoticeList notices;
};

struct StartupEnvironment {
    std::string runDirectory;    // Config.ini and logs
    std::string programFolder;   // the executable's folder: running copies, Updater.exe, uninst.exe
    std::string executableName;  // this program's file name
    std::vector<std::string> arguments;           // positional arguments after the program name
    platform::ProcessLayer* processes = nullptr;  // SystemProcesses() when null
    std::function<void()> installFatalErrorHandler;
};

enum class StartupOutcome { ShowLoginWindow, EndWithoutWindow };

// Opens Config.ini (remembering its path), hands a recorded update over to the updater (and
// then ends: the caller shows no window), installs the fatal-error handler, opens the log,
// deletes the file named by the first argument, reads the agent name and sets the base URL.
StartupOutcome RunStartupRoutine(AppGlobals& globals, const StartupEnvironment& environment);

// The product name of the installer's version information with every "Kelvari" removed;
// "" when the file is missing or unreadable.
std::string ReadAgentName(const std::string& uninstallerPath);

// Deletes the file; an empty name, a folder or any failure is ignored.
void DeleteNamedFile(const std::string& path);

// The agent lookup (fills the record on success) and the update check (records the package and
// saves Config.ini). Runs on the start-up task's thread.
void RunStartupTask(AppGlobals& globals);

// Starts RunStartupTask on its own thread and lets it run unwatched. The thread shares the
// objects, so they outlive it even when the program ends first.
void StartStartupTask(std::shared_ptr<AppGlobals> globals);

}  // namespace kelvari::app
