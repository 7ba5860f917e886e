#include "core/api/plugin_protocol.h"

#include "core/api/list_page_json.h"

namespace kelvari::api {

std::string WritePluginPage(const PluginPage& page) {
    return WritePage(page, [](const PluginEntry& p) -> nlohmann::json {
        return {{"id", p.id},           {"name", p.name},
                {"title", p.title},     {"description", p.description},
                {"logo", p.logoUrl},    {"size", p.size},
                {"version", p.version}, {"price", p.price},
                {"sha256", p.sha256},   {"signature", p.signature}};
    });
}

Answer<PluginPage> ReadPluginPage(std::string_view text) {
    return ReadPage<PluginEntry>(text, [](const JsonValue& item) {
        PluginEntry p;
        p.id = item.Integer("id");
        p.name = item.Text("name");
        p.title = item.Text("title");
        p.description = item.Text("description");
        p.logoUrl = item.Text("logo");
        p.size = item.Integer("size");
        p.version = item.Integer("version");
        p.price = item.Number("price");
        p.sha256 = item.Text("sha256");
        p.signature = item.Text("signature");
        return p;
    });
}

}  // namespace kelvari::api
