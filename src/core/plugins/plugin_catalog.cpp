/*
 * Keeps the records of the catalogue pages listed so far, the plugin libraries loaded from the
 * plugins folder, and the install, update and remove actions. Two mutexes split the state: mutex_
 * guards records_, nextPage_ and busy_, and libraryMutex_ guards loaded_ and every call into a
 * library. No method here holds both at once, because each one finishes with one lock before
 * taking the other. An action runs Begin, which claims the id and copies the record into a
 * Pending; then unload, checks, download and InstallPackage, whose activate callback reloads under
 * libraryMutex_; then Finish, which frees the id and writes the status back.
 */
#include "core/plugins/plugin_catalog.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "core/api/plugin_signature.h"
#include "core/api/service_records.h"
#include "core/client/api_client.h"
#include "core/platform/files.h"
#include "core/plugins/plugin_folder.h"

namespace kelvari::plugins {
namespace {

namespace fs = std::filesystem;

// Accepts exactly 64 characters of lower-case hex, the form FileSha256 produces, so a digest in
// another case is refused here instead of never matching later.
bool IsSha256Hex(std::string_view text) {
    return text.size() == 64 && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

// Gives -1 when the folder cannot be opened; LoadLocked hands the descriptor to the host as its
// use lock.
int OpenFolder(const std::string& path) {
    return open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

// The library's folder, e.g. "/p/12/lib.so" gives "/p/12".
std::string ParentOf(const std::string& path) {
    return fs::path(path).parent_path().string();
}

}  // namespace

// A copy of the record taken under mutex_ in Begin, so an action can run without that lock while
// the list changes; `status` is what Finish writes back on failure.
struct PluginCatalog::Pending {
    std::int32_t id = 0;
    std::string name;
    std::string title;
    std::string sha256;
    std::string signedText;
    std::string signature;
    StateBlockPtr block;
    std::uint32_t status = 0;
};

// Raises the host's in-use count for this object's life; a default PluginUse holds nothing and
// counts nothing.
PluginUse::PluginUse(std::shared_ptr<PluginHost> host) : host_(std::move(host)) {
    if (host_)
        host_->Acquire();
}

PluginUse::~PluginUse() {
    if (host_)
        host_->ReleaseUse();
}

// Lets go of the held use before taking the other's, so no count is leaked; after the move
// other.host_ is null, so its destructor releases nothing twice.
PluginUse& PluginUse::operator=(PluginUse&& other) noexcept {
    if (this != &other) {
        if (host_)
            host_->ReleaseUse();
        host_ = std::move(other.host_);
    }
    return *this;
}

// Hashes in 64 KiB chunks; any open, digest or read failure gives "", which never equals the
// 64-character digest Deploy compares it with.
std::string FileSha256(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return {};
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                    EVP_MD_CTX_free);
    if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1)
        return {};
    char buffer[65536];
    // The final short read sets failbit but still has gcount() > 0, so it is hashed before the
    // loop ends; bad() then tells a real read error from end of file.
    while (in) {
        in.read(buffer, sizeof buffer);
        if (in.gcount() > 0 &&
            EVP_DigestUpdate(context.get(), buffer, static_cast<std::size_t>(in.gcount())) != 1)
            return {};
    }
    if (in.bad())
        return {};
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context.get(), digest, &length) != 1)
        return {};
    // Each byte becomes two digits, high nibble first: 0xA7 gives "a7", so 32 bytes give 64
    // characters.
    static const char kHex[] = "0123456789abcdef";
    std::string hex;
    for (unsigned int i = 0; i < length; ++i) {
        hex.push_back(kHex[digest[i] >> 4]);
        hex.push_back(kHex[digest[i] & 15]);
    }
    return hex;
}

PluginCatalog::PluginCatalog(api::ApiClient& api, std::string pluginsFolder, PluginTrust trust,
                             PluginLimits limits)
    : api_(api), folder_(std::move(pluginsFolder)), trust_(std::move(trust)), limits_(limits) {
    RemoveStaleWork(folder_);
}

// Drops every loaded plugin under libraryMutex_, so no page load or action can call a library
// meanwhile.
PluginCatalog::~PluginCatalog() {
    std::lock_guard lock(libraryMutex_);
    for (auto& [name, loaded] : loaded_)
        DropLocked(loaded);
    loaded_.clear();
}

// ---- records ---------------------------------------------------------------------------------

PageLoad PluginCatalog::LoadPage(int page, const LogoFetch& fetch) {
    // Page 0 or below is refused without a request. An answer in the unreadable state goes on to
    // the "cannot be read" message, the same one a failed parse gives; any other failure returns
    // the service's text. Both leave records_ and nextPage_ untouched.
    PageLoad out;
    if (page < 1) {
        out.message = "no such page";
        return out;
    }
    const api::Answer<api::PluginPage> listed = api_.ListPlugins(api::kProductWord, page);
    if (!listed.Ok() && listed.State() != api::AnswerState::kUnreadable) {
        out.message = listed.Message();
        return out;
    }
    std::optional<CatalogPage> read =
        listed.Ok() ? CatalogPageOf(listed.Value(), fetch) : std::nullopt;
    if (!read) {
        out.message = "the catalogue's answer cannot be read";
        return out;
    }
    {
        // Probing may load a library, so it runs under libraryMutex_ alone. The record's own block
        // goes to a fresh load, and afterwards the record takes the loaded plugin's block, so both
        // share one block.
        std::lock_guard library(libraryMutex_);
        for (PluginRecord& record : read->records) {
            const std::string name = record.Name();
            Loaded* loaded = name.empty() ? nullptr : EnsureLoadedLocked(name, record.stateBlock);
            if (!loaded) {
                record.status = kNotInstalled;
                continue;
            }
            record.stateBlock = loaded->block;
            // E.g. a loaded version 2 against catalogue version 3 gives kInstalled |
            // kUpdateAvailable; a record whose name is empty or does not load gets kNotInstalled.
            loaded->block->state = loaded->host->StateValue();
            record.installedVersion = loaded->host->Version();
            record.status = kInstalled;
            if (record.installedVersion < record.version)
                record.status |= kUpdateAvailable;
        }
    }
    std::lock_guard lock(mutex_);
    out.added = static_cast<int>(read->records.size());
    for (PluginRecord& record : read->records)
        records_.push_back(std::move(record));
    // E.g. page 2 whose answer names a next page gives 3; no next page gives 0.
    nextPage_ = read->nextPageUrl.empty() ? 0 : page + 1;
    out.ok = true;
    return out;
}

void PluginCatalog::Clear() {
    std::lock_guard lock(mutex_);
    records_.clear();
    nextPage_ = 0;
}

int PluginCatalog::RowCount() const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(records_.size());
}

int PluginCatalog::NextPage() const {
    std::lock_guard lock(mutex_);
    return nextPage_;
}

std::vector<PluginRecord> PluginCatalog::Records() const {
    std::lock_guard lock(mutex_);
    return records_;
}

// Position 1 is records_[0]; the record is returned as a copy, so later changes to the list do not
// reach it.
std::optional<PluginRecord> PluginCatalog::Record(int position) const {
    std::lock_guard lock(mutex_);
    if (position < 1 || position > static_cast<int>(records_.size()))
        return std::nullopt;
    return records_[static_cast<std::size_t>(position - 1)];
}

// The 1-based position of the first record with that id, 0 when none has it.
int PluginCatalog::FindById(std::int32_t id) const {
    std::lock_guard lock(mutex_);
    for (std::size_t i = 0; i < records_.size(); ++i) {
        if (records_[i].id == id)
            return static_cast<int>(i + 1);
    }
    return 0;
}

int PluginCatalog::FindByName(std::string_view name) const {
    if (name.empty())
        return 0;
    std::lock_guard lock(mutex_);
    for (std::size_t i = 0; i < records_.size(); ++i) {
        if (records_[i].Name() == name)
            return static_cast<int>(i + 1);
    }
    return 0;
}

bool PluginCatalog::SetStatusText(int position, std::string text) {
    std::lock_guard lock(mutex_);
    if (position < 1 || position > static_cast<int>(records_.size()))
        return false;
    records_[static_cast<std::size_t>(position - 1)].statusText = std::move(text);
    return true;
}

// ---- loading and releasing -------------------------------------------------------------------

PluginCatalog::Loaded* PluginCatalog::LoadLocked(const std::string& library,
                                                 const std::string& name,
                                                 const StateBlockPtr& block) {
    // A block from the caller is used as is; otherwise a new one is made, and failing that nothing
    // loads. The caller makes sure no entry of this name is still loaded, because the assignment
    // below would replace it without dropping it.
    StateBlockPtr own = block ? block : NewStateBlock(name);
    if (!own)
        return nullptr;
    auto host = std::make_shared<PluginHost>();
    LoadedPlugin loaded = LoadPluginFile(library, *host, own.get());
    if (!loaded.ok)
        return nullptr;
    Loaded entry{std::move(host), std::move(own)};
    // A library that names another plugin is released and destructed and never kept; only a kept
    // library gets its folder's use lock.
    if (loaded.name != name) {
        DropLocked(entry);
        return nullptr;
    }
    entry.host->SetUseLock(OpenFolder(ParentOf(library)));
    return &(loaded_[name] = std::move(entry));
}

// Release before Destruct, the order the plugin interface gives.
void PluginCatalog::DropLocked(Loaded& loaded) {
    loaded.host->ReleasePlugin();
    loaded.host->Destruct();
}

PluginCatalog::Loaded* PluginCatalog::EnsureLoadedLocked(const std::string& name,
                                                         const StateBlockPtr& block) {
    if (auto it = loaded_.find(name); it != loaded_.end())
        return &it->second;
    std::optional<InstalledPlugin> installed = FindInstalled(folder_, name);
    return installed ? LoadLocked(installed->library, name, block) : nullptr;
}

// The title comes from the loaded library, else from the fallback. The unload is refused when a
// task here holds the plugin (IsBusy) or when the change lock on its installed folder reports
// kInUse. The lock's descriptor is closed at once, because it is only a probe. Nothing loaded and
// nothing installed counts as released.
PluginCatalog::Unload PluginCatalog::UnloadLocked(const std::string& name,
                                                  std::string_view fallbackTitle) {
    Unload out;
    auto it = loaded_.find(name);
    if (it != loaded_.end())
        out.title = it->second.host->TitleText();
    if (out.title.empty())
        out.title = fallbackTitle;
    if (it != loaded_.end() && it->second.host->IsBusy())
        return out;
    if (std::optional<InstalledPlugin> installed = FindInstalled(folder_, name)) {
        int fd = -1;
        const ChangeLock lock = TryLockForChange(installed->folder, fd);
        if (fd >= 0)
            close(fd);
        if (lock == ChangeLock::kInUse)
            return out;
    }
    if (it != loaded_.end()) {
        DropLocked(it->second);
        loaded_.erase(it);
    }
    out.released = true;
    return out;
}

// The title is read under mutex_ before libraryMutex_ is taken, so the two locks are never held
// together.
PluginCatalog::Unload PluginCatalog::UnloadPlugin(std::string_view name) {
    std::string title;
    if (const int position = FindByName(name))
        title = Record(position).value_or(PluginRecord{}).title;
    std::lock_guard library(libraryMutex_);
    return UnloadLocked(std::string(name), title);
}

bool PluginCatalog::IsLoaded(std::string_view name) const {
    std::lock_guard library(libraryMutex_);
    return loaded_.find(name) != loaded_.end();
}

// An empty name gives an empty PluginUse without touching the folder; otherwise the plugin is
// loaded when needed with its record's block.
PluginUse PluginCatalog::UsePlugin(std::string_view name) {
    const std::string key(name);
    StateBlockPtr block;
    if (const int position = FindByName(name))
        block = Record(position).value_or(PluginRecord{}).stateBlock;
    std::lock_guard library(libraryMutex_);
    Loaded* loaded = key.empty() ? nullptr : EnsureLoadedLocked(key, block);
    return loaded ? PluginUse(loaded->host) : PluginUse();
}

// Answering false while a task holds the old library makes InstallPackage put the previous
// installation back.
bool PluginCatalog::ActivateLocked(const std::string& library, const std::string& name,
                                   const StateBlockPtr& block) {
    // A page load may have loaded the old library again while the new one was on its way.
    if (auto it = loaded_.find(name); it != loaded_.end()) {
        if (it->second.host->IsBusy())
            return false;
        DropLocked(it->second);
        loaded_.erase(it);
    }
    return LoadLocked(library, name, block) != nullptr;
}

// ---- actions ---------------------------------------------------------------------------------

std::optional<PluginCatalog::Pending> PluginCatalog::Begin(std::int32_t id, ActionResult& result) {
    // kNotFound leaves the result bare; kBusy comes with title, status and version filled in.
    // Inserting into busy_ claims the id, and every path after it must reach Finish to free it
    // again.
    std::lock_guard lock(mutex_);
    auto it = std::find_if(records_.begin(), records_.end(),
                           [id](const PluginRecord& r) { return r.id == id; });
    if (it == records_.end()) {
        result.outcome = ActionResult::Outcome::kNotFound;
        result.message = "no plugin with id " + std::to_string(id) + " is listed";
        return std::nullopt;
    }
    result.title = it->title;
    result.status = it->status;
    result.version = it->installedVersion;
    if (!busy_.insert(id).second) {
        result.outcome = ActionResult::Outcome::kBusy;
        result.message = "another action on this plugin is under way";
        return std::nullopt;
    }
    return Pending{
        id,        it->Name(), it->title, it->sha256, it->signedText, it->signature, it->stateBlock,
        it->status};
}

// The version is read only when the new status has kInstalled, and libraryMutex_ is released
// before mutex_ is taken. A failed action keeps the record's installedVersion and gets the status
// it had at Begin.
void PluginCatalog::Finish(const Pending& pending, std::uint32_t status, ActionResult& result) {
    std::int32_t version = 0;
    if (status & kInstalled) {
        std::lock_guard library(libraryMutex_);
        if (auto it = loaded_.find(pending.name); it != loaded_.end())
            version = it->second.host->Version();
    }
    std::lock_guard lock(mutex_);
    busy_.erase(pending.id);
    for (PluginRecord& record : records_) {
        if (record.id != pending.id)
            continue;
        record.status = status;
        if (result.outcome == ActionResult::Outcome::kDone)
            record.installedVersion = version;
    }
    result.status = status;
    if (result.outcome == ActionResult::Outcome::kDone)
        result.version = version;
}

ActionResult PluginCatalog::Install(std::int32_t id, const InstallProgress& progress,
                                    std::stop_token stop) {
    return Deploy(id, false, progress, stop);
}

ActionResult PluginCatalog::Update(std::int32_t id, const InstallProgress& progress,
                                   std::stop_token stop) {
    return Deploy(id, true, progress, stop);
}

ActionResult PluginCatalog::Deploy(std::int32_t id, bool update, const InstallProgress& progress,
                                   std::stop_token stop) {
    ActionResult result;
    std::optional<Pending> pending = Begin(id, result);
    if (!pending)
        return result;
    // A failure while a stop was requested becomes kStopped; kInUse stays as it is. Each path
    // through here calls Finish, so the id leaves busy_.
    auto fail = [&](ActionResult::Outcome outcome, std::string message) {
        result.outcome = stop.stop_requested() && outcome == ActionResult::Outcome::kFailed
                             ? ActionResult::Outcome::kStopped
                             : outcome;
        result.message = std::move(message);
        Finish(*pending, pending->status, result);
        return result;
    };

    Unload unload;
    {
        std::lock_guard library(libraryMutex_);
        unload = UnloadLocked(pending->name, pending->title);
    }
    // The plugin is released before anything is checked or fetched, so a plugin in use is refused
    // with no network work at all.
    if (!unload.released)
        return fail(ActionResult::Outcome::kInUse, InUseUpdateMessage(unload.title));
    if (pending->name.empty())
        return fail(ActionResult::Outcome::kFailed, "the catalogue entry has no name");
    if (!IsSha256Hex(pending->sha256))
        return fail(ActionResult::Outcome::kFailed, "the catalogue entry has no SHA-256 digest");
    // The digest is only as good as its origin: the entry must carry the trusted key's
    // signature before anything is fetched.
    if (trust_.publicKey.empty())
        return fail(ActionResult::Outcome::kFailed, trust_.keyProblem);
    if (pending->signature.empty())
        return fail(ActionResult::Outcome::kFailed, "the catalogue entry is not signed");
    if (!api::VerifyPluginSignature(trust_.publicKey, pending->signedText, pending->signature))
        return fail(ActionResult::Outcome::kFailed,
                    "the catalogue entry is not signed by the configured plugin key");
    if (std::string refused = DownloadRefusal(api_.BaseUrl(), trust_.allowPlainHttp);
        !refused.empty())
        return fail(ActionResult::Outcome::kFailed, refused);

    // The download goes into a work folder inside the plugins folder, so it is never written where
    // an installation lives.
    WorkFolder download(folder_, id);
    if (!download.Ok())
        return fail(ActionResult::Outcome::kFailed, "cannot write into " + folder_);
    http::DownloadProgress report;
    // Only the byte counts done and total are forwarded to the caller's callback.
    if (progress) {
        report = [&progress](std::int32_t, const std::int64_t& total, const std::int64_t& done,
                             const std::int64_t&) { progress(done, total); };
    }
    std::string offered;
    const std::string saved = api_.DownloadFile(
        "plugin/download/" + std::to_string(id), download.Path(), offered, std::move(report), 0,
        http::DownloadLimits{limits_.maxPackageBytes, stop});
    if (saved.empty())
        return fail(ActionResult::Outcome::kFailed, "the download failed");
    // A package whose digest differs is deleted at once and never reaches InstallPackage.
    if (FileSha256(saved) != pending->sha256) {
        std::error_code ec;
        fs::remove(saved, ec);
        return fail(ActionResult::Outcome::kFailed,
                    "the package does not match the catalogue's SHA-256 digest");
    }
    // The package keeps only the server's verdict on its kind, under a name of our own.
    const std::string package = platform::JoinPath(
        download.Path(),
        std::to_string(id) + (PackageExtension(offered) == "zip" ? ".zip" : ".so"));
    // The saved name may already be the chosen one, as with "12.zip" when the server offered
    // "12.zip"; otherwise it is renamed, so "x.ZIP" becomes "12.so", because only an extension of
    // exactly "zip" counts as an archive.
    if (saved != package && std::rename(saved.c_str(), package.c_str()) != 0)
        return fail(ActionResult::Outcome::kFailed, "cannot rename the package");

    // InstallPackage runs without any lock; only the activate callback takes libraryMutex_ around
    // the reload.
    PackageTarget target{folder_, id, pending->name, limits_};
    InstallOutcome installed = InstallPackage(
        package, target,
        [&](const std::string& library) {
            std::lock_guard library_lock(libraryMutex_);
            return ActivateLocked(library, pending->name, pending->block);
        },
        stop);
    // inUse here means another process held the installed plugin, so nothing was changed.
    if (installed.inUse)
        return fail(ActionResult::Outcome::kInUse, InUseUpdateMessage(pending->title));
    if (!installed.ok)
        return fail(ActionResult::Outcome::kFailed, installed.message);

    result.outcome = ActionResult::Outcome::kDone;
    // An update from kInstalled | kUpdateAvailable gives kInstalled. An install from kNotInstalled
    // gives kInstalled, and any kUpdateAvailable bit it had stays set.
    const std::uint32_t cleared = update ? kUpdateAvailable : kNotInstalled;
    Finish(*pending, ((pending->status & ~cleared) & ~kNotInstalled) | kInstalled, result);
    return result;
}

// The unload and the removal run together under libraryMutex_, so no page load can load the
// library again in between.
ActionResult PluginCatalog::Remove(std::int32_t id) {
    ActionResult result;
    std::optional<Pending> pending = Begin(id, result);
    if (!pending)
        return result;
    std::uint32_t status = pending->status;
    {
        std::lock_guard library(libraryMutex_);
        Unload unload = UnloadLocked(pending->name, pending->title);
        InstallOutcome removed;
        if (unload.released) {
            std::optional<InstalledPlugin> installed = FindInstalled(folder_, pending->name);
            // An empty folder counts as removed (ok with nothing done). The folder is found by
            // name, and its id comes from FindInstalled, not from the catalogue.
            removed = installed ? RemovePackage(folder_, installed->id) : InstallOutcome{true};
        }
        if (!unload.released || removed.inUse) {
            result.outcome = ActionResult::Outcome::kInUse;
            result.message = InUseRemoveMessage(unload.title);
        } else if (!removed.ok) {
            result.outcome = ActionResult::Outcome::kFailed;
            result.message = removed.message;
        } else {
            result.outcome = ActionResult::Outcome::kDone;
            status = (status & ~(kInstalled | kUpdateAvailable)) | kNotInstalled;
        }
    }
    Finish(*pending, status, result);
    return result;
}

}  // namespace kelvari::plugins
