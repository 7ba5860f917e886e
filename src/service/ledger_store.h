#pragma once
// The ledger: an account's balance and its consumption records. Every change of a balance
// writes a record (a top-up, a charge or a refund), in the same transaction. Money is in whole
// fen, and a balance never goes below zero.
//
// Other stores change balances inside transactions of their own (an order, a cancellation, a
// redeemed trade); they do it through a Writer on the connection they hold.

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "service/database.h"

namespace kelvari::service {

// Consumption record types, as the records list sends them.
inline constexpr int kConsumeTopUp = 1;
inline constexpr int kConsumeCharge = 2;
inline constexpr int kConsumeRefund = 3;  // a cancelled order's price given back

struct ConsumeRecord {
    std::string onumber;
    std::int64_t moneyCents = 0;
    std::string remark;
    int type = 0;
    std::time_t time = 0;
};

// The consumption list's filter: an order number alone, or a time range (inclusive) with a
// remark substring ("" any) and a type (0 any).
struct RecordFilter {
    std::string orderNo;
    std::time_t from = 0;
    std::time_t to = 0;
    std::string remark;
    int type = 0;
};

class LedgerStore : SqlStore {
public:
    explicit LedgerStore(Database& database) : SqlStore(database) {}

    // Adds to the balance and writes a consumption record of `type`; the new balance, or
    // nullopt when the user is unknown or the balance would fall below zero.
    std::optional<std::int64_t> Credit(std::int64_t userId, std::int64_t cents, int type,
                                       std::string_view onumber, std::string_view remark,
                                       std::time_t now);

    // One page of the account's consumption records (newest first) and the number of all.
    std::vector<ConsumeRecord> Records(std::int64_t userId, const RecordFilter& filter,
                                       std::int64_t offset, int limit, std::int64_t& total);

    // The ledger inside a transaction another store holds on `connection`.
    class Writer {
    public:
        explicit Writer(Connection& connection);

        // Credit's work, without a transaction of its own.
        std::optional<std::int64_t> Credit(std::int64_t userId, std::int64_t cents, int type,
                                           std::string_view onumber, std::string_view remark,
                                           std::time_t now);
        // A record of `cents` with no change of the balance yet (Charge takes the sum later).
        bool Record(std::int64_t userId, std::string_view onumber, std::int64_t cents,
                    std::string_view remark, int type, std::time_t now);
        // Takes `cents` off the balance; false when the balance is short or the user unknown.
        bool Charge(std::int64_t userId, std::int64_t cents);

    private:
        Connection& connection_;
        Statement insert_;
    };
};

}  // namespace kelvari::service
