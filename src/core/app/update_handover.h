#pragma once
// The program updates itself over two runs. The start-up task records the service's package
// description in Config.ini ([updater] package=...); the next start marks it activable, starts
// the separate updater program Updater.exe with administrator rights and ends without a window,
// so that the updater can replace the program's files.

#include <string>
#include <string_view>

#include "core/app/config_store.h"
#include "core/platform/processes.h"

namespace kelvari::app {

inline constexpr std::string_view kUpdaterSection = "updater";
inline constexpr std::string_view kUpdaterFileName = "Updater.exe";

// Sets activable = "true"/"false" in section updater, in memory only, when that section holds a
// non-empty package; false (and no change) otherwise.
bool MarkPackageActivable(ConfigStore& store, bool flag);

// Replaces section updater by package = the text and saves the file; an empty text records
// nothing. False when nothing was recorded or the file could not be written.
bool RecordUpdatePackage(ConfigStore& store, std::string_view package);

enum class HandoverResult {
    NoPendingUpdate,   // start normally
    OtherCopyRunning,  // start normally; activable is still written at exit
    UpdaterMissing,    // start normally; activable is still written at exit
    UpdaterStarted,    // end without a window
    UpdaterNotStarted  // end without a window as well: the next start tries again
};

// True for the results after which the program ends without showing a window.
bool EndsProgram(HandoverResult result);

// The hand-over at start-up, with the store already open: mark the package activable; when no
// other copy of this executable runs from the program folder (the executable's own) and
// Updater.exe is there beside it, start the updater elevated.
HandoverResult HandOverUpdate(ConfigStore& store, const std::string& programFolder,
                              const std::string& ownExecutableName,
                              platform::ProcessLayer& processes);

}  // namespace kelvari::app
