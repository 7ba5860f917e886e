// The admin commands run in-process on a database of their own.
#include <gtest/gtest.h>

#include <sstream>

#include "service/admin.h"
#include "service/secrets.h"
#include "store_fixture.h"

namespace kelvari::service {
namespace {

// exitCode stays -1 unless RunAdmin has run.
struct AdminRun {
    int exitCode = -1;
    std::string error;
};

class AdminTest : public ::testing::Test {
protected:
    // args is taken by copy and extended with --db, --data and --password-iterations, so every run
    // works on the test's own folder. input stands in for standard input. Standard output is
    // discarded, and only the exit code and standard error are kept.
    AdminRun Admin(std::vector<std::string> args, const std::string& input) {
        for (const char* option : {"--db", "--data", "--password-iterations"})
            args.push_back(option), args.push_back(Value(option));
        std::istringstream in(input);
        std::ostringstream out;
        std::ostringstream err;
        AdminRun run;
        run.exitCode = RunAdmin(args, in, out, err);
        run.error = err.str();
        return run;
    }

    // Opens the stores afresh on each call, so it sees whatever the last Admin run wrote.
    std::optional<User> UserNamed(const std::string& name) {
        OpenedStores opened(folder);
        return opened.stores.accounts.UserByName(name);
    }

    // --db and --data get paths in the temporary folder. Any other option gets "1000", and the
    // only other one asked for is --password-iterations.
    std::string Value(std::string_view option) const {
        if (option == "--db")
            return folder.File("k.db");
        return option == "--data" ? folder.File("data") : "1000";
    }

    testing::TempDir folder;
};

TEST_F(AdminTest, AddUserTakesOnlyTheThreePriceTiers) {
    // The tier decides what the account pays; one the client would price differently is refused.
    for (const char* tier : {"0", "4", "9", "12", "x", ""}) {
        AdminRun run =
            Admin({"add-user", "--name", "carol01", "--email", "carol@example.com", "--tier", tier},
                  "carol123\n");
        EXPECT_EQ(run.exitCode, 1) << tier;
        EXPECT_NE(run.error.find("--tier"), std::string::npos) << run.error;
    }
    EXPECT_FALSE(UserNamed("carol01"));
    ASSERT_EQ(
        Admin({"add-user", "--name", "carol01", "--email", "carol@example.com", "--tier", "3"},
              "carol123\n")
            .exitCode,
        0);
    ASSERT_TRUE(UserNamed("carol01"));
    // Tier 3 is accepted and stored as given.
    EXPECT_EQ(UserNamed("carol01")->tier, 3);
}

TEST_F(AdminTest, AddUserTakesThePasswordFromStandardInputOnly) {
    const std::vector<std::string> addAlice = {"add-user", "--name", "alice01", "--email",
                                               "alice@example.com"};
    struct Refused {
        std::vector<std::string> more;
        std::string input;
        std::string says;
    };
    // Each refusal gives a part of the error message. The password must never appear in that
    // message, as the check in the loop shows.
    const Refused refusals[] = {
        {{"--password", "alice123"}, "alice123\n", "pipe it in"},
        {{}, "", "no password on standard input"},
        {{}, "\n", "empty"},
        {{}, "\r\n", "empty"},
    };
    for (const Refused& r : refusals) {
        std::vector<std::string> args = addAlice;
        args.insert(args.end(), r.more.begin(), r.more.end());
        AdminRun run = Admin(args, r.input);
        EXPECT_EQ(run.exitCode, 1) << r.says;
        EXPECT_NE(run.error.find(r.says), std::string::npos) << run.error;
        EXPECT_EQ(run.error.find("alice123"), std::string::npos) << run.error;
    }
    EXPECT_FALSE(UserNamed("alice01"));

    // One line; a Windows line end and what follows the first line are not part of it.
    ASSERT_EQ(Admin(addAlice, "alice123\r\nsecond line\n").exitCode, 0);
    auto alice = UserNamed("alice01");
    ASSERT_TRUE(alice);
    EXPECT_TRUE(CheckPassword("alice123", alice->passwordHash));
    // "--password -" names standard input as well.
    ASSERT_EQ(
        Admin({"add-user", "--name", "bobby01", "--password", "-", "--email", "bob@example.com"},
              "bobby123")
            .exitCode,
        0);
    ASSERT_TRUE(UserNamed("bobby01"));
    EXPECT_TRUE(CheckPassword("bobby123", UserNamed("bobby01")->passwordHash));
}

}  // namespace
}  // namespace kelvari::service
