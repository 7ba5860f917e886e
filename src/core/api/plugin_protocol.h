#pragma once
// The wire form of the plugin catalogue, written once for the client and the stand-in service:
// GET "plugin?product=...&page=..." (200) answers with one page of entries, paged as the order
// list (see parcel_protocol.h) and read as leniently.

#include <cstdint>
#include <string>
#include <string_view>

#include "core/api/answer.h"
#include "core/api/parcel_records.h"

namespace kelvari::api {

// One catalogue entry as the service lists it.
struct PluginEntry {
    std::int64_t id = 0;
    std::string name;  // the plugin's library name
    std::string title;
    std::string description;
    std::string logoUrl;    // logo
    std::int64_t size = 0;  // package bytes
    int version = 0;
    double price = 0;  // yuan
    std::string sha256;
    std::string signature;  // Base64 Ed25519 signature of PluginSignedText (plugin_signature.h)
    friend bool operator==(const PluginEntry&, const PluginEntry&) = default;
};
using PluginPage = ListPage<PluginEntry>;

std::string WritePluginPage(const PluginPage& page);
Answer<PluginPage> ReadPluginPage(std::string_view text);

}  // namespace kelvari::api
