#pragma once
// One entry of the plugin catalogue as the program keeps it, its status flags, the state block
// a plugin library is handed, and the texts the plugin card shows.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "core/plugins/plugin_abi.h"

namespace kelvari::plugins {

// Bits of PluginRecord::status. A freshly listed plugin has exactly one of kNotInstalled and
// kInstalled; kUpdateAvailable joins kInstalled when the catalogue offers a newer version.
enum PluginStatus : std::uint32_t {
    kNotInstalled = 2,
    kInstalled = 4,
    kUpdateAvailable = 8,
};

// Plain C memory (calloc), so that it can be handed to a plugin library as it is.
using PluginStateBlock = KelvariPluginStateBlock;

// Owns one block: frees the name copy and then the block, both with free().
struct StateBlockDeleter {
    void operator()(PluginStateBlock* block) const;
};
// Records share their block with the plugin loaded for them, so a block outlives its library.
using StateBlockPtr = std::shared_ptr<PluginStateBlock>;

// A zero-filled block holding a heap copy of the name; null when memory runs out.
StateBlockPtr NewStateBlock(std::string_view name);

// The block's name ("" when it has none).
std::string StateBlockName(const PluginStateBlock* block);

struct PluginRecord {
    std::int32_t id = 0;       // the plugin's id on the service; downloads ask for it
    std::string logo;          // picture bytes (PNG); the placeholder when the entry has none
    std::string title;         // display name
    std::string description;   // one line
    std::int32_t size = 0;     // package size in bytes
    double price = 0;          // as the service sent it
    std::uint32_t status = 0;  // PluginStatus bits
    std::string statusText;    // the card's status line; empty hides it
    StateBlockPtr stateBlock;  // holds the technical name; shared with a loaded library

    // Beside what the card shows: what install and update need from the catalogue entry.
    std::int32_t version = 0;           // the catalogue's version
    std::string sha256;                 // lower-case hex digest of the package
    std::string signedText;             // what the catalogue's signature vouches for
    std::string signature;              // Base64 Ed25519 signature of signedText
    std::string logoUrl;                // where the logo came from ("" for none)
    std::int32_t installedVersion = 0;  // the loaded library's version; 0 when not installed

    // The technical name, from the state block.
    std::string Name() const { return StateBlockName(stateBlock.get()); }
};

// A byte count with its unit: "B", "KB", "MB", "GB", "TB", "PB" (dividing by 1024 while the
// value is at least 1024), rounded to two decimals, shortest decimal text: 1536 -> "1.5KB",
// 1023 -> "1023B", 1048576 -> "1MB".
std::string FormatSize(std::int64_t bytes);

// The whole percentage a download shows: done / total rounded to two decimals, times 100
// (1234 of 5000 -> 25, 4996 of 5000 -> 100); 0 when total is not above 0.
int DownloadPercent(std::int64_t done, std::int64_t total);

// The card's status texts.
inline constexpr std::string_view kInstallingText = "正在安装";
inline constexpr std::string_view kInstalledText = "安装成功";
inline constexpr std::string_view kInstallFailedText = "安装失败请重试";
inline constexpr std::string_view kUpdateFailedText = "更新失败请重装";
inline constexpr std::string_view kRemovedText = "卸载成功";
// How long a result text stays on the card.
inline constexpr int kResultTextSeconds = 3;
// "已下载" + percentage + "%".
std::string DownloadedText(std::int64_t done, std::int64_t total);

// The card's state line: "未安装", "已安装 v3" (plain "已安装" when the library names no
// version) or, with a newer version in the catalogue, "可更新到 v4".
std::string StateText(const PluginRecord& record);
// Whether installing the plugin costs money (a price above a thousandth of a yuan).
bool IsPaid(const PluginRecord& record);
// The questions before installing a paid plugin (naming its price) and before a removal.
std::string PaidInstallQuestion(std::string_view title, double price);
std::string RemoveQuestion(std::string_view title);
// The failure message of an action ("安装失败", "更新失败", "卸载失败"), with the reason the
// catalogue gave: "『演示插件』安装失败：the download failed".
std::string ActionFailedMessage(std::string_view failed, std::string_view title,
                                std::string_view reason);

// The messages for a plugin that a task holds ("提示：", information icon).
std::string InUseRemoveMessage(std::string_view title);
std::string InUseUpdateMessage(std::string_view title);

}  // namespace kelvari::plugins
