// The store's rules that depend on time or order: expiry and single use of codes, tokens and
// sessions, balances that never go below zero, a trade number that tops up once.
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "service/secrets.h"
#include "service/throttle.h"
#include "store_fixture.h"

namespace kelvari::service {
namespace {

constexpr std::time_t kNow = 1700000000;

class StoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(opened.error.empty());
        alice = AddAccount(stores.accounts, "alice01", "alice@example.com", "x", kNow);
        bob = AddAccount(stores.accounts, "bobby01", "bob@example.com", "x", kNow);
    }

    testing::TempDir dir;
    OpenedStores opened{dir};
    Database& database = opened.database;
    Stores& stores = opened.stores;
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
    EXPECT_EQ(stores.accounts.CreateUser(u, kNow), CreateUserResult::NameTaken);
    u.userName = "bob@example.com";  // another account's address cannot be a user name
    EXPECT_EQ(stores.accounts.CreateUser(u, kNow), CreateUserResult::NameTaken);
    u.userName = "carol01";
    u.email = "Alice@Example.com";
    EXPECT_EQ(stores.accounts.CreateUser(u, kNow), CreateUserResult::EmailTaken);
    EXPECT_EQ(stores.accounts.UserByLogin("ALICE@example.com")->id, alice);
}

// A client's recovery request for a user with a code mailed for it.
std::int64_t MailCode(Stores& stores, const char* client, std::int64_t user, const char* code,
                      std::time_t at = kNow) {
    std::int64_t recovery =
        stores.recovery.StartRecovery(client, "x***@example.com", user, at, at + 1800);
    EXPECT_NE(recovery, 0);
    EXPECT_TRUE(stores.recovery.StoreCode(Digest(code), user, recovery, at, at + 600));
    return recovery;
}

constexpr const char* kClientA = "192.0.2.1";
constexpr const char* kClientB = "192.0.2.2";

TEST_F(StoreTest, CodesWorkOnceAndExpire) {
    const CodeLimits limits;
    MailCode(stores, kClientA, alice, "111111");
    EXPECT_FALSE(
        stores.recovery.StoreCode(Digest("111111"), bob, 0, kNow, kNow + 600));  // taken while live
    EXPECT_EQ(stores.recovery.UseCode(kClientA, Digest("111111"), kNow + 10, limits).userId, alice);
    EXPECT_EQ(stores.recovery.UseCode(kClientA, Digest("111111"), kNow + 11, limits).result,
              CodeCheck::Wrong);

    MailCode(stores, kClientA, alice, "222222");
    EXPECT_EQ(stores.recovery.UseCode(kClientA, Digest("222222"), kNow + 600, limits).result,
              CodeCheck::Wrong);

    // A newer code retires the older one of the same account.
    MailCode(stores, kClientB, bob, "333333");
    MailCode(stores, kClientB, bob, "444444", kNow + 60);
    EXPECT_EQ(stores.recovery.UseCode(kClientB, Digest("333333"), kNow + 61, limits).result,
              CodeCheck::Wrong);
    CodeUse use = stores.recovery.UseCode(kClientB, Digest("444444"), kNow + 61, limits);
    EXPECT_EQ(use.result, CodeCheck::Accepted);
    EXPECT_EQ(use.userId, bob);
    EXPECT_EQ(stores.recovery.LastCodeSentAt(bob), kNow + 60);
}

TEST_F(StoreTest, ACodeWorksOnlyForItsClientsNewestRecovery) {
    const CodeLimits limits;
    MailCode(stores, kClientA, alice, "111111");
    // Another client, even one recovering another account, cannot use it.
    MailCode(stores, kClientB, bob, "222222");
    EXPECT_EQ(stores.recovery.UseCode(kClientB, Digest("111111"), kNow + 1, limits).result,
              CodeCheck::Wrong);
    // Nor can its own client once it has started a newer request.
    ASSERT_NE(
        stores.recovery.StartRecovery(kClientA, "bo***@example.com", bob, kNow + 2, kNow + 1800),
        0);
    EXPECT_EQ(stores.recovery.UseCode(kClientA, Digest("111111"), kNow + 3, limits).result,
              CodeCheck::Wrong);
    // Bob's code still works for the client it was sent for.
    EXPECT_EQ(stores.recovery.UseCode(kClientB, Digest("222222"), kNow + 4, limits).userId, bob);
}

TEST_F(StoreTest, WrongCodesAreLimitedPerClientAndWindow) {
    const CodeLimits limits{3, 600, 1000, 600};
    const std::string first = ClientGroup("2001:db8:1:2::1");
    const std::string sameNet = ClientGroup("2001:db8:1:2:ffff:ffff:ffff:fffe");
    const std::string otherNet = ClientGroup("2001:db8:1:3::1");
    MailCode(stores, sameNet.c_str(), alice, "111111", kNow + 1);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(stores.recovery.UseCode(first, Digest("999999"), kNow, limits).result,
                  CodeCheck::Wrong);
    // The /64 is one client: its limit is reached, even for the right code.
    EXPECT_EQ(stores.recovery.UseCode(sameNet, Digest("111111"), kNow + 1, limits).result,
              CodeCheck::TooMany);
    EXPECT_EQ(stores.recovery.UseCode(otherNet, Digest("999999"), kNow + 1, limits).result,
              CodeCheck::Wrong);
    // The window ends 600 seconds after its first failure.
    EXPECT_EQ(stores.recovery.UseCode(sameNet, Digest("111111"), kNow + 599, limits).result,
              CodeCheck::TooMany);
    EXPECT_EQ(stores.recovery.UseCode(sameNet, Digest("111111"), kNow + 600, limits).userId, alice);
}

TEST_F(StoreTest, MoreWrongCodesThanTheBudgetVoidOutstandingCodes) {
    const CodeLimits limits{20, 600, 3, 600};
    MailCode(stores, kClientA, alice, "111111");
    MailCode(stores, kClientB, bob, "222222");
    const char* guessers[] = {"198.51.100.1", "198.51.100.2", "198.51.100.3", "198.51.100.4"};
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(stores.recovery.UseCode(guessers[i], Digest("999999"), kNow, limits).result,
                  CodeCheck::Wrong);
    EXPECT_EQ(stores.recovery.UseCode(kClientA, Digest("111111"), kNow + 1, limits).userId,
              alice);  // at the budget: codes still work
    EXPECT_EQ(stores.recovery.UseCode(guessers[3], Digest("999999"), kNow + 2, limits).result,
              CodeCheck::Wrong);
    EXPECT_EQ(stores.recovery.UseCode(kClientB, Digest("222222"), kNow + 3, limits).result,
              CodeCheck::Wrong);
    // A code sent after the window began afresh works again.
    MailCode(stores, kClientB, bob, "333333", kNow + 600);
    EXPECT_EQ(stores.recovery.UseCode(guessers[0], Digest("999999"), kNow + 600, limits).result,
              CodeCheck::Wrong);
    EXPECT_EQ(stores.recovery.UseCode(kClientB, Digest("333333"), kNow + 601, limits).userId, bob);
}

TEST_F(StoreTest, ResetTokensAndSessions) {
    ASSERT_TRUE(stores.recovery.StoreResetToken(Digest("t1"), alice, kNow + 900));
    EXPECT_FALSE(stores.recovery.UseResetToken(Digest("t1"), kNow + 900).has_value());
    ASSERT_TRUE(stores.recovery.StoreResetToken(Digest("t2"), alice, kNow + 900));
    EXPECT_EQ(stores.recovery.UseResetToken(Digest("t2"), kNow), alice);
    EXPECT_FALSE(stores.recovery.UseResetToken(Digest("t2"), kNow).has_value());

    const std::time_t any = kNow - 1;  // no lifetime
    ASSERT_TRUE(stores.sessions.CreateSession(Digest("s1"), alice, kNow, kNow + 100));
    ASSERT_TRUE(stores.sessions.CreateSession(Digest("s2"), alice, kNow, kNow + 100));
    EXPECT_EQ(stores.sessions.TouchSession(Digest("s1"), kNow + 99, kNow + 199, any), alice);
    EXPECT_EQ(stores.sessions.TouchSession(Digest("s1"), kNow + 150, kNow + 250, any),
              alice);  // slid on
    EXPECT_FALSE(
        stores.sessions.TouchSession(Digest("s2"), kNow + 150, kNow + 250, any).has_value());
    stores.sessions.DeleteSessionsOfUser(alice, Digest("s1"));
    EXPECT_TRUE(
        stores.sessions.TouchSession(Digest("s1"), kNow + 151, kNow + 251, any).has_value());
    // However busy, a session ends at its lifetime (here 200 seconds).
    EXPECT_TRUE(
        stores.sessions.TouchSession(Digest("s1"), kNow + 199, kNow + 299, kNow - 1).has_value());
    EXPECT_FALSE(
        stores.sessions.TouchSession(Digest("s1"), kNow + 200, kNow + 300, kNow).has_value());
    stores.sessions.DeleteSession(Digest("s1"));
    EXPECT_FALSE(
        stores.sessions.TouchSession(Digest("s1"), kNow + 152, kNow + 252, any).has_value());
}

TEST_F(StoreTest, BalanceNeverGoesBelowZero) {
    EXPECT_EQ(stores.ledger.Credit(alice, 1000, kConsumeTopUp, "1", "top-up", kNow), 1000);
    EXPECT_FALSE(
        stores.ledger.Credit(alice, -1001, kConsumeCharge, "2", "charge", kNow).has_value());
    EXPECT_EQ(stores.ledger.Credit(alice, -1000, kConsumeCharge, "3", "charge", kNow), 0);
    EXPECT_EQ(stores.accounts.UserById(alice)->balanceCents, 0);
}

TEST_F(StoreTest, ATradeTopsUpOnceAndOnlyItsAccount) {
    PaymentOrder order;
    order.id = 2024061512000012345;
    order.userId = alice;
    order.amountCents = 2500;
    ASSERT_TRUE(stores.payments.CreatePaymentOrder(order, "", "Kelvari", 4, 0, 25, "alipay", kNow));
    std::int64_t balance = 0;
    EXPECT_EQ(stores.payments.RedeemTrade("T1", alice, kNow, balance), RedeemResult::UnknownTrade);
    auto paid = stores.payments.PayOrder(order.id, "T1", kNow);
    ASSERT_TRUE(paid.has_value());
    EXPECT_EQ(stores.payments.PayOrder(order.id, "T2", kNow)->tradeNo,
              "T1");  // paying twice keeps it
    EXPECT_EQ(stores.payments.RedeemTrade("T1", bob, kNow, balance), RedeemResult::OtherAccount);
    EXPECT_EQ(stores.payments.RedeemTrade("T1", alice, kNow, balance), RedeemResult::Done);
    EXPECT_EQ(balance, 2500);
    EXPECT_EQ(stores.payments.RedeemTrade("T1", alice, kNow, balance), RedeemResult::AlreadyUsed);
    EXPECT_EQ(stores.accounts.UserById(alice)->balanceCents, 2500);

    order.id += 1;
    order.userId = 0;  // made without a session: any account may use it
    ASSERT_TRUE(
        stores.payments.CreatePaymentOrder(order, "", "Kelvari", 4, 0, 25, "wechat_pay", kNow));
    EXPECT_EQ(stores.payments.RedeemTrade("", bob, kNow, balance), RedeemResult::UnknownTrade);
    ASSERT_TRUE(stores.payments.PayOrder(order.id, "T3", kNow).has_value());
    EXPECT_EQ(stores.payments.RedeemTrade("T3", bob, kNow, balance), RedeemResult::Done);
    EXPECT_EQ(balance, 2500);
}

// SQL of the test's own, for writing what an earlier version of the service left.
class RawSql : SqlStore {
public:
    explicit RawSql(Database& database) : SqlStore(database) {}
    using SqlStore::Lock;
};

// Turns the database back into what version `version` of the service left (for the steps that
// only add data this is the version number alone), so that opening it again runs the later steps.
void MakeVersion(RawSql& raw, int version) {
    Connection c = raw.Lock();
    if (version < 6)
        ASSERT_TRUE(c.Exec("DROP TABLE order_requests"));
    if (version < 5) {
        ASSERT_TRUE(c.Exec("DROP INDEX users_name_skeleton"));
        ASSERT_TRUE(c.Exec("ALTER TABLE users DROP COLUMN name_skeleton"));
    }
    ASSERT_TRUE(c.Exec("PRAGMA user_version = " + std::to_string(version)));
}

// Databases of earlier versions wrote a cancelled order's refund as a top-up. Opening one gives
// those records the refund's type; top-ups, and records that only look like a refund, stay.
TEST_F(StoreTest, EarlierRefundsBecomeRefundsAndTopUpsStayTopUps) {
    RawSql raw(database);
    auto parcel = [&](std::int64_t user, const char* waybill, int status) {
        Connection c = raw.Lock();
        Statement st(c,
                     "INSERT INTO parcels(user_id, waybill, company, sender, sender_phone, "
                     "sender_address, sender_zipcode, receiver, receiver_phone, receiver_address, "
                     "receiver_zipcode, goods, weight, price_cents, status, created_at) "
                     "VALUES (?, ?, 'yto', '', '', '', '', '', '', '', '', '', 1, 230, ?, ?)");
        st.Bind(1, user).Bind(2, waybill).Bind(3, status).Bind(4, static_cast<std::int64_t>(kNow));
        ASSERT_TRUE(st.Run());
    };
    parcel(alice, "YT1", 2);  // cancelled
    parcel(alice, "YT2", 0);  // still ordered
    const struct {
        std::int64_t user;
        const char* onumber;
        std::int64_t cents;
        const char* remark;
        int type;
        int typeAfter;
    } records[] = {
        {alice, "YT1", 230, "圆通速递下单", kConsumeCharge, kConsumeCharge},
        {alice, "YT1", 230, "圆通速递退单", kConsumeTopUp, kConsumeRefund},
        {alice, "admin", 1000, "管理员充值", kConsumeTopUp, kConsumeTopUp},
        {alice, "7", 230, "账户充值", kConsumeTopUp, kConsumeTopUp},
        {alice, "admin", 230, "补偿退单", kConsumeTopUp, kConsumeTopUp},    // no order behind it
        {alice, "YT2", 230, "圆通速递退单", kConsumeTopUp, kConsumeTopUp},  // not cancelled
        {alice, "YT1", 100, "圆通速递退单", kConsumeTopUp, kConsumeTopUp},  // not its price
        {bob, "YT1", 230, "圆通速递退单", kConsumeTopUp, kConsumeTopUp},    // not bob's order
    };
    for (const auto& r : records) {
        Connection c = raw.Lock();
        Statement st(c,
                     "INSERT INTO consume(user_id, onumber, money_cents, remark, type, time) "
                     "VALUES (?, ?, ?, ?, ?, ?)");
        st.Bind(1, r.user).Bind(2, r.onumber).Bind(3, r.cents).Bind(4, r.remark).Bind(5, r.type);
        st.Bind(6, static_cast<std::int64_t>(kNow));
        ASSERT_TRUE(st.Run());
    }
    // What an earlier version left.
    MakeVersion(raw, 3);
    database.Close();
    std::string error;
    ASSERT_TRUE(database.Open(opened.path, error)) << error;

    std::vector<int> types;
    Connection c = raw.Lock();
    Statement read(c, "SELECT type FROM consume ORDER BY id");
    while (read.Next())
        types.push_back(static_cast<int>(read.Int(0)));
    std::vector<int> expected;
    for (const auto& r : records)
        expected.push_back(r.typeAfter);
    EXPECT_EQ(types, expected);
}

// The names kept before look-alikes were told apart get their keys when the database is brought
// up to date, so a look-alike of an old name is refused as well.
TEST_F(StoreTest, NamesKeptBeforeGetTheirLookAlikeKeys) {
    RawSql raw(database);
    MakeVersion(raw, 4);
    database.Close();
    std::string error;
    ASSERT_TRUE(database.Open(opened.path, error)) << error;
    NewUser user;
    user.passwordHash = "x";
    user.userName = "\u0430lice01";  // a Cyrillic a
    user.email = "alice2@example.com";
    EXPECT_EQ(stores.accounts.CreateUser(user, kNow), CreateUserResult::NameSimilar);
    EXPECT_TRUE(stores.accounts.NameLookAlikeTaken("BOBBY0l"));
    user.userName = "carol01";
    EXPECT_EQ(stores.accounts.CreateUser(user, kNow), CreateUserResult::Created);
}

// A database a newer service made is refused, not used with tables this service does not know.
TEST_F(StoreTest, ADatabaseOfANewerServiceIsRefused) {
    RawSql raw(database);
    ASSERT_TRUE(raw.Lock().Exec("PRAGMA user_version = 99"));
    database.Close();
    std::string error;
    EXPECT_FALSE(database.Open(opened.path, error));
    EXPECT_NE(error.find("newer kelvari-service (version 99)"), std::string::npos) << error;
    EXPECT_FALSE(stores.accounts.UserById(alice).has_value());  // nothing is served
}

}  // namespace
}  // namespace kelvari::service
