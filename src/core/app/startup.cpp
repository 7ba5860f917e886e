/*
 * Builds the process's shared objects and runs start-up. AppGlobals holds the log, configuration,
 * agent record, API client, task guards and notices. RunStartupRoutine opens Config.ini and may
 * hand a recorded update to the updater and end the run; otherwise it opens the log and reads the
 * agent name. RunStartupTask later fills the agent record and records any update package, on a
 * detached thread that holds its own shared reference to the globals.
 */
#include "core/app/startup.h"

#include <unistd.h>

#include "core/app/update_handover.h"
#include "core/platform/files.h"
#include "core/platform/pe_version.h"
#include "core/text/replace.h"

namespace kelvari::app {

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

// log is declared before api in AppGlobals, so it is already constructed when api receives its
// address.
AppGlobals::AppGlobals() : api(&log) {}

AppGlobals::~AppGlobals() {
    ShutDown();
}

void AppGlobals::ShutDown() {
    log.Flush();
    config.Save();
}

std::string ReadAgentName(const std::string& uninstallerPath) {
    auto strings = platform::ReadVersionStrings(uninstallerPath);
    if (!strings)
        return {};
    std::string name = platform::VersionString(*strings, "ProductName");
    text::ReplaceAll(name, api::kProductWord, "");
    return name;
}

void DeleteNamedFile(const std::string& path) {
    if (path.empty())
        return;
    // unlink removes files and links only, never a folder.
    ::unlink(path.c_str());
}

StartupOutcome RunStartupRoutine(AppGlobals& globals, const StartupEnvironment& environment) {
    platform::ProcessLayer& processes =
        environment.processes ? *environment.processes : platform::SystemProcesses();

    globals.config.Open(platform::JoinPath(environment.runDirectory, kConfigFileName), true);
    // The hand-over runs before the fatal-error handler is installed and the log is opened, so a
    // run that ends here does neither.
    if (EndsProgram(HandOverUpdate(globals.config, environment.programFolder,
                                   environment.executableName, processes))) {
        return StartupOutcome::EndWithoutWindow;
    }
    if (environment.installFatalErrorHandler)
        environment.installFatalErrorHandler();
    globals.log.Open(platform::JoinPath(environment.runDirectory, "logs"));
    // With no arguments the name is empty and DeleteNamedFile returns at once.
    DeleteNamedFile(environment.arguments.empty() ? std::string() : environment.arguments[0]);
    globals.agent.SetName(
        ReadAgentName(platform::JoinPath(environment.programFolder, kUninstallerFileName)));
    globals.api.SetBaseUrl("");
    return StartupOutcome::ShowLoginWindow;
}

void RunStartupTask(AppGlobals& globals) {
    api::AgentInfo agent;
    agent.name = globals.agent.Name();
    // The record is replaced only when the lookup succeeds; otherwise it keeps the name set at
    // start-up.
    if (globals.api.GetAgent(agent.name, agent))
        globals.agent.Set(agent);
    const std::string package = globals.api.CheckUpdate(api::kProductWord, api::kProgramVersion);
    if (!package.empty())
        RecordUpdatePackage(globals.config, package);
}

void StartStartupTask(std::shared_ptr<AppGlobals> globals) {
    // The lambda holds a copy of the shared pointer, which keeps the globals alive until the task
    // ends.
    TaskHandle task = StartTask([globals](int) {
        RunStartupTask(*globals);
        return 0;
    });
    CloseTaskHandle(task);
}

}  // namespace kelvari::app
