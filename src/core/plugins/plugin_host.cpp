/*
 * Wraps one dlopen'd plugin library. Each slot looks up its export through GetProc, which accepts
 * only symbols the library itself defines, then calls it or gives a default. LoadPluginFile is the
 * entry path: dlopen, Attach (store the handle and block, then run the attach hook), read the
 * name, then the ready hook; any failure ends in Destruct. The use count is paired with a shared
 * flock on a folder descriptor, taken on the 0→1 step and dropped on 1→0. TryLockForChange tries
 * an exclusive, non-waiting lock on that same folder, so it fails while any process holds the
 * plugin.
 */
#include "core/plugins/plugin_host.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

namespace kelvari::plugins {
namespace {

// A null address from GetProc stays a null function pointer, which is why every slot tests fn
// before calling it.
template <typename Fn>
Fn Export(const PluginHost& host, const char* name) {
    return reinterpret_cast<Fn>(host.GetProc(name));
}

// Turns a null C string into "" instead of constructing a std::string from null.
std::string TextOf(const char* text) {
    return text ? std::string(text) : std::string();
}

// Repeats flock only when a signal interrupted it; any other failure is returned as -1.
int LockRetrying(int fd, int operation) {
    int rc;
    do {
        rc = flock(fd, operation);
    } while (rc != 0 && errno == EINTR);
    return rc;
}

}  // namespace

PluginHost::~PluginHost() {
    // Runs the library's destruct export and unloads it even when ReleasePlugin was never called.
    Destruct();
}

std::int16_t PluginHost::StateValue() const {
    auto fn = Export<KelvariPluginStateFn>(*this, KELVARI_PLUGIN_STATE_SYMBOL);
    return fn ? fn() : 0;
}

std::string PluginHost::NameText() const {
    auto fn = Export<KelvariPluginNameFn>(*this, KELVARI_PLUGIN_NAME_SYMBOL);
    return fn ? TextOf(fn()) : std::string();
}

std::string PluginHost::TitleText() const {
    auto fn = Export<KelvariPluginTitleFn>(*this, KELVARI_PLUGIN_TITLE_SYMBOL);
    return fn ? TextOf(fn()) : std::string();
}

std::int32_t PluginHost::Version() const {
    auto fn = Export<KelvariPluginVersionFn>(*this, KELVARI_PLUGIN_VERSION_SYMBOL);
    return fn ? fn() : 0;
}

bool PluginHost::Attach(void* module, PluginStateBlock* block) {
    module_ = module;
    block_ = block;
    // Both fields are stored first because the hook looks up its export through module_ and is
    // handed block_.
    return AttachHook();
}

bool PluginHost::AttachHook() {
    auto fn = Export<KelvariPluginAttachFn>(*this, KELVARI_PLUGIN_ATTACH_SYMBOL);
    // A library without the hook is accepted; one with it refuses by returning 0.
    return fn ? fn(block_) != 0 : true;
}

bool PluginHost::ReadyHook() {
    auto fn = Export<KelvariPluginReadyFn>(*this, KELVARI_PLUGIN_READY_SYMBOL);
    return fn ? fn() != 0 : true;
}

void PluginHost::Acquire() {
    std::lock_guard lock(useMutex_);
    // fetch_add returns the old count, so only the 0→1 step takes the shared lock. The mutex stops
    // a concurrent ReleaseUse from unlocking between the count change and the lock. Trace: 0→1
    // locks, 1→2 and 2→1 do nothing, 1→0 unlocks.
    if (useCount_.fetch_add(1) == 0 && useLockFd_ >= 0)
        LockRetrying(useLockFd_, LOCK_SH);
}

bool PluginHost::IsBusy(int n) const {
    return useCount_.load() >= n;
}

void PluginHost::ReleaseUse() {
    std::lock_guard lock(useMutex_);
    // fetch_sub returns 1 only for the last holder, which drops the shared lock.
    if (useCount_.fetch_sub(1) == 1 && useLockFd_ >= 0)
        LockRetrying(useLockFd_, LOCK_UN);
}

void* PluginHost::GetProc(const char* name) const {
    if (!module_ || !name)
        return nullptr;
    void* address = dlsym(module_, name);
    if (!address)
        return nullptr;
    // dlsym also searches the libraries the plugin depends on; only its own exports count.
    link_map* own = nullptr;
    link_map* holder = nullptr;
    Dl_info info{};
    // dlinfo gives the library's own link map and dladdr1 gives the link map of the object holding
    // the address; if they differ, the symbol came from a dependency and null is returned.
    if (dlinfo(module_, RTLD_DI_LINKMAP, &own) != 0 ||
        dladdr1(address, &info, reinterpret_cast<void**>(&holder), RTLD_DL_LINKMAP) == 0 ||
        holder != own)
        return nullptr;
    return address;
}

void PluginHost::ReleasePlugin() {
    if (auto fn = Export<KelvariPluginReleaseFn>(*this, KELVARI_PLUGIN_RELEASE_SYMBOL))
        fn();
}

void PluginHost::Destruct() {
    // The destruct export runs before dlclose, while the library's code is still mapped.
    if (auto fn = Export<KelvariPluginDestructFn>(*this, KELVARI_PLUGIN_DESTRUCT_SYMBOL))
        fn();
    if (module_)
        dlclose(module_);
    // With module_ cleared, IsLoaded is false and later slots give their defaults, so a second
    // Destruct only repeats the unlock.
    module_ = nullptr;
    block_ = nullptr;
    SetUseLock(-1);
}

void PluginHost::SetUseLock(int fd) {
    std::lock_guard lock(useMutex_);
    // Closing the old descriptor also drops any flock it held.
    if (useLockFd_ >= 0)
        close(useLockFd_);
    useLockFd_ = fd;
    // When tasks already hold the plugin, the new descriptor takes the shared lock at once, so the
    // lock keeps matching the count.
    if (useLockFd_ >= 0 && useCount_.load() > 0)
        LockRetrying(useLockFd_, LOCK_SH);
}

ChangeLock TryLockForChange(const std::string& folder, int& fd) {
    fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return ChangeLock::kMissing;
    // Any failure of the non-waiting lock, not only a conflicting shared lock, is reported as
    // kInUse with fd reset to -1.
    if (LockRetrying(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd);
        fd = -1;
        return ChangeLock::kInUse;
    }
    return ChangeLock::kLocked;
}

LoadedPlugin LoadPluginFile(const std::string& path, PluginHost& host, PluginStateBlock* block) {
    LoadedPlugin out;
    // A loaded host is refused so its module handle is not overwritten.
    if (host.IsLoaded()) {
        out.message = "the host already holds a plugin";
        return out;
    }
    // RTLD_NOW makes unresolved symbols fail here rather than at the first call; RTLD_LOCAL keeps
    // the plugin's symbols out of libraries loaded later.
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        const char* error = dlerror();
        out.message = error ? error : "cannot load " + path;
        return out;
    }
    const bool attached = host.Attach(module, block);
    out.name = host.NameText();
    // Short-circuiting means ReadyHook runs only after a successful attach and a non-empty name;
    // the message names the first check that failed.
    if (!attached || out.name.empty() || !host.ReadyHook()) {
        out.message = !attached          ? "the plugin refused to attach"
                      : out.name.empty() ? "the library names no plugin"
                                         : "the plugin is not ready";
        out.name.clear();
        // The host ends empty, but the block is not freed; it stays with the caller.
        host.Destruct();
        return out;
    }
    // The 16-bit state value is widened to 32 bits here and copied into the block.
    out.state = host.StateValue();
    if (block)
        block->state = out.state;
    out.ok = true;
    return out;
}

}  // namespace kelvari::plugins
