#pragma once
// The service's stores over a database of their own in a temporary folder, for the tests that
// work on the stores in-process rather than through a started service.

#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>
#include <string>

#include "service/stores.h"
#include "support/temp_dir.h"

namespace kelvari::service {

// The database file k.db in `folder`, opened, and the stores over it.
struct OpenedStores {
    explicit OpenedStores(const testing::TempDir& folder) : path(folder.File("k.db")) {
        EXPECT_TRUE(database.Open(path, error)) << error;
    }

    std::string path;
    std::string error;
    Database database;
    Stores stores{database};
};

// Adds an account with that password hash; its id, 0 (and a failure) when it cannot.
inline std::int64_t AddAccount(AccountStore& accounts, const std::string& name,
                               const std::string& email, const std::string& passwordHash,
                               std::time_t now) {
    NewUser user;
    user.userName = name;
    user.email = email;
    user.passwordHash = passwordHash;
    EXPECT_EQ(accounts.CreateUser(user, now), CreateUserResult::Created) << name;
    auto created = accounts.UserByName(name);
    return created ? created->id : 0;
}

}  // namespace kelvari::service
