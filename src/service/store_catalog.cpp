// The product side of the store: images, agents, notices, plugins, releases and companies.
#include "service/store.h"

namespace kelvari::service {
namespace {

// Image ids of 0 or below are written as NULL. ReadPlugin and ReadAgent turn a NULL column back
// into 0, so 0 means "no image" both when writing and when reading.
void BindImage(Statement& st, int index, std::int64_t image) {
    if (image > 0)
        st.Bind(index, image);
    else
        st.BindNull(index);
}

// Reads one row in the column order of KELVARI_PLUGIN_COLUMNS. The index in each Int or Text call
// must follow that list if a column is added or moved.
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
    p.logoImage = st.IsNull(11) ? 0 : st.Int(11);
    return p;
}

// The trailing space lets a caller append a WHERE clause by string-literal concatenation, as
// Plugins and PluginById do.
#define KELVARI_PLUGIN_COLUMNS                                                              \
    "SELECT id, product, name, title, description, version, price_cents, file, file_name, " \
    "size, sha256, logo_image FROM plugins "

}  // namespace

// Every method below holds mutex_ for its whole statement, so the store runs one statement on db_
// at a time. Returns the new row id, or 0 when the insert fails.
std::int64_t Store::AddImage(std::string_view file, std::string_view mime) {
    std::lock_guard lock(mutex_);
    Statement st(db_.Handle(), "INSERT INTO images(file, mime) VALUES (?, ?)");
    st.Bind(1, file).Bind(2, mime);
    return st.Run() ? db_.LastInsertId() : 0;
}

std::optional<Image> Store::ImageById(std::int64_t id) {
    std::lock_guard lock(mutex_);
    Statement st(db_.Handle(), "SELECT file, mime FROM images WHERE id = ?");
    st.Bind(1, id);
    if (!st.Next())
        return std::nullopt;
    return Image{st.Text(0), st.Text(1)};
}

bool Store::SaveAgent(const Agent& agent) {
    std::lock_guard lock(mutex_);
    // Clearing the other defaults and the upsert belong to one transaction, and they reach the
    // database together only through tx.Commit at the end.
    Transaction tx(db_);
    if (!tx.Began())
        return false;
    // Saving an agent as default first clears the flag on every row, so the saved agent ends up
    // flagged. Saving a non-default agent leaves the other rows as they are.
    if (agent.isDefault && !db_.Exec("UPDATE agents SET is_default = 0"))
        return false;
    // Numbered parameters let the UPDATE branch reuse values that are bound once. A second save
    // under the same name updates that row and keeps its id.
    Statement st(db_.Handle(),
                 "INSERT INTO agents(name, url, qq, logo_image, icon_image, is_default) "
                 "VALUES (?1, ?2, ?3, ?4, ?5, ?6) ON CONFLICT(name) DO UPDATE SET url = ?2, "
                 "qq = ?3, logo_image = ?4, icon_image = ?5, is_default = ?6");
    st.Bind(1, agent.name).Bind(2, agent.url).Bind(3, agent.qq);
    BindImage(st, 4, agent.logoImage);
    BindImage(st, 5, agent.iconImage);
    st.Bind(6, agent.isDefault ? 1 : 0);
    return st.Run() && tx.Commit();
}

namespace {

// Steps the statement once itself, so callers get only the first row; empty when the query yields
// none.
std::optional<Agent> ReadAgent(Statement& st) {
    if (!st.Next())
        return std::nullopt;
    Agent a;
    a.id = st.Int(0);
    a.name = st.Text(1);
    a.url = st.Text(2);
    a.qq = st.Text(3);
    a.logoImage = st.IsNull(4) ? 0 : st.Int(4);
    a.iconImage = st.IsNull(5) ? 0 : st.Int(5);
    a.isDefault = st.Int(6) != 0;
    return a;
}

}  // namespace

std::optional<Agent> Store::AgentByName(std::string_view name) {
    std::lock_guard lock(mutex_);
    Statement st(db_.Handle(),
                 "SELECT id, name, url, qq, logo_image, icon_image, is_default FROM agents "
                 "WHERE name = ?");
    st.Bind(1, name);
    return ReadAgent(st);
}

// If several rows carry is_default = 1, the one with the lowest id wins.
std::optional<Agent> Store::DefaultAgent() {
    std::lock_guard lock(mutex_);
    Statement st(db_.Handle(),
                 "SELECT id, name, url, qq, logo_image, icon_image, is_default FROM agents "
                 "WHERE is_default = 1 ORDER BY id LIMIT 1");
    return ReadAgent(st);
}

bool Store::AddNotice(std::string_view product, std::string_view agent, const Notice& notice,
                      std::time_t now) {
    std::lock_guard lock(mutex_);
    Statement st(db_.Handle(),
                 "INSERT INTO notices(product, agent, message, description, created_at) "
                 "VALUES (?, ?, ?, ?, ?)");
    st.Bind(1, product)
        .Bind(2, agent)
        .Bind(3, notice.message)
        .Bind(4, notice.description)
        .Bind(5, static_cast<std::int64_t>(now));
    return st.Run();
}

std::vector<Notice> Store::Notices(std::string_view product, std::string_view agent) {
    std::lock_guard lock(mutex_);
    // A notice stored with an empty product or agent matches every product or agent. For example,
    // a row ('', 'x') is returned for any product with agent 'x'. Oldest first by id.
    Statement st(db_.Handle(),
                 "SELECT message, description FROM notices WHERE (product = '' OR product = ?) "
                 "AND (agent = '' OR agent = ?) ORDER BY id");
    st.Bind(1, product).Bind(2, agent);
    std::vector<Notice> out;
    while (st.Next())
        out.push_back(Notice{st.Text(0), st.Text(1)});
    return out;
}

// Upserts by (product, name) and returns the id of the inserted or updated row, taken from
// RETURNING; empty when no row comes back. published_at is set to now on every save, updates
// included.
std::optional<std::int64_t> Store::SavePlugin(const Plugin& p, std::time_t now) {
    std::lock_guard lock(mutex_);
    Statement st(db_.Handle(),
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
        .Bind(10, p.sha256);
    BindImage(st, 11, p.logoImage);
    st.Bind(12, static_cast<std::int64_t>(now));
    if (!st.Next())
        return std::nullopt;
    std::int64_t id = st.Int(0);
    // The second step runs the statement past its one returned row to its end.
    st.Next();
    return id;
}

std::vector<Plugin> Store::Plugins(std::string_view product, int offset, int limit) {
    std::lock_guard lock(mutex_);
    Statement st(db_.Handle(),
                 KELVARI_PLUGIN_COLUMNS "WHERE product = ? ORDER BY id LIMIT ? OFFSET ?");
    // Bind order follows the placeholders, limit before offset. For example, offset 20 with limit
    // 10 gives rows 21 to 30 of the product, ordered by id.
    st.Bind(1, product).Bind(2, limit).Bind(3, offset);
    std::vector<Plugin> out;
    while (st.Next())
        out.push_back(ReadPlugin(st));
    return out;
}

int Store::PluginCount(std::string_view product) {
    std::lock_guard lock(mutex_);
    Statement st(db_.Handle(), "SELECT COUNT(*) FROM plugins WHERE product = ?");
    st.Bind(1, product);
    // 0 when the query yields no row.
    return st.Next() ? static_cast<int>(st.Int(0)) : 0;
}

std::optional<Plugin> Store::PluginById(std::int64_t id) {
    std::lock_guard lock(mutex_);
    Statement st(db_.Handle(), KELVARI_PLUGIN_COLUMNS "WHERE id = ?");
    st.Bind(1, id);
    if (!st.Next())
        return std::nullopt;
    return ReadPlugin(st);
}

// Keyed by (product, version): saving a version again replaces its package, notes and time instead
// of adding a row.
bool Store::SaveRelease(std::string_view product, const Release& release) {
    std::lock_guard lock(mutex_);
    Statement st(db_.Handle(),
                 "INSERT INTO releases(product, version, package, notes, published_at) "
                 "VALUES (?1, ?2, ?3, ?4, ?5) ON CONFLICT(product, version) DO UPDATE SET "
                 "package = ?3, notes = ?4, published_at = ?5");
    st.Bind(1, product)
        .Bind(2, release.version)
        .Bind(3, release.package)
        .Bind(4, release.notes)
        .Bind(5, static_cast<std::int64_t>(release.publishedAt));
    return st.Run();
}

std::vector<Release> Store::Releases(std::string_view product) {
    std::lock_guard lock(mutex_);
    // Newest publication first; among equal times, the row saved later comes first.
    Statement st(db_.Handle(),
                 "SELECT version, package, notes, published_at FROM releases WHERE product = ? "
                 "ORDER BY published_at DESC, id DESC");
    st.Bind(1, product);
    std::vector<Release> out;
    while (st.Next())
        out.push_back(
            Release{st.Text(0), st.Text(1), st.Text(2), static_cast<std::time_t>(st.Int(3))});
    return out;
}

// Upserts by company name; every other column is overwritten on conflict.
bool Store::SaveCompany(const Company& c) {
    std::lock_guard lock(mutex_);
    Statement st(db_.Handle(),
                 "INSERT INTO companies(name, title, price_cents, vip_cents, svip_cents, stock, "
                 "waybill_prefix, waybill_digits) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8) "
                 "ON CONFLICT(name) DO UPDATE SET title = ?2, price_cents = ?3, vip_cents = ?4, "
                 "svip_cents = ?5, stock = ?6, waybill_prefix = ?7, waybill_digits = ?8");
    st.Bind(1, c.name)
        .Bind(2, c.title)
        .Bind(3, c.priceCents)
        .Bind(4, c.vipCents)
        .Bind(5, c.svipCents)
        .Bind(6, c.stock)
        .Bind(7, c.waybillPrefix)
        .Bind(8, c.waybillDigits);
    return st.Run();
}

}  // namespace kelvari::service
