#pragma once
// Everything the stand-in service keeps, in one SQLite database: accounts and their sessions,
// password recovery, agents, notices, plugins, releases, images, payment orders, consumption
// records and courier companies. One connection, used under one lock; every statement binds
// its values. Money is kept in whole fen (cents) so that balances never drift.
//
// Operations return results; a failing database gives an empty result or false and never
// throws.

#include <cstdint>
#include <ctime>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

enum class CreateUserResult { Created, NameTaken, EmailTaken, Failed };

struct Agent {
    std::int64_t id = 0;
    std::string name;
    std::string url;
    std::string qq;
    std::int64_t logoImage = 0;  // 0: none
    std::int64_t iconImage = 0;
    bool isDefault = false;
};

struct Notice {
    std::string message;
    std::string description;
};

struct Plugin {
    std::int64_t id = 0;
    std::string product;
    std::string name;
    std::string title;
    std::string description;
    int version = 0;
    std::int64_t priceCents = 0;
    std::string file;      // the package's file name inside the data folder
    std::string fileName;  // the name it is downloaded under
    std::int64_t size = 0;
    std::string sha256;
    std::int64_t logoImage = 0;
};

struct Release {
    std::string version;
    std::string package;
    std::string notes;
    std::time_t publishedAt = 0;
};

struct Image {
    std::string file;  // inside the data folder's images folder; "": a QR code drawn on request
    std::string mime;
};

struct PaymentOrder {
    std::int64_t id = 0;
    std::int64_t userId = 0;  // 0: created without a session
    std::int64_t amountCents = 0;
    int status = 0;  // see kOrder*
    std::string tradeNo;
    std::int64_t qrcodeImage = 0;
};

inline constexpr int kOrderCreated = 0;
inline constexpr int kOrderPaid = 1;
inline constexpr int kOrderUsed = 2;

// Consumption record types, as the records list sends them.
inline constexpr int kConsumeTopUp = 1;
inline constexpr int kConsumeCharge = 2;
inline constexpr int kConsumeRefund = 3;  // a cancelled order's price given back

struct Company {
    std::string name;
    std::string title;
    std::int64_t priceCents = 0;
    std::int64_t vipCents = 0;
    std::int64_t svipCents = 0;
    std::int64_t stock = 0;
    std::string waybillPrefix;
    int waybillDigits = 12;
};

// A password recovery request: one client's (by address group), for one account, shown the
// masked address.
struct Recovery {
    std::int64_t id = 0;
    std::int64_t userId = 0;
    std::string masked;
};

// How wrong mail codes are limited: per client address group within its window, and in total
// within the budget's window (more voids every outstanding code).
struct CodeLimits {
    int perClient = 20;
    int clientWindowSeconds = 600;
    int failureBudget = 200;
    int budgetWindowSeconds = 600;
};

enum class CodeCheck { Accepted, Wrong, TooMany };

struct CodeUse {
    CodeCheck result = CodeCheck::Wrong;
    std::int64_t userId = 0;  // Accepted: the code's account
};

enum class RedeemResult { Done, UnknownTrade, NotPaid, AlreadyUsed, OtherAccount, Failed };

class Store {
public:
    // Opens the database and brings its tables up to date.
    bool Open(const std::string& path, std::string& error);
    void Close();

    // True while no account, agent, plugin or notice exists (the demo world goes only there).
    bool IsEmpty();

    // Accounts.
    CreateUserResult CreateUser(const NewUser& user, std::time_t now);
    std::optional<User> UserById(std::int64_t id);
    std::optional<User> UserByName(std::string_view userName);
    // By user name, else by e-mail (both without regard to case).
    std::optional<User> UserByLogin(std::string_view login);
    std::optional<User> UserByEmail(std::string_view email);
    bool SetPasswordHash(std::int64_t userId, std::string_view hash);
    // Adds to the balance and writes a consumption record of `type`; the new balance, or
    // nullopt when the user is unknown or the balance would fall below zero.
    std::optional<std::int64_t> Credit(std::int64_t userId, std::int64_t cents, int type,
                                       std::string_view onumber, std::string_view remark,
                                       std::time_t now);

    // Sessions, by the digest of their token.
    bool CreateSession(std::string_view tokenDigest, std::int64_t userId, std::time_t now,
                       std::time_t expiresAt);
    // The user of a live session made after `createdAfter` (so a session ends at its lifetime
    // however it is used), sliding its expiry to `newExpiry`.
    std::optional<std::int64_t> TouchSession(std::string_view tokenDigest, std::time_t now,
                                             std::time_t newExpiry, std::time_t createdAfter);
    void DeleteSession(std::string_view tokenDigest);
    // Every session of the user except `keepDigest` (empty: all).
    void DeleteSessionsOfUser(std::int64_t userId, std::string_view keepDigest);

    // Password recovery. A client's new request supersedes its earlier ones; its id, 0 when
    // the database fails.
    std::int64_t StartRecovery(std::string_view client, std::string_view masked,
                               std::int64_t userId, std::time_t now, std::time_t expiresAt);
    // The client's newest live request.
    std::optional<Recovery> NewestRecovery(std::string_view client, std::time_t now);
    // When the user was last sent a code; 0 when never.
    std::time_t LastCodeSentAt(std::int64_t userId);
    // Stores a new code (by digest) for the recovery request and retires the user's earlier
    // ones. False when another live code has the same digest (the caller draws again) or the
    // database fails.
    bool StoreCode(std::string_view codeDigest, std::int64_t userId, std::int64_t recoveryId,
                   std::time_t now, std::time_t expiresAt);
    // Checks a code from a client (address group) and counts it when wrong, in one transaction:
    // TooMany while the client is over its limit; Accepted (once) for the live code sent for
    // the client's newest recovery request; else Wrong. An empty digest is a wrong code.
    CodeUse UseCode(std::string_view client, std::string_view codeDigest, std::time_t now,
                    const CodeLimits& limits);
    bool StoreResetToken(std::string_view tokenDigest, std::int64_t userId, std::time_t expiresAt);
    // The user of a live reset token, leaving it unused.
    std::optional<std::int64_t> ResetTokenUser(std::string_view tokenDigest, std::time_t now);
    std::optional<std::int64_t> UseResetToken(std::string_view tokenDigest, std::time_t now);

    // Images kept in the data folder.
    std::int64_t AddImage(std::string_view file, std::string_view mime);
    std::optional<Image> ImageById(std::int64_t id);

    // Agents.
    bool SaveAgent(const Agent& agent);  // by name: inserted or updated
    std::optional<Agent> AgentByName(std::string_view name);
    std::optional<Agent> DefaultAgent();

    // Notices for a product and an agent: those for everyone and those for that agent.
    bool AddNotice(std::string_view product, std::string_view agent, const Notice& notice,
                   std::time_t now);
    std::vector<Notice> Notices(std::string_view product, std::string_view agent);

    // Plugins, by product and name: inserted or replaced (keeping the id).
    std::optional<std::int64_t> SavePlugin(const Plugin& plugin, std::time_t now);
    std::vector<Plugin> Plugins(std::string_view product, int offset, int limit);
    int PluginCount(std::string_view product);
    std::optional<Plugin> PluginById(std::int64_t id);

    // Releases.
    bool SaveRelease(std::string_view product, const Release& release);
    std::vector<Release> Releases(std::string_view product);  // newest first

    // Payment orders.
    bool CreatePaymentOrder(const PaymentOrder& order, std::string_view agent,
                            std::string_view product, int type, std::int64_t item, int period,
                            std::string_view channel, std::time_t now);
    bool SetOrderQrcode(std::int64_t orderId, std::int64_t imageId);
    std::optional<PaymentOrder> PaymentOrderById(std::int64_t id);
    // The order whose QR code has this image id.
    std::optional<PaymentOrder> PaymentOrderByQrcode(std::int64_t imageId);
    // Marks a created order paid with the trade number; a paid order keeps its number.
    std::optional<PaymentOrder> PayOrder(std::int64_t id, std::string_view tradeNo,
                                         std::time_t now);
    // Uses a paid order's trade number for the user's top-up, all in one transaction: the order
    // becomes used, the balance grows, a consumption record of type 1 is written.
    RedeemResult RedeemTrade(std::string_view tradeNo, std::int64_t userId, std::time_t now,
                             std::int64_t& newBalanceCents);

    // Courier companies.
    bool SaveCompany(const Company& company);

    // For the routes of later parts: the connection and its lock.
    Database& Db() { return db_; }
    std::mutex& Mutex() { return mutex_; }

private:
    bool Migrate(std::string& error);
    std::optional<User> ReadUser(Statement& st);
    std::optional<std::int64_t> CreditLocked(std::int64_t userId, std::int64_t cents, int type,
                                             std::string_view onumber, std::string_view remark,
                                             std::time_t now);

    std::mutex mutex_;
    Database db_;
};

}  // namespace kelvari::service
