#include "core/startup/startup.h"

#include <unistd.h>

#include "core/app/update_handover.h"
#include "core/platform/files.h"
#include "core/platform/pe_version.h"
#include "core/text/replace.h"

namespace kelvari::startup {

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
    if (app::EndsProgram(app::HandOverUpdate(globals.config, environment.programFolder,
                                             environment.executableName, processes))) {
        return StartupOutcome::EndWithoutWindow;
    }
    if (environment.installFatalErrorHandler)
        environment.installFatalErrorHandler();
    globals.log.Open(platform::JoinPath(environment.runDirectory, "logs"));
    DeleteNamedFile(environment.arguments.empty() ? std::string() : environment.arguments[0]);
    globals.agent.SetName(
        ReadAgentName(platform::JoinPath(environment.programFolder, kUninstallerFileName)));
    globals.api.SetBaseUrl("");
    return StartupOutcome::ShowLoginWindow;
}

void RunStartupTask(AppGlobals& globals) {
    api::AgentInfo agent;
    agent.name = globals.agent.Name();
    if (globals.api.GetAgent(agent.name, agent))
        globals.agent.Set(agent);
    const std::string package = globals.api.CheckUpdate(api::kProductWord, api::kProgramVersion);
    if (!package.empty())
        app::RecordUpdatePackage(globals.config, package);
}

}  // namespace kelvari::startup
