/*
 * Keeps agents, notices and releases in SQL tables. Each method takes the store's connection
 * through Lock(), runs its statement with bound parameters and copies the rows into the plain
 * structs; only SaveAgent runs two statements, inside one transaction. Agent reads share
 * kSelectAgent and ReadAgent, so the column list and the indices read must stay in step.
 */
#include "service/product_store.h"

namespace kelvari::service {
namespace {

// The trailing space lets a WHERE clause be appended directly; ReadAgent reads these columns by
// position 0 to 6.
constexpr std::string_view kSelectAgent =
    "SELECT id, name, url, qq, logo_image, icon_image, is_default FROM agents ";

// Reads the first row only; a query with no rows gives nullopt.
std::optional<Agent> ReadAgent(Statement& st) {
    if (!st.Next())
        return std::nullopt;
    Agent a;
    a.id = st.Int(0);
    a.name = st.Text(1);
    a.url = st.Text(2);
    a.qq = st.Text(3);
    a.logoImage = st.Id(4);
    a.iconImage = st.Id(5);
    a.isDefault = st.Int(6) != 0;
    return a;
}

}  // namespace

bool ProductStore::SaveAgent(const Agent& agent) {
    Connection c = Lock();
    Transaction tx(c);
    if (!tx.Began())
        return false;
    // Clearing every flag inside the same transaction as the upsert keeps at most one default, and
    // the clear is committed only together with the saved agent.
    if (agent.isDefault && !c.Exec("UPDATE agents SET is_default = 0"))
        return false;
    // Numbered parameters let the UPDATE branch reuse the INSERT's values; saving an existing name
    // rewrites that row and keeps its id.
    Statement st(c,
                 "INSERT INTO agents(name, url, qq, logo_image, icon_image, is_default) "
                 "VALUES (?1, ?2, ?3, ?4, ?5, ?6) ON CONFLICT(name) DO UPDATE SET url = ?2, "
                 "qq = ?3, logo_image = ?4, icon_image = ?5, is_default = ?6");
    st.Bind(1, agent.name)
        .Bind(2, agent.url)
        .Bind(3, agent.qq)
        .BindId(4, agent.logoImage)
        .BindId(5, agent.iconImage)
        .Bind(6, agent.isDefault ? 1 : 0);
    return st.Run() && tx.Commit();
}

std::optional<Agent> ProductStore::AgentByName(std::string_view name) {
    Connection c = Lock();
    Statement st(c, std::string(kSelectAgent) + "WHERE name = ?");
    st.Bind(1, name);
    return ReadAgent(st);
}

std::optional<Agent> ProductStore::DefaultAgent() {
    Connection c = Lock();
    // Should several rows carry the flag, the lowest id wins.
    Statement st(c, std::string(kSelectAgent) + "WHERE is_default = 1 ORDER BY id LIMIT 1");
    return ReadAgent(st);
}

bool ProductStore::AddNotice(std::string_view product, std::string_view agent,
                             const StoredNotice& notice, std::time_t now) {
    Connection c = Lock();
    Statement st(c,
                 "INSERT INTO notices(product, agent, message, description, created_at) "
                 "VALUES (?, ?, ?, ?, ?)");
    st.Bind(1, product)
        .Bind(2, agent)
        .Bind(3, notice.message)
        .Bind(4, notice.description)
        .Bind(5, static_cast<std::int64_t>(now));
    return st.Run();
}

std::vector<StoredNotice> ProductStore::Notices(std::string_view product, std::string_view agent) {
    Connection c = Lock();
    // An empty column matches everyone: a row ('', 'x') is returned for agent "x" with any
    // product, and a row ('', '') for every caller.
    Statement st(c,
                 "SELECT message, description FROM notices WHERE (product = '' OR product = ?) "
                 "AND (agent = '' OR agent = ?) ORDER BY id");
    st.Bind(1, product).Bind(2, agent);
    std::vector<StoredNotice> out;
    while (st.Next())
        out.push_back(StoredNotice{st.Text(0), st.Text(1)});
    return out;
}

bool ProductStore::SaveRelease(std::string_view product, const Release& release) {
    Connection c = Lock();
    // Saving version "1.2" of a product again replaces its package, notes and time instead of
    // adding a row.
    Statement st(c,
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

std::vector<Release> ProductStore::Releases(std::string_view product) {
    Connection c = Lock();
    Statement st(c,
                 "SELECT version, package, notes, published_at FROM releases WHERE product = ? "
                 "ORDER BY published_at DESC, id DESC");
    st.Bind(1, product);
    std::vector<Release> out;
    while (st.Next())
        out.push_back(
            Release{st.Text(0), st.Text(1), st.Text(2), static_cast<std::time_t>(st.Int(3))});
    return out;
}

}  // namespace kelvari::service
