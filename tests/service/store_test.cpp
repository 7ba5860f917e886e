// The store's rules that depend on time or order: expiry and single use of codes, tokens and
// sessions, balances that never go below zero, a trade number that tops up once.
#include "service/store.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "service/secrets.h"
#include "support/temp_dir.h"

namespace kelvari::service {
namespace {

constexpr std::time_t kNow = 1700000000;

class StoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(store.Open(dir.File("k.db"), error)) << error;
        alice = AddUser("alice01", "alice@example.com");
        bob = AddUser("bobby01", "bob@example.com");
    }

    std::int64_t AddUser(const char* name, const char* email) {
        NewUser u;
        u.userName = name;
        u.email = email;
        u.passwordHash = "x";
        EXPECT_EQ(store.CreateUser(u, kNow), CreateUserResult::Created);
        return store.UserByName(name)->id;
    }

    testing::TempDir dir;
    Store store;
    std::int64_t alice = 0;
    std::int64_t bob = 0;
};

TEST_F(StoreTest, ANewDatabaseIsItsOwnersAlone) {
    namespace fs = std::filesystem;
    EXPECT_EQ(fs::status(dir.File("k.db")).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(StoreTest, NamesAndAddressesAreUniqueWithoutRegardToCase) {
    NewUser u;
    u.passwordHash = "x";
    u.userName = "ALICE01";
    u.email = "new@example.com";
    EXPECT_EQ(store.CreateUser(u, kNow), CreateUserResult::NameTaken);
    u.userName = "bob@example.com";  // another account's address cannot be a user name
    EXPECT_EQ(store.CreateUser(u, kNow), CreateUserResult::NameTaken);
    u.userName = "carol01";
    u.email = "Alice@Example.com";
    EXPECT_EQ(store.CreateUser(u, kNow), CreateUserResult::EmailTaken);
    EXPECT_EQ(store.UserByLogin("ALICE@example.com")->id, alice);
}

TEST_F(StoreTest, CodesWorkOnceAndExpire) {
    ASSERT_TRUE(store.StoreCode(Digest("111111"), alice, kNow, kNow + 600));
    EXPECT_FALSE(store.StoreCode(Digest("111111"), bob, kNow, kNow + 600));  // taken while live
    EXPECT_EQ(store.UseCode(Digest("111111"), kNow + 10), alice);
    EXPECT_FALSE(store.UseCode(Digest("111111"), kNow + 11).has_value());

    ASSERT_TRUE(store.StoreCode(Digest("222222"), alice, kNow, kNow + 600));
    EXPECT_FALSE(store.UseCode(Digest("222222"), kNow + 600).has_value());

    // A newer code retires the older one of the same account.
    ASSERT_TRUE(store.StoreCode(Digest("333333"), bob, kNow, kNow + 600));
    ASSERT_TRUE(store.StoreCode(Digest("444444"), bob, kNow + 60, kNow + 660));
    EXPECT_FALSE(store.UseCode(Digest("333333"), kNow + 61).has_value());
    EXPECT_EQ(store.UseCode(Digest("444444"), kNow + 61), bob);
    EXPECT_EQ(store.LastCodeSentAt(bob), kNow + 60);
}

TEST_F(StoreTest, ResetTokensAndSessions) {
    ASSERT_TRUE(store.StoreResetToken(Digest("t1"), alice, kNow + 900));
    EXPECT_FALSE(store.UseResetToken(Digest("t1"), kNow + 900).has_value());
    ASSERT_TRUE(store.StoreResetToken(Digest("t2"), alice, kNow + 900));
    EXPECT_EQ(store.UseResetToken(Digest("t2"), kNow), alice);
    EXPECT_FALSE(store.UseResetToken(Digest("t2"), kNow).has_value());

    ASSERT_TRUE(store.CreateSession(Digest("s1"), alice, kNow, kNow + 100));
    ASSERT_TRUE(store.CreateSession(Digest("s2"), alice, kNow, kNow + 100));
    EXPECT_EQ(store.TouchSession(Digest("s1"), kNow + 99, kNow + 199), alice);
    EXPECT_EQ(store.TouchSession(Digest("s1"), kNow + 150, kNow + 250), alice);  // slid on
    EXPECT_FALSE(store.TouchSession(Digest("s2"), kNow + 150, kNow + 250).has_value());
    store.DeleteSessionsOfUser(alice, Digest("s1"));
    EXPECT_TRUE(store.TouchSession(Digest("s1"), kNow + 151, kNow + 251).has_value());
    store.DeleteSession(Digest("s1"));
    EXPECT_FALSE(store.TouchSession(Digest("s1"), kNow + 152, kNow + 252).has_value());
}

TEST_F(StoreTest, BalanceNeverGoesBelowZero) {
    EXPECT_EQ(store.Credit(alice, 1000, kConsumeTopUp, "1", "top-up", kNow), 1000);
    EXPECT_FALSE(store.Credit(alice, -1001, kConsumeCharge, "2", "charge", kNow).has_value());
    EXPECT_EQ(store.Credit(alice, -1000, kConsumeCharge, "3", "charge", kNow), 0);
    EXPECT_EQ(store.UserById(alice)->balanceCents, 0);
}

TEST_F(StoreTest, ATradeTopsUpOnceAndOnlyItsAccount) {
    PaymentOrder order;
    order.id = 2024061512000012345;
    order.userId = alice;
    order.amountCents = 2500;
    ASSERT_TRUE(store.CreatePaymentOrder(order, "", "Kelvari", 4, 0, 25, "alipay", kNow));
    std::int64_t balance = 0;
    EXPECT_EQ(store.RedeemTrade("T1", alice, kNow, balance), RedeemResult::UnknownTrade);
    auto paid = store.PayOrder(order.id, "T1", kNow);
    ASSERT_TRUE(paid.has_value());
    EXPECT_EQ(store.PayOrder(order.id, "T2", kNow)->tradeNo, "T1");  // paying twice keeps it
    EXPECT_EQ(store.RedeemTrade("T1", bob, kNow, balance), RedeemResult::OtherAccount);
    EXPECT_EQ(store.RedeemTrade("T1", alice, kNow, balance), RedeemResult::Done);
    EXPECT_EQ(balance, 2500);
    EXPECT_EQ(store.RedeemTrade("T1", alice, kNow, balance), RedeemResult::AlreadyUsed);
    EXPECT_EQ(store.UserById(alice)->balanceCents, 2500);

    order.id += 1;
    order.userId = 0;  // made without a session: any account may use it
    ASSERT_TRUE(store.CreatePaymentOrder(order, "", "Kelvari", 4, 0, 25, "wechat_pay", kNow));
    EXPECT_EQ(store.RedeemTrade("", bob, kNow, balance), RedeemResult::UnknownTrade);
    ASSERT_TRUE(store.PayOrder(order.id, "T3", kNow).has_value());
    EXPECT_EQ(store.RedeemTrade("T3", bob, kNow, balance), RedeemResult::Done);
    EXPECT_EQ(balance, 2500);
}

}  // namespace
}  // namespace kelvari::service
