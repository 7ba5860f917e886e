/*
 * Reads and writes one account's rows in the addresses table. Each method takes a connection
 * through Lock and runs a single statement whose insert or WHERE clause includes user_id, so an
 * address id on its own never reaches another account's row.
 */
#include "service/sender_store.h"

namespace kelvari::service {

std::vector<StoredSender> SenderStore::Addresses(std::int64_t userId) {
    Connection c = Lock();
    Statement st(c,
                 "SELECT id, linkman, phone, address, zipcode FROM addresses WHERE user_id = ? "
                 "ORDER BY id");
    st.Bind(1, userId);
    std::vector<StoredSender> out;
    while (st.Next())
        out.push_back(StoredSender{st.Int(0), st.Text(1), st.Text(2), st.Text(3), st.Text(4)});
    return out;
}

std::optional<std::int64_t> SenderStore::AddAddress(std::int64_t userId, const StoredSender& a,
                                                    std::time_t now) {
    Connection c = Lock();
    Statement st(c,
                 "INSERT INTO addresses(user_id, linkman, phone, address, zipcode, created_at) "
                 "VALUES (?, ?, ?, ?, ?, ?)");
    st.Bind(1, userId)
        .Bind(2, a.linkman)
        .Bind(3, a.phone)
        .Bind(4, a.address)
        .Bind(5, a.zipcode)
        .Bind(6, static_cast<std::int64_t>(now));
    if (!st.Run())
        return std::nullopt;
    // The new id is read on the same connection right after the insert.
    return c.LastInsertId();
}

bool SenderStore::UpdateAddress(std::int64_t userId, const StoredSender& a) {
    Connection c = Lock();
    Statement st(c,
                 "UPDATE addresses SET linkman = ?, phone = ?, address = ?, zipcode = ? "
                 "WHERE id = ? AND user_id = ?");
    st.Bind(1, a.linkman).Bind(2, a.phone).Bind(3, a.address).Bind(4, a.zipcode);
    st.Bind(5, a.id).Bind(6, userId);
    // Exactly one changed row means the id belonged to this account; zero changed rows means the
    // account has no address with that id.
    return st.Run() && c.Changes() == 1;
}

bool SenderStore::DeleteAddress(std::int64_t userId, std::int64_t id) {
    Connection c = Lock();
    Statement st(c, "DELETE FROM addresses WHERE id = ? AND user_id = ?");
    st.Bind(1, id).Bind(2, userId);
    // Same rule as the update: one deleted row, or false.
    return st.Run() && c.Changes() == 1;
}

}  // namespace kelvari::service
