/*
 * Implements the helpers the route files share: the password check with its hash-slot limit and
 * three failure counters, new-hash creation under the same slots, code-guess limits read from
 * settings, refusal replies, public URLs and account lookup by login. CheckUserPassword asks every
 * backoff counter before taking a slot, so an attempt refused for backing off costs no hash work.
 */
#include "service/routes.h"

#include <algorithm>

#include "service/secrets.h"
#include "service/user_names.h"

namespace kelvari::service {

PasswordVerdict ServiceContext::CheckUserPassword(const std::optional<User>& user,
                                                  std::string_view password,
                                                  const std::string& clientAddress,
                                                  std::time_t now) {
    // All three counters are keyed on the client group, not the raw address; the pair key joins
    // the account id and the group, as in "account 7 from <group>".
    const std::string group = ClientGroup(clientAddress);
    const std::string address = "address " + group;
    const std::string account = user ? "account " + std::to_string(user->id) : std::string();
    const std::string pair = account + " from " + group;
    // The longest wait among the counters decides. Without a user, only the address counter is
    // asked, since the account and pair keys would be empty.
    std::time_t wait = addressFailures.Wait(address, now);
    if (user)
        wait = std::max({wait, pairFailures.Wait(pair, now), accountFailures.Wait(account, now)});
    if (wait > 0)
        return {PasswordCheck::BackingOff, wait};
    // An unknown account costs no hash: whether an account exists is no secret here (recovery
    // and registration answer it), and a decoy hash would only hand out free work.
    bool right = false;
    if (user) {
        // The slot lease is held across the hash below. An empty lease means no slot came free
        // within the wait.
        HashSlots::Lease slot = passwordSlots.Take();
        if (!slot)
            return {PasswordCheck::Busy};
        right = CheckPassword(password, user->passwordHash);
    }
    // The ceiling's count stays: an owner who logs in now and then must not hand a spread-out
    // guesser a fresh allowance each time.
    if (right) {
        pairFailures.Clear(pair);
        return {PasswordCheck::Right};
    }
    // A wrong password for an unknown account still counts against the address, so probing for
    // names uses up the address's allowance.
    addressFailures.Failed(address, now);
    if (user) {
        pairFailures.Failed(pair, now);
        accountFailures.Failed(account, now);
    }
    return {PasswordCheck::Wrong};
}

std::optional<std::string> ServiceContext::NewPasswordHash(std::string_view password) {
    HashSlots::Lease slot = passwordSlots.Take();
    if (!slot)
        return std::nullopt;
    return HashPassword(password, settings.passwordIterations);
}

CodeLimits ServiceContext::CodeGuessLimits() const {
    return {settings.codeGuessLimit, settings.codeGuessWindowSeconds, settings.codeFailureBudget,
            settings.codeBudgetSeconds};
}

Reply PasswordRefusal(const PasswordVerdict& verdict) {
    if (verdict.result == PasswordCheck::BackingOff)
        return Reply::Text(429, "密码错误次数过多，请" + std::to_string(verdict.wait) + "秒后再试");
    // Every verdict other than BackingOff that reaches here is answered 503.
    return Reply::Text(503, "服务器繁忙，请稍后重试");
}

std::string ServiceContext::Url(std::string_view pathAndQuery) const {
    return settings.publicRoot + std::string(pathAndQuery);
}

std::string ServiceContext::ImageUrl(std::int64_t imageId) const {
    // An id of zero or less gives an empty URL.
    return imageId > 0 ? Url("/v2/image/" + std::to_string(imageId)) : std::string();
}

std::optional<User> AccountByLogin(AccountStore& accounts, const std::string& login) {
    const std::string normal = NormalizedUserName(login);
    // The second lookup is only worth making when normalizing changed the name.
    if (normal != login) {
        if (auto user = accounts.UserByLogin(normal))
            return user;
    }
    return accounts.UserByLogin(login);
}

api::LoginAccount LoginAccountOf(const User& user) {
    return {user.userName, user.email, user.qq, Yuan(user.balanceCents), user.tier};
}

}  // namespace kelvari::service
