/*
 * Carries the update across two runs. RecordUpdatePackage writes the package into section updater
 * and saves the file. At the next start, HandOverUpdate marks the package activable in memory,
 * checks for other running copies and for Updater.exe, and launches the updater elevated.
 */
#include "core/app/update_handover.h"

#include <filesystem>

#include "core/platform/files.h"

namespace kelvari::app {

bool MarkPackageActivable(ConfigStore& store, bool flag) {
    TextMap section;
    if (!store.GetSection(kUpdaterSection, section) || section.GetText("package").empty())
        return false;
    section.SetText("activable", flag ? "true" : "false");
    store.SetSection(kUpdaterSection, section);
    return true;
}

bool RecordUpdatePackage(ConfigStore& store, std::string_view package) {
    if (package.empty())
        return false;
    TextMap section;
    section.SetText("package", package);
    // The whole section is replaced, so an earlier activable entry is dropped.
    store.SetSection(kUpdaterSection, section);
    return store.Save();
}

bool EndsProgram(HandoverResult result) {
    // A failed launch ends the program as well.
    return result == HandoverResult::UpdaterStarted || result == HandoverResult::UpdaterNotStarted;
}

HandoverResult HandOverUpdate(ConfigStore& store, const std::string& programFolder,
                              const std::string& ownExecutableName,
                              platform::ProcessLayer& processes) {
    // Marking comes first, so the in-memory flag is set even when the hand-over stops at another
    // copy or at a missing updater.
    if (!MarkPackageActivable(store, true))
        return HandoverResult::NoPendingUpdate;
    // This copy counts itself: more than one means another copy runs from the same folder.
    if (platform::CountRunningCopies(processes, ownExecutableName, programFolder, true, true) > 1)
        return HandoverResult::OtherCopyRunning;
    const std::string updater = platform::JoinPath(programFolder, kUpdaterFileName);
    std::error_code ec;
    if (!std::filesystem::is_regular_file(updater, ec))
        return HandoverResult::UpdaterMissing;
    return processes.LaunchElevated(updater, "") ? HandoverResult::UpdaterStarted
                                                 : HandoverResult::UpdaterNotStarted;
}

}  // namespace kelvari::app
