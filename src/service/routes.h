#pragma once
// The routes of the service, by subject, and what they share.

#include <atomic>
#include <ctime>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/api/account_protocol.h"
#include "service/data_folder.h"
#include "service/plugin_signer.h"
#include "service/router.h"
#include "service/settings.h"
#include "service/stores.h"
#include "service/throttle.h"

namespace kelvari::service {

// The outcome of a password check under the service's limits.
enum class PasswordCheck {
    Right,
    Wrong,
    BackingOff,  // refused at once: the account from this address, the address, or the
                 // account from everywhere failed too often lately
    Busy,        // no hash slot came free in time
};

struct PasswordVerdict {
    PasswordCheck result = PasswordCheck::Wrong;
    std::time_t wait = 0;  // BackingOff: seconds until another attempt is taken
};

struct ServiceContext {
    Stores& stores;
    const ServiceSettings& settings;
    DataFolder data;
    // Signs the plugin catalogue's entries; set when the service opens.
    std::shared_ptr<PluginSigner> pluginSigner;
    HashSlots passwordSlots{settings.passwordSlots, settings.passwordWaitMilliseconds};
    // One account from one address; one address for any accounts; one account from all
    // addresses (the ceiling).
    FailureBackoff pairFailures{settings.accountFreeFailures, settings.backoffSeconds,
                                settings.backoffMaxSeconds};
    FailureBackoff addressFailures{settings.addressFreeFailures, settings.backoffSeconds,
                                   settings.backoffMaxSeconds};
    FailureBackoff accountFailures{settings.accountFailureCeiling > 0
                                       ? settings.accountFailureCeiling
                                       : 10 * settings.accountFreeFailures,
                                   settings.backoffSeconds, settings.backoffMaxSeconds};

    // Checks a password of `user` (nullopt: no such account, always wrong) from the client
    // address: refused at once while the pair, the address or the account's ceiling backs
    // off, busy without a free hash slot, and a wrong password counted against all three.
    PasswordVerdict CheckUserPassword(const std::optional<User>& user, std::string_view password,
                                      const std::string& clientAddress, std::time_t now);
    // A new password's stored hash, made in a hash slot; nullopt when no slot came free, ""
    // when hashing failed.
    std::optional<std::string> NewPasswordHash(std::string_view password);
    CodeLimits CodeGuessLimits() const;
    // Accounts named for recovery, per client address group.
    RequestWindow recoveryFinds{settings.findLimit, settings.findWindowSeconds};
    // Order requests served so far (the drop-order-answer fault counts them).
    std::atomic<int> orderRequests{0};

    std::string ImageUrl(std::int64_t imageId) const;
    std::string Url(std::string_view pathAndQuery) const;  // publicRoot + path
};

// Whole fen as the yuan a JSON answer carries.
inline double Yuan(std::int64_t cents) {
    return static_cast<double>(cents) / 100.0;
}

// The account a login, a top-up or a recovery names: its user name in the form names are kept
// in (NFKC), then as it was sent (names kept before that form), each also as an e-mail address.
std::optional<User> AccountByLogin(AccountStore& accounts, const std::string& login);

// The account as login answers it.
api::LoginAccount LoginAccountOf(const User& user);

// The answer to a password check that was not taken (BackingOff, Busy).
Reply PasswordRefusal(const PasswordVerdict& verdict);

// The PNG of a payment order's QR code by the image id its order was given; "" when no order
// has that image.
std::string QrCodePicture(ServiceContext& context, std::int64_t imageId);

// The id the route's pattern took from the path (its first group, digits); nullopt when there
// is none or it has more digits than an id can.
inline std::optional<std::int64_t> PathId(const Call& call) {
    if (call.match.empty() || call.match[0].empty() || call.match[0].size() > 18)
        return std::nullopt;
    return std::stoll(call.match[0]);
}

// A route that works on the service's context, and the handler the router takes for it.
using ContextRoute = Reply (*)(ServiceContext& context, Call& call);
inline RouteHandler WithContext(ServiceContext& context, ContextRoute route) {
    return [&context, route](Call& call) { return route(context, call); };
}

void AddAccountRoutes(Router& router, ServiceContext& context);
void AddProductRoutes(Router& router, ServiceContext& context);
void AddPaymentRoutes(Router& router, ServiceContext& context);
void AddAddressRoutes(Router& router, ServiceContext& context);
void AddParcelRoutes(Router& router, ServiceContext& context);

}  // namespace kelvari::service
