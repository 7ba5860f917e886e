#pragma once
// The plugin catalogue as the program keeps it: the records of the pages listed so far, the
// plugins loaded from the plugins folder, and the three actions on a plugin (install, update,
// remove). The window's card list and kelvari-cli both work through it.
//
//   PluginCatalog catalog(api, PluginsFolder(platform::RunDirectory()));
//   catalog.LoadPage(1);                       // the records, with their installed state
//   ActionResult r = catalog.Install(id, [](std::int64_t done, std::int64_t total) {...}, stop);
//   if (r.outcome == ActionResult::Outcome::kInUse) prompts.Info(r.message);
//
// Threads: every operation may be called from any thread. Long ones (LoadPage, Install,
// Update) make service requests and hold no lock meanwhile, so a GUI thread can read records
// while a worker runs them; one action at a time runs per plugin (a second one answers kBusy).
// Calls into plugin libraries are made one at a time. Progress callbacks run on the download's
// progress thread.
//
// A plugin counts as in use while a PluginUse of it exists in this process, or while another
// process holds it the same way (a shared lock on its folder); a plugin in use is never
// replaced or removed.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/plugins/catalog_page.h"
#include "core/plugins/package_install.h"
#include "core/plugins/plugin_host.h"
#include "core/plugins/plugin_record.h"
#include "core/plugins/plugin_trust.h"

namespace kelvari::api {
class ApiClient;
}

namespace kelvari::plugins {

struct PageLoad {
    bool ok = false;      // false: the request failed or the answer was not JSON; the list
                          // and the next page are as they were
    int added = 0;        // records appended
    std::string message;  // on failure: the service's text (or the network message)
};

struct ActionResult {
    enum class Outcome {
        kDone,      // installed, updated or removed
        kInUse,     // refused: a task holds the plugin; `message` is the text to show
        kFailed,    // the download, the check or the install failed; nothing was changed
        kStopped,   // the stop token was triggered; nothing was changed
        kNotFound,  // no listed record has that id
        kBusy,      // another action on the same plugin is under way
    };
    Outcome outcome = Outcome::kNotFound;
    std::string message;
    std::string title;         // the plugin's title
    std::uint32_t status = 0;  // the record's status afterwards
    std::int32_t version = 0;  // the installed library's version afterwards (0: none)

    bool Ok() const { return outcome == Outcome::kDone; }
};

// Holds a loaded plugin for a task: the in-use count is up while the object lives.
class PluginUse {
public:
    PluginUse() = default;
    explicit PluginUse(std::shared_ptr<PluginHost> host);
    ~PluginUse();
    PluginUse(PluginUse&& other) noexcept = default;
    PluginUse& operator=(PluginUse&& other) noexcept;
    PluginUse(const PluginUse&) = delete;
    PluginUse& operator=(const PluginUse&) = delete;

    explicit operator bool() const { return static_cast<bool>(host_); }
    PluginHost* Host() const { return host_.get(); }

private:
    std::shared_ptr<PluginHost> host_;
};

// (bytes done, bytes in all), on the download's progress thread.
using InstallProgress = std::function<void(std::int64_t done, std::int64_t total)>;

class PluginCatalog {
public:
    // `api` answers the catalogue and download requests and must outlive the catalogue;
    // `trust` names the key that must have signed an entry before its package is taken.
    // Removes work folders that a process left behind.
    PluginCatalog(api::ApiClient& api, std::string pluginsFolder, PluginTrust trust,
                  PluginLimits limits = {});
    // Releases and unloads every loaded plugin; no PluginUse may be left.
    ~PluginCatalog();
    PluginCatalog(const PluginCatalog&) = delete;
    PluginCatalog& operator=(const PluginCatalog&) = delete;

    const std::string& Folder() const { return folder_; }

    // Asks the service for catalogue page `page` (from 1) and appends its records, each probed
    // for its installed state: kInstalled (plus kUpdateAvailable when the loaded library's
    // version is below the catalogue's) when the plugin of its name is installed and loads,
    // else kNotInstalled. The next page becomes page + 1 when the answer names one, else 0.
    // Logos come through `fetch` (none given: every record shows the placeholder).
    PageLoad LoadPage(int page, const LogoFetch& fetch = FetchLogo);
    // Forgets the records and the next page (loaded plugins stay loaded).
    void Clear();

    int RowCount() const;
    int NextPage() const;  // 0: no further page
    std::vector<PluginRecord> Records() const;
    // Positions count from 1; outside 1..RowCount() gives nothing, false or 0.
    std::optional<PluginRecord> Record(int position) const;
    int FindById(std::int32_t id) const;
    int FindByName(std::string_view name) const;  // "" gives 0
    bool SetStatusText(int position, std::string text);

    // Checks that the record is signed by the trusted key and that the service may be reached
    // for packages (DownloadRefusal), then downloads plugin `id` (a listed record) into a work
    // folder of the plugins folder, bounded by the limits, checks its SHA-256 against the
    // signed record's before anything else, installs it
    // (see InstallPackage) and loads it, handing it the record's state block; the library must
    // name itself as the record does. A plugin loaded for the record is released first (refused
    // while in use). On success the status loses kNotInstalled and gains kInstalled; on any
    // failure the status and the installed files are as before.
    ActionResult Install(std::int32_t id, const InstallProgress& progress = {},
                         std::stop_token stop = {});
    // The same for an installed plugin: released first (kInUse, with the update message, while
    // in use), then downloaded and installed over the old files, which come back on failure.
    // On success kUpdateAvailable is cleared.
    ActionResult Update(std::int32_t id, const InstallProgress& progress = {},
                        std::stop_token stop = {});
    // Releases the plugin (kInUse, with the removal message, while in use) and removes its
    // folder; the status becomes kNotInstalled.
    ActionResult Remove(std::int32_t id);

    // The installed plugin of that name for a task, loaded when needed (with the block of its
    // listed record, if any); empty when it is not installed or does not load.
    PluginUse UsePlugin(std::string_view name);

    struct Unload {
        bool released = false;  // false: in use
        std::string title;      // the plugin's title for the message
    };
    // Lets go of the plugin of that name ("Release", "Destruct", unload) so its files may be
    // replaced or removed. Not released while a task here or in another process holds it.
    // Released (true) when nothing of that name is loaded.
    Unload UnloadPlugin(std::string_view name);

    // Whether a library of that name is loaded in this process.
    bool IsLoaded(std::string_view name) const;

private:
    struct Loaded {
        std::shared_ptr<PluginHost> host;
        StateBlockPtr block;
    };
    struct Pending;

    // With libraryMutex_ held: the loaded plugin of that name, loading it from the plugins
    // folder (with `block`) when it is installed; null when it is not or does not load.
    Loaded* EnsureLoadedLocked(const std::string& name, const StateBlockPtr& block);
    // Loads the library as the plugin `name` (a fresh block when none is given) and keeps it;
    // null when it does not load or names another plugin.
    Loaded* LoadLocked(const std::string& library, const std::string& name,
                       const StateBlockPtr& block);
    // Releases and unloads; the caller forgets the entry.
    static void DropLocked(Loaded& loaded);
    Unload UnloadLocked(const std::string& name, std::string_view fallbackTitle);
    bool ActivateLocked(const std::string& library, const std::string& name,
                        const StateBlockPtr& block);
    std::optional<Pending> Begin(std::int32_t id, ActionResult& result);
    void Finish(const Pending& pending, std::uint32_t status, ActionResult& result);
    ActionResult Deploy(std::int32_t id, bool update, const InstallProgress& progress,
                        std::stop_token stop);

    api::ApiClient& api_;
    const std::string folder_;
    const PluginTrust trust_;
    const PluginLimits limits_;

    mutable std::mutex libraryMutex_;  // held around every call into a library and every (un)load
    std::map<std::string, Loaded, std::less<>> loaded_;  // guarded by libraryMutex_

    mutable std::mutex mutex_;  // guards what follows; never held while calling a library
    std::vector<PluginRecord> records_;
    int nextPage_ = 0;
    std::set<std::int32_t> busy_;  // ids with an action under way
};

// The SHA-256 of a file as lower-case hex; "" when it cannot be read.
std::string FileSha256(const std::string& path);

}  // namespace kelvari::plugins
