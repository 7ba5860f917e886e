#pragma once
// The process-wide objects of the desktop program, created once before anything else runs and
// passed to the windows that need them. Per-window state (a tab's busy guards, its tables) lives
// with the window, not here.

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "core/app/config_store.h"
#include "core/app/log_writer.h"
#include "core/app/notice_list.h"
#include "core/client/api_client.h"
#include "core/platform/in_memory_library.h"
#include "core/startup/credential_keys.h"

namespace kelvari::startup {

// The reseller's branding: the name is set at start-up, the rest by the start-up task while
// windows may already read it, hence the lock.
class AgentRecord {
public:
    api::AgentInfo Get() const;
    std::string Name() const;
    void Set(const api::AgentInfo& info);
    void SetName(std::string name);

private:
    mutable std::mutex mutex_;
    api::AgentInfo info_;
};

// The skin and the adjustments last handed to the skin kit, kept for the life of the process
// (the kit may keep pointing at the skin bytes).
struct SkinData {
    std::string skin;
    std::int32_t hue = 0, saturation = 0, brightness = 0;
};

class AppGlobals {
public:
    AppGlobals();
    // Runs ShutDown.
    ~AppGlobals();
    AppGlobals(const AppGlobals&) = delete;
    AppGlobals& operator=(const AppGlobals&) = delete;

    // Flushes the log, then saves Config.ini to its remembered path. Safe to call again.
    void ShutDown();

    app::LogWriter log;
    app::ConfigStore config;
    AgentRecord agent;
    api::ApiClient api;
    SkinData skinData;
    // The third-party skin kit when one is mapped (see MapSkinKit). Its imports resolve against
    // nothing of this process, so a kit that needs any fails to map.
    platform::InMemoryLibrary skinLibrary;
    app::NoticeList notices;
    CredentialKeys credentials;  // the remembered password's key
};

// Calls into the skin kit. Each looks its export up on every call and does nothing when no kit
// is mapped, the export is missing or the kit's code cannot run in this process; the kit's
// results are ignored. A window handle is whatever identifies the window to the kit.
//
// SkinAttach keeps a copy of the skin in `record` first, then hands the kit that copy, its
// length, the password (null when empty) and the three adjustments.
void SkinAttach(const platform::InMemoryLibrary& kit, SkinData& record, std::string_view skin,
                const std::string& password, std::int32_t hue, std::int32_t saturation,
                std::int32_t brightness);
void SkinSetForeColor(const platform::InMemoryLibrary& kit, std::uintptr_t window, int red,
                      int green, int blue);
void SkinSetBackColor(const platform::InMemoryLibrary& kit, std::uintptr_t window, int red,
                      int green, int blue);
// Check-box text in RGB(89,89,89) on white.
void SkinColourCheckBox(const platform::InMemoryLibrary& kit, std::uintptr_t window);

}  // namespace kelvari::startup
