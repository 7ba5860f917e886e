/*
 * Creates and looks up accounts in the users table through SQL statements on a connection taken
 * with Lock(). CreateUser runs its uniqueness checks and the insert inside one transaction, so the
 * checks and the new row use the same view of the table. Every lookup selects the same column list
 * (kSelectUser), and ReadUser turns the first row into a User. The static UserById overload takes
 * a connection the caller already holds, so another store can read a user inside its own
 * transaction.
 */
#include "service/account_store.h"

#include "service/user_names.h"

namespace kelvari::service {
namespace {

// Ends in a space so a WHERE clause can be appended directly; the column order here fixes the
// indices ReadUser reads.
constexpr std::string_view kSelectUser =
    "SELECT id, username, email, password_hash, qq, balance_cents, tier, agent FROM users ";

// Reads only the first row; further matches are ignored, and no row gives nullopt.
std::optional<User> ReadUser(Statement& st) {
    if (!st.Next())
        return std::nullopt;
    User user;
    user.id = st.Int(0);
    user.userName = st.Text(1);
    user.email = st.Text(2);
    user.passwordHash = st.Text(3);
    user.qq = st.Text(4);
    user.balanceCents = st.Int(5);
    user.tier = static_cast<int>(st.Int(6));
    user.agent = st.Text(7);
    return user;
}

}  // namespace

// Checks run in a fixed order, so a request that clashes in several ways reports the first: name,
// then look-alike name, then e-mail. Any statement or commit failure gives Failed.
CreateUserResult AccountStore::CreateUser(const NewUser& user, std::time_t now) {
    Connection c = Lock();
    Transaction tx(c);
    if (!tx.Began())
        return CreateUserResult::Failed;
    // A user name may not be another account's e-mail (or the reverse): login accepts either.
    Statement name(c, "SELECT 1 FROM users WHERE username = ?1 OR email = ?1");
    name.Bind(1, user.userName);
    if (name.Next())
        return CreateUserResult::NameTaken;
    // The same skeleton is checked here and stored with the row, so later look-alike checks can
    // match this account.
    const std::string skeleton = UserNameSkeleton(user.userName);
    Statement similar(c, "SELECT 1 FROM users WHERE name_skeleton = ?");
    similar.Bind(1, skeleton);
    if (similar.Next())
        return CreateUserResult::NameSimilar;
    Statement email(c, "SELECT 1 FROM users WHERE email = ?1 OR username = ?1");
    email.Bind(1, user.email);
    if (email.Next())
        return CreateUserResult::EmailTaken;
    Statement insert(c,
                     "INSERT INTO users(username, email, password_hash, qq, balance_cents, tier, "
                     "agent, product, created_at, name_skeleton) "
                     "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    insert.Bind(1, user.userName)
        .Bind(2, user.email)
        .Bind(3, user.passwordHash)
        .Bind(4, user.qq)
        .Bind(5, user.balanceCents)
        .Bind(6, user.tier)
        .Bind(7, user.agent)
        .Bind(8, user.product)
        .Bind(9, static_cast<std::int64_t>(now))
        .Bind(10, skeleton);
    if (!insert.Run() || !tx.Commit())
        return CreateUserResult::Failed;
    return CreateUserResult::Created;
}

std::optional<User> AccountStore::UserById(Connection& c, std::int64_t id) {
    Statement st(c, std::string(kSelectUser) + "WHERE id = ?");
    st.Bind(1, id);
    return ReadUser(st);
}

// Takes the store's connection and reuses the connection-taking overload for the query.
std::optional<User> AccountStore::UserById(std::int64_t id) {
    Connection c = Lock();
    return UserById(c, id);
}

std::optional<User> AccountStore::UserByName(std::string_view userName) {
    Connection c = Lock();
    Statement st(c, std::string(kSelectUser) + "WHERE username = ?");
    st.Bind(1, userName);
    return ReadUser(st);
}

std::optional<User> AccountStore::UserByEmail(std::string_view email) {
    Connection c = Lock();
    Statement st(c, std::string(kSelectUser) + "WHERE email = ?");
    st.Bind(1, email);
    return ReadUser(st);
}

// Tries the user name first, so a user-name match wins; each lookup takes the lock separately.
std::optional<User> AccountStore::UserByLogin(std::string_view login) {
    if (auto user = UserByName(login))
        return user;
    return UserByEmail(login);
}

bool AccountStore::NameLookAlikeTaken(std::string_view userName) {
    Connection c = Lock();
    Statement st(c, "SELECT 1 FROM users WHERE name_skeleton = ?");
    st.Bind(1, UserNameSkeleton(userName));
    return st.Next();
}

bool AccountStore::SetPasswordHash(std::int64_t userId, std::string_view hash) {
    Connection c = Lock();
    Statement st(c, "UPDATE users SET password_hash = ? WHERE id = ?");
    st.Bind(1, hash).Bind(2, userId);
    // An unknown id changes no rows and so returns false even when the statement runs.
    return st.Run() && c.Changes() == 1;
}

}  // namespace kelvari::service
