/*
 * Balance changes and consumption records, kept in SQL. LedgerStore::Credit opens a transaction
 * and hands the work to a Writer on the same connection, so a balance update and its record commit
 * together. Other stores build a Writer on the connection they already hold, inside their own
 * transaction. Records builds one WHERE clause and uses it for both a count query and a page
 * query, so the total and the page are filtered alike.
 */
#include "service/ledger_store.h"

#include "core/api/parcel_records.h"

namespace kelvari::service {

// The records list sends the stored type as it is.
static_assert(kConsumeTopUp == api::kRecordTopUp && kConsumeCharge == api::kRecordCharge &&
              kConsumeRefund == api::kRecordRefund);

// The insert is prepared once per Writer and reused by every Record call, so a Writer that writes
// many records does not prepare it again.
LedgerStore::Writer::Writer(Connection& connection)
    : connection_(connection),
      insert_(connection,
              "INSERT INTO consume(user_id, onumber, money_cents, remark, type, time) "
              "VALUES (?, ?, ?, ?, ?, ?)") {}

bool LedgerStore::Writer::Record(std::int64_t userId, std::string_view onumber, std::int64_t cents,
                                 std::string_view remark, int type, std::time_t now) {
    // Reset comes before binding so the prepared insert can run again after an earlier Record on
    // the same Writer.
    insert_.Reset();
    insert_.Bind(1, userId)
        .Bind(2, onumber)
        .Bind(3, cents)
        .Bind(4, remark)
        .Bind(5, type)
        .Bind(6, static_cast<std::int64_t>(now));
    return insert_.Run();
}

bool LedgerStore::Writer::Charge(std::int64_t userId, std::int64_t cents) {
    // The balance rule sits in the WHERE clause: a charge larger than the balance matches no row,
    // so Changes() is 0 and the call returns false, just as for an unknown user. With a balance of
    // 500 and cents 800, nothing changes and the result is false.
    Statement charge(connection_,
                     "UPDATE users SET balance_cents = balance_cents - ?1 "
                     "WHERE id = ?2 AND balance_cents >= ?1");
    charge.Bind(1, cents).Bind(2, userId);
    return charge.Run() && connection_.Changes() == 1;
}

std::optional<std::int64_t> LedgerStore::Writer::Credit(std::int64_t userId, std::int64_t cents,
                                                        int type, std::string_view onumber,
                                                        std::string_view remark, std::time_t now) {
    Statement update(connection_,
                     "UPDATE users SET balance_cents = balance_cents + ?1 "
                     "WHERE id = ?2 AND balance_cents + ?1 >= 0");
    update.Bind(1, cents).Bind(2, userId);
    if (!update.Run() || connection_.Changes() != 1)
        return std::nullopt;
    // The record keeps the amount without its sign (-500 is stored as 500); its type tells the
    // direction.
    if (!Record(userId, onumber, cents < 0 ? -cents : cents, remark, type, now))
        return std::nullopt;
    // The new balance is read back after the update, inside the same transaction, rather than
    // computed here.
    Statement balance(connection_, "SELECT balance_cents FROM users WHERE id = ?");
    balance.Bind(1, userId);
    if (!balance.Next())
        return std::nullopt;
    return balance.Int(0);
}

std::optional<std::int64_t> LedgerStore::Credit(std::int64_t userId, std::int64_t cents, int type,
                                                std::string_view onumber, std::string_view remark,
                                                std::time_t now) {
    Connection c = Lock();
    Transaction tx(c);
    if (!tx.Began())
        return std::nullopt;
    auto balance = Writer(c).Credit(userId, cents, type, onumber, remark, now);
    // Every failure returns before Commit is called, so nothing of this credit is committed.
    if (!balance || !tx.Commit())
        return std::nullopt;
    return balance;
}

std::vector<ConsumeRecord> LedgerStore::Records(std::int64_t userId, const RecordFilter& filter,
                                                std::int64_t offset, int limit,
                                                std::int64_t& total) {
    // ?2 appears only in the order clause and ?3 to ?6 only in the range clause, and bind sets
    // just the parameters of the clause in use. Both clauses end with a space so the ORDER BY text
    // can follow.
    constexpr std::string_view kByOrder = "WHERE user_id = ?1 AND onumber = ?2 ";
    constexpr std::string_view kByRange =
        "WHERE user_id = ?1 AND time BETWEEN ?3 AND ?4 AND (?5 = '' OR instr(remark, ?5) > 0) "
        "AND (?6 = 0 OR type = ?6) ";
    // An order number takes precedence: when it is given, the time range, remark and type are not
    // used at all.
    const std::string where(filter.orderNo.empty() ? kByRange : kByOrder);
    auto bind = [&](Statement& st) {
        st.Bind(1, userId);
        if (filter.orderNo.empty()) {
            st.Bind(3, static_cast<std::int64_t>(filter.from))
                .Bind(4, static_cast<std::int64_t>(filter.to))
                .Bind(5, filter.remark)
                .Bind(6, filter.type);
        } else {
            st.Bind(2, filter.orderNo);
        }
    };
    Connection c = Lock();
    Statement count(c, "SELECT COUNT(*) FROM consume " + where);
    bind(count);
    // A failed count reports a total of 0.
    total = count.Next() ? count.Int(0) : 0;
    // Sorting on id DESC after time orders records written in the same second, so pages neither
    // repeat nor skip them. ?7 and ?8 are numbered after the filter parameters, so the same bind
    // serves both queries.
    Statement page(c, "SELECT onumber, money_cents, remark, type, time FROM consume " + where +
                          "ORDER BY time DESC, id DESC LIMIT ?7 OFFSET ?8");
    bind(page);
    page.Bind(7, limit).Bind(8, offset);
    std::vector<ConsumeRecord> out;
    while (page.Next()) {
        out.push_back(ConsumeRecord{page.Text(0), page.Int(1), page.Text(2),
                                    static_cast<int>(page.Int(3)),
                                    static_cast<std::time_t>(page.Int(4))});
    }
    return out;
}

}  // namespace kelvari::service
