#pragma once
// The sender address book: each account's own sender addresses. Every statement names the
// account, so one account never reads or changes another's rows.

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "service/database.h"

namespace kelvari::service {

struct StoredSender {
    std::int64_t id = 0;
    std::string linkman;
    std::string phone;
    std::string address;
    std::string zipcode;
};

class SenderStore : SqlStore {
public:
    explicit SenderStore(Database& database) : SqlStore(database) {}

    // The account's sender addresses, oldest first.
    std::vector<StoredSender> Addresses(std::int64_t userId);
    // The new address's id, or nullopt when the database fails.
    std::optional<std::int64_t> AddAddress(std::int64_t userId, const StoredSender& address,
                                           std::time_t now);
    // False when the account has no address of that id (or the database fails).
    bool UpdateAddress(std::int64_t userId, const StoredSender& address);
    bool DeleteAddress(std::int64_t userId, std::int64_t id);
};

}  // namespace kelvari::service
