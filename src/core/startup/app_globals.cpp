/*
 * Holds the locked accessors of the reseller record, the set-up and shutdown of the process-wide
 * objects, and thin callers into the skin kit. Each skin call looks its export up by name through
 * SkinFunction on every call and passes its arguments as pointer-sized words to
 * platform::CallExport; the call is dropped when the kit cannot supply code that runs.
 */
#include "core/startup/app_globals.h"

namespace kelvari::startup {

api::AgentInfo AgentRecord::Get() const {
    // Returns a copy taken under the lock, so a reader never sees a record that Set on the
    // start-up task has only half written.
    std::lock_guard lock(mutex_);
    return info_;
}

std::string AgentRecord::Name() const {
    std::lock_guard lock(mutex_);
    return info_.name;
}

void AgentRecord::Set(const api::AgentInfo& info) {
    std::lock_guard lock(mutex_);
    info_ = info;
}

void AgentRecord::SetName(std::string name) {
    std::lock_guard lock(mutex_);
    info_.name = std::move(name);
}

// The client gets the address of the log member; log is declared before api, so it is already
// constructed when api's constructor runs.
AppGlobals::AppGlobals() : api(&log) {}

AppGlobals::~AppGlobals() {
    // The log is flushed and Config.ini saved even when the program never called ShutDown itself.
    ShutDown();
}

namespace {

// The kit's function of that name, 0 when it cannot be called.
std::uintptr_t SkinFunction(const platform::InMemoryLibrary& kit, std::string_view name) {
    return kit.CanRunCode() ? kit.GetExport(name) : 0;
}

// Widens through uint32_t, so a negative value is zero-extended: -1 becomes the word 4294967295,
// not a 64-bit word of all ones.
std::uintptr_t Word(std::int32_t value) {
    return static_cast<std::uint32_t>(value);
}

void SetColour(const platform::InMemoryLibrary& kit, std::string_view exportName,
               std::uintptr_t window, int red, int green, int blue) {
    if (std::uintptr_t function = SkinFunction(kit, exportName))
        platform::CallExport(function, {window, Word(red), Word(green), Word(blue)});
}

}  // namespace

void SkinAttach(const platform::InMemoryLibrary& kit, SkinData& record, std::string_view skin,
                const std::string& password, std::int32_t hue, std::int32_t saturation,
                std::int32_t brightness) {
    // The kit is handed record.skin's buffer, not the caller's view, so the bytes stay alive after
    // the caller's string is gone.
    record.skin.assign(skin);
    record.hue = hue;
    record.saturation = saturation;
    record.brightness = brightness;
    // The record is filled before this check, so the last skin and adjustments are kept even when
    // no kit can run.
    const std::uintptr_t function = SkinFunction(kit, "SkinH_AttachRes");
    if (function == 0)
        return;
    platform::CallExport(function,
                         {reinterpret_cast<std::uintptr_t>(record.skin.data()), record.skin.size(),
                          password.empty() ? 0 : reinterpret_cast<std::uintptr_t>(password.c_str()),
                          Word(hue), Word(saturation), Word(brightness)});
}

void SkinSetForeColor(const platform::InMemoryLibrary& kit, std::uintptr_t window, int red,
                      int green, int blue) {
    SetColour(kit, "SkinH_SetForeColor", window, red, green, blue);
}

void SkinSetBackColor(const platform::InMemoryLibrary& kit, std::uintptr_t window, int red,
                      int green, int blue) {
    SetColour(kit, "SkinH_SetBackColor", window, red, green, blue);
}

void SkinColourCheckBox(const platform::InMemoryLibrary& kit, std::uintptr_t window) {
    SkinSetForeColor(kit, window, 89, 89, 89);
    SkinSetBackColor(kit, window, 255, 255, 255);
}

void AppGlobals::ShutDown() {
    log.Flush();
    config.Save();
}

}  // namespace kelvari::startup
