/*
 * Runs the start-up steps that need no window. RunStartupRoutine opens the config and configures
 * the credential keys, may hand over to the updater and stop there, and otherwise prepares the
 * log, the agent name and the client. RunStartupTask then makes the two service calls, and
 * MapSkinKit and AttachSkin load the optional skin kit and skin from the program folder into the
 * globals.
 */
#include "core/startup/startup.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>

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
    // Every occurrence is removed; the spaces around it are left as they were.
    text::ReplaceAll(name, api::kProductWord, "");
    return name;
}

void DeleteNamedFile(const std::string& path, const std::vector<std::string>& within) {
    if (path.empty())
        return;
    namespace fs = std::filesystem;
    // Non-throwing overloads: a failure ends at the ec check instead of in an exception.
    std::error_code ec;
    // The folder the name is in, with links and ".." resolved; the name itself stays as given,
    // so a link is removed, not what it points to.
    const fs::path folder = fs::weakly_canonical(fs::absolute(path, ec).parent_path(), ec);
    if (ec)
        return;
    bool inside = false;
    for (const std::string& allowed : within) {
        const fs::path root = fs::weakly_canonical(allowed, ec);
        if (ec || allowed.empty())
            continue;
        // Compares whole path components: root /opt/app matches folder /opt/app/tmp, since every
        // root component matches its start, but not /opt/application.
        auto [rootEnd, folderEnd] =
            std::mismatch(root.begin(), root.end(), folder.begin(), folder.end());
        // Once set, inside stays true; roots that fail later are only skipped.
        if (rootEnd == root.end())
            inside = true;
    }
    if (inside)
        ::unlink(path.c_str());  // files and links only, never a folder
}

bool MapSkinKit(AppGlobals& globals, const std::string& programFolder) {
    auto image = platform::ReadWholeFile(platform::JoinPath(programFolder, kSkinKitFileName));
    // A missing file and an image that LoadImage rejects both give false.
    return image && globals.skinLibrary.LoadImage(*image);
}

void AttachSkin(AppGlobals& globals, const std::string& programFolder) {
    auto skin = platform::ReadWholeFile(platform::JoinPath(programFolder, kSkinFileName));
    // The empty password reaches the kit as a null pointer through SkinAttach.
    SkinAttach(globals.skinLibrary, globals.skinData, skin.value_or(""), "", 0, 0, 0);
}

StartupOutcome RunStartupRoutine(AppGlobals& globals, const StartupEnvironment& environment) {
    platform::ProcessLayer& processes =
        environment.processes ? *environment.processes : platform::SystemProcesses();

    // HandOverUpdate is given the config, so the config is opened before it runs.
    globals.config.Open(platform::JoinPath(environment.runDirectory, kConfigFileName), true);
    // This only stores the folder and keyring; the key itself is looked up on first use.
    globals.credentials.Configure(environment.runDirectory, environment.keyring);
    // Returning here skips the fatal-error handler, the log and every later step.
    if (app::EndsProgram(app::HandOverUpdate(globals.config, environment.programFolder,
                                             environment.executableName, processes))) {
        return StartupOutcome::EndWithoutWindow;
    }
    if (environment.installFatalErrorHandler)
        environment.installFatalErrorHandler();
    globals.log.Open(platform::JoinPath(environment.runDirectory, "logs"));
    // Only the first positional argument is considered; with none, the empty path makes
    // DeleteNamedFile do nothing.
    DeleteNamedFile(environment.arguments.empty() ? std::string() : environment.arguments[0],
                    {environment.programFolder, environment.runDirectory});
    globals.agent.SetName(
        ReadAgentName(platform::JoinPath(environment.programFolder, kUninstallerFileName)));
    globals.api.SetBaseUrl("");
    return StartupOutcome::ShowLoginWindow;
}

void RunStartupTask(AppGlobals& globals) {
    // The name read from the uninstaller is sent to the service; on failure the record keeps only
    // that name.
    if (api::Answer<api::AgentInfo> agent = globals.api.GetAgent(globals.agent.Name()); agent.Ok())
        globals.agent.Set(agent.Value());
    const api::Answer<std::string> package =
        globals.api.CheckUpdate(api::kProductWord, api::kProgramVersion);
    // An empty package is taken as no update, and nothing is recorded.
    if (package.Ok() && !package.Value().empty())
        app::RecordUpdatePackage(globals.config, package.Value());
}

}  // namespace kelvari::startup
