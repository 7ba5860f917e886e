#pragma once
// PluginHost wraps one loaded plugin library (dlopen) and counts the tasks that hold it.
// LoadPluginFile loads a library as a plugin into a host. The exported names a library offers
// are in plugin_abi.h.
//
//   PluginHost host;
//   LoadedPlugin loaded = LoadPluginFile(path, host, block.get());
//   if (loaded.ok) { host.Acquire(); ...use it...; host.ReleaseUse(); }
//   if (!host.IsBusy()) { host.ReleasePlugin(); host.Destruct(); }
//
// The library calls (slots 1 to 7, 12 and 13) must not overlap (PluginCatalog makes them under
// one lock); Acquire, IsBusy and ReleaseUse may be called from any thread at any time.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "core/plugins/plugin_record.h"

namespace kelvari::plugins {

class PluginHost {
public:
    PluginHost() = default;
    // Destructs a library still attached.
    ~PluginHost();
    PluginHost(const PluginHost&) = delete;
    PluginHost& operator=(const PluginHost&) = delete;

    // The slots, in order. 1 to 4 and 6, 7 call the library's export when it has one and give
    // the default otherwise (see plugin_abi.h).
    std::int16_t StateValue() const;  // 1, default 0
    std::string NameText() const;     // 2, the technical name; default ""
    std::string TitleText() const;    // 3, default ""
    std::int32_t Version() const;     // 4, default 0
    // 5: stores the handle (from dlopen) and the block, then returns the attach hook's answer.
    bool Attach(void* module, PluginStateBlock* block);
    bool AttachHook();  // 6, default true
    bool ReadyHook();   // 7, default true
    // 8 to 10: the in-use count, changed atomically. While it is above 0 the host also holds a
    // shared lock on its use-lock descriptor (when it has one), so that another process sees
    // the plugin in use (see TryLockForChange).
    void Acquire();                // 8
    bool IsBusy(int n = 1) const;  // 9: the count is at least n
    void ReleaseUse();             // 10
    // 11: the address of the library's own export of that name; null without a library, for a
    // missing name, and for a name that only a library it depends on defines.
    void* GetProc(const char* name) const;
    void ReleasePlugin();  // 12: calls "Release" when the library has it
    // 13: calls "Destruct" when the library has it, then unloads the library. The block is
    // forgotten; the use-lock descriptor is closed.
    void Destruct();

    bool IsLoaded() const { return module_ != nullptr; }
    void* Module() const { return module_; }
    PluginStateBlock* Block() const { return block_; }

    // Hands over an open descriptor of the plugin's folder (closed by Destruct or the
    // destructor); -1 for none.
    void SetUseLock(int fd);

private:
    void* module_ = nullptr;
    PluginStateBlock* block_ = nullptr;
    std::atomic<int> useCount_{0};
    std::mutex useMutex_;  // orders the lock changes with the count's 0 <-> 1 steps
    int useLockFd_ = -1;
};

enum class ChangeLock {
    kLocked,   // no process holds the plugin: fd is locked, to be closed by the caller
    kInUse,    // a process holds it (a shared lock on the folder)
    kMissing,  // the folder cannot be opened
};
// Tries an exclusive lock on the plugin's folder without waiting.
ChangeLock TryLockForChange(const std::string& folder, int& fd);

struct LoadedPlugin {
    bool ok = false;
    std::string name;        // the library's technical name
    std::int32_t state = 0;  // its state value, sign-extended
    std::string message;     // why it failed
};

// Loads the library at `path` (dlopen, immediate binding, local symbols) and attaches it to
// `host` with `block`: the library must have a non-empty name and accept both hooks; its state
// value is then written into the block. On failure the library is unloaded again and the host
// is left empty. The host must be empty.
LoadedPlugin LoadPluginFile(const std::string& path, PluginHost& host, PluginStateBlock* block);

}  // namespace kelvari::plugins
