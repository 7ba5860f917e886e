#pragma once
// Publishing into the catalogue, shared by the admin commands and the demo world: pictures and
// packages are copied into the data folder under names of the service's own, then recorded.

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

#include "service/data_folder.h"
#include "service/stores.h"

namespace kelvari::service {

// Stores picture bytes (PNG, JPEG, GIF, BMP or ICO); the image id, or 0 with the reason.
std::int64_t AddPicture(Stores& stores, const DataFolder& data, std::string_view bytes,
                        std::string& error);

struct AgentSpec {
    std::string name;
    std::string url;
    std::string qq;    // "name:number" entries separated by ","
    std::string logo;  // picture bytes; empty: none
    std::string icon;  // picture bytes; empty: none (the client then uses the logo)
    bool isDefault = false;
};

bool SetAgentBranding(Stores& stores, const DataFolder& data, const AgentSpec& spec,
                      std::string& error);

struct PluginSpec {
    std::string product = "Kelvari";
    std::string name;  // technical name: letters, digits, "-", "_", "."
    std::string title;
    std::string description;
    int version = 1;
    std::int64_t priceCents = 0;
    std::string package;  // the package bytes
    std::string extension = "zip";
    std::string logo;  // picture bytes; empty: none
};

// The plugin's id, or 0 with the reason.
std::int64_t PublishPlugin(Stores& stores, const DataFolder& data, const PluginSpec& spec,
                           std::time_t now, std::string& error);

// Whether a plugin's technical name is acceptable (it also names the downloaded file).
bool IsPluginName(std::string_view name);

// Compares dotted version texts part by part as numbers ("1.10.0" > "1.9"): <0, 0 or >0.
int CompareVersions(std::string_view a, std::string_view b);

// Whole fen as yuan with two decimals and no separators: 123456 -> "1234.56".
std::string CentsText(std::int64_t cents);

// Parses a decimal amount of yuan with at most two decimals ("9.9", "1000", "0.05") into fen.
bool ParseYuan(std::string_view text, std::int64_t& cents);

}  // namespace kelvari::service
