#pragma once
// The start-up steps that need no window. The desktop program runs them in this order:
//
//   auto globals = std::make_shared<AppGlobals>();
//   MapSkinKit(*globals, programFolder);
//   if (RunStartupRoutine(*globals, environment) == StartupOutcome::EndWithoutWindow) return 0;
//   jobs.Run(... RunStartupTask(*globals) ...);   // agent lookup and update check, off the GUI
//   ... login window, AttachSkin, event loop, jobs stopped and waited for ...
//   globals->ShutDown();                          // log flushed, Config.ini saved

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/platform/processes.h"
#include "core/startup/app_globals.h"

namespace kelvari::startup {

// The version as window titles show it.
inline constexpr std::string_view kVersionTitle = "V1.3.0";
inline constexpr std::string_view kConfigFileName = "Config.ini";
inline constexpr std::string_view kUninstallerFileName = "uninst.exe";
// Where a deployment would put the third-party skin kit and its skin, beside the program. The
// program ships neither: its own style-sheet skin stands in their place.
inline constexpr std::string_view kSkinKitFileName = "skinkit.dll";
inline constexpr std::string_view kSkinFileName = "skinkit.she";

struct StartupEnvironment {
    std::string runDirectory;    // Config.ini and logs
    std::string programFolder;   // the executable's folder: running copies, Updater.exe, uninst.exe
    std::string executableName;  // this program's file name
    std::vector<std::string> arguments;           // positional arguments after the program name
    platform::ProcessLayer* processes = nullptr;  // SystemProcesses() when null
    std::function<void()> installFatalErrorHandler;
    std::shared_ptr<CredentialKeyring> keyring;  // the desktop's keyring, if one runs
};

enum class StartupOutcome { ShowLoginWindow, EndWithoutWindow };

// Maps the skin kit beside the program into globals.skinLibrary when there is one; its code
// only ever runs when it is built for this process's machine. False when nothing was mapped.
bool MapSkinKit(AppGlobals& globals, const std::string& programFolder);

// Hands the skin file beside the program ("" when absent) to the skin kit with no password and
// no adjustments. Without a kit that can run, only the record is kept.
void AttachSkin(AppGlobals& globals, const std::string& programFolder);

// Opens Config.ini (remembering its path), hands a recorded update over to the updater (and
// then ends: the caller shows no window), installs the fatal-error handler, opens the log,
// deletes the file named by the first argument when it lies in the program or run folder, reads
// the agent name and sets the base URL.
StartupOutcome RunStartupRoutine(AppGlobals& globals, const StartupEnvironment& environment);

// The product name of the installer's version information with every "Kelvari" removed;
// "" when the file is missing or unreadable.
std::string ReadAgentName(const std::string& uninstallerPath);

// Deletes the file when it lies inside one of `within` (or a folder below one): the first
// argument names the installer an update left behind, never a file of the user's. An empty name,
// a file elsewhere, a folder or any failure is ignored.
void DeleteNamedFile(const std::string& path, const std::vector<std::string>& within);

// The agent lookup (fills the record on success) and the update check (records the package and
// saves Config.ini). Runs off the GUI thread; it may take as long as two service calls.
void RunStartupTask(AppGlobals& globals);

}  // namespace kelvari::startup
