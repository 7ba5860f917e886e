#pragma once
// Accounts: who they are, their password hash, their tier and their balance (in whole fen, so
// balances never drift). The balance changes through the ledger (LedgerStore), which writes a
// consumption record with every change.

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

#include "service/database.h"

namespace kelvari::service {

struct User {
    std::int64_t id = 0;
    std::string userName;
    std::string email;
    std::string passwordHash;
    std::string qq;
    std::int64_t balanceCents = 0;
    int tier = 1;
    std::string agent;
};

struct NewUser {
    std::string userName;
    std::string email;
    std::string passwordHash;
    std::string qq;
    std::int64_t balanceCents = 0;
    int tier = 1;
    std::string agent;
    std::string product;
};

// NameSimilar: another account's name looks the same (UserNameSkeleton).
enum class CreateUserResult { Created, NameTaken, NameSimilar, EmailTaken, Failed };

class AccountStore : SqlStore {
public:
    explicit AccountStore(Database& database) : SqlStore(database) {}

    // The user name is kept as it is given (ReadNewUserName makes the form to give).
    CreateUserResult CreateUser(const NewUser& user, std::time_t now);
    // Whether an account's name looks like `userName` (the same look-alike key).
    bool NameLookAlikeTaken(std::string_view userName);
    std::optional<User> UserById(std::int64_t id);
    std::optional<User> UserByName(std::string_view userName);
    // By user name, else by e-mail (both without regard to case).
    std::optional<User> UserByLogin(std::string_view login);
    std::optional<User> UserByEmail(std::string_view email);
    bool SetPasswordHash(std::int64_t userId, std::string_view hash);

    // UserById inside a transaction another store holds on `connection`.
    static std::optional<User> UserById(Connection& connection, std::int64_t id);
};

}  // namespace kelvari::service
