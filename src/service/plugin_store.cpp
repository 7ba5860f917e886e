/*
 * Stores the plugin catalogue, one row per product and name, with an upsert, paged listing,
 * counting and lookup by id. Reads share the column list in kSelectPlugin, which ReadPlugin maps
 * by position onto a Plugin.
 */
#include "service/plugin_store.h"

namespace kelvari::service {
namespace {

constexpr std::string_view kSelectPlugin =
    "SELECT id, product, name, title, description, version, price_cents, file, file_name, "
    "size, sha256, logo_image FROM plugins ";

// Indexes 0 to 11 follow the column order of kSelectPlugin.
Plugin ReadPlugin(const Statement& st) {
    Plugin p;
    p.id = st.Int(0);
    p.product = st.Text(1);
    p.name = st.Text(2);
    p.title = st.Text(3);
    p.description = st.Text(4);
    p.version = static_cast<int>(st.Int(5));
    p.priceCents = st.Int(6);
    p.file = st.Text(7);
    p.fileName = st.Text(8);
    p.size = st.Int(9);
    p.sha256 = st.Text(10);
    p.logoImage = st.Id(11);
    return p;
}

}  // namespace

std::optional<std::int64_t> PluginStore::SavePlugin(const Plugin& p, std::time_t now) {
    Connection c = Lock();
    // Numbered parameters let the update branch reuse the same bound values. A conflict on product
    // and name updates the existing row and keeps its id, and RETURNING yields the id in either
    // case.
    Statement st(c,
                 "INSERT INTO plugins(product, name, title, description, version, price_cents, "
                 "file, file_name, size, sha256, logo_image, published_at) "
                 "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12) "
                 "ON CONFLICT(product, name) DO UPDATE SET title = ?3, description = ?4, "
                 "version = ?5, price_cents = ?6, file = ?7, file_name = ?8, size = ?9, "
                 "sha256 = ?10, logo_image = ?11, published_at = ?12 RETURNING id");
    st.Bind(1, p.product)
        .Bind(2, p.name)
        .Bind(3, p.title)
        .Bind(4, p.description)
        .Bind(5, p.version)
        .Bind(6, p.priceCents)
        .Bind(7, p.file)
        .Bind(8, p.fileName)
        .Bind(9, p.size)
        .Bind(10, p.sha256)
        .BindId(11, p.logoImage)
        .Bind(12, static_cast<std::int64_t>(now));
    // No returned row means the statement did not succeed.
    if (!st.Next())
        return std::nullopt;
    std::int64_t id = st.Int(0);
    // Steps past the single returned row so that the statement runs to its end.
    st.Next();
    return id;
}

std::vector<Plugin> PluginStore::Plugins(std::string_view product, int offset, int limit) {
    Connection c = Lock();
    // Ordering by id gives the order of first publication, since a republished plugin keeps its
    // id; limit is bound before offset to match the placeholders.
    Statement st(c, std::string(kSelectPlugin) + "WHERE product = ? ORDER BY id LIMIT ? OFFSET ?");
    st.Bind(1, product).Bind(2, limit).Bind(3, offset);
    std::vector<Plugin> out;
    while (st.Next())
        out.push_back(ReadPlugin(st));
    return out;
}

int PluginStore::PluginCount(std::string_view product) {
    Connection c = Lock();
    Statement st(c, "SELECT COUNT(*) FROM plugins WHERE product = ?");
    st.Bind(1, product);
    // No result row gives 0.
    return st.Next() ? static_cast<int>(st.Int(0)) : 0;
}

std::optional<Plugin> PluginStore::PluginById(std::int64_t id) {
    Connection c = Lock();
    Statement st(c, std::string(kSelectPlugin) + "WHERE id = ?");
    st.Bind(1, id);
    if (!st.Next())
        return std::nullopt;
    return ReadPlugin(st);
}

}  // namespace kelvari::service
