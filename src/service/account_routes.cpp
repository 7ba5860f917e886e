// Accounts and sessions: register, login, logout, heartbeat, password change and recovery.
#include <algorithm>

#include "core/api/account_fields.h"
#include "core/api/account_protocol.h"
#include "core/api/parcel_protocol.h"
#include "service/field_limits.h"
#include "service/outbox.h"
#include "service/request_check.h"
#include "service/routes.h"
#include "service/secrets.h"
#include "service/user_names.h"

namespace kelvari::service {
namespace {

// Shared reply texts: kCannotOpen is used whenever a secret field cannot be read, and kBusy for
// store or hashing failures.
constexpr std::string_view kCannotOpen = "密码解密失败，请重试";
constexpr std::string_view kWrongLogin = "账号或密码错误";
constexpr std::string_view kBusy = "服务器繁忙，请稍后重试";
constexpr std::string_view kNameTaken = "用户名已被注册，请换一个";
constexpr std::string_view kNameSimilar = "用户名与已注册的用户名过于相似，请换一个";
constexpr std::string_view kEmailTaken = "电子邮箱已被其他账号使用";

// The rule's message, named after its field unless it already is ("用户名过短" stays).
std::string FieldMessage(std::string_view field, const std::string& message) {
    // rfind with position 0 tests for a prefix. Field "密码" with message "过短" becomes "密码过短", a
    // message already starting with the field is left alone, and an empty message stays empty so a
    // passing rule stays "".
    if (message.empty() || message.rfind(field, 0) == 0)
        return message;
    return std::string(field) + message;
}

// The first rule a new account breaks; "" when all pass.
std::string RegistrationProblem(const std::string& userName, const std::string& password,
                                const std::string& qq, const std::string& email) {
    // Rules are checked in the order name, password, QQ, email, and only the first failure is
    // reported.
    if (auto m = api::CheckUserName(userName); !m.empty())
        return FieldMessage("用户名", m);
    if (auto m = api::CheckPassword(password); !m.empty())
        return FieldMessage("密码", m);
    if (auto m = api::CheckQqNumber(qq); !m.empty())
        return FieldMessage("QQ", m);
    if (auto m = api::CheckEmail(email); !m.empty())
        return m == "邮箱有误" ? "电子邮箱格式有误" : FieldMessage("电子邮箱", m);
    return {};
}

// Validation runs from cheapest to costliest: the name, the secret password, field rules, lengths
// and origin fields, then lookups, and only then hashing and creation. Each failure returns at
// once with its own status.
Reply Register(ServiceContext& ctx, Call& call) {
    NewUserName name = ReadNewUserName(call.Field("username"));
    if (!name.problem.empty())
        return Reply::Text(422, name.problem);
    const std::string& userName = name.name;
    std::string qq = call.Field("qq");
    std::string email = call.Field("email");
    auto password = call.Secret("password");
    if (!password)
        return Reply::Text(400, std::string(kCannotOpen));
    if (auto problem = RegistrationProblem(userName, *password, qq, email); !problem.empty())
        return Reply::Text(422, problem);
    if (qq.size() > kMaxQqBytes)
        return Reply::Text(422, "QQ号码过长");
    if (email.size() > kMaxEmailBytes)
        return Reply::Text(422, "电子邮箱过长");
    if (auto problem = OriginFieldProblem(call.Field("agent"), call.Field("product"));
        !problem.empty())
        return Reply::Text(422, problem);
    NewUser user;
    user.userName = userName;
    user.email = email;
    user.qq = qq;
    user.agent = call.Field("agent");
    user.product = call.Field("product");
    // A taken name or address is answered before the costly hash (CreateUser checks again).
    if (ctx.stores.accounts.UserByLogin(userName))
        return Reply::Text(409, std::string(kNameTaken));
    if (ctx.stores.accounts.NameLookAlikeTaken(userName))
        return Reply::Text(409, std::string(kNameSimilar));
    if (ctx.stores.accounts.UserByLogin(email))
        return Reply::Text(409, std::string(kEmailTaken));
    // No value means the hasher refused the work and is answered as busy; an empty hash is an
    // internal failure and gives 500.
    auto hash = ctx.NewPasswordHash(*password);
    if (!hash)
        return PasswordRefusal({PasswordCheck::Busy});
    if (hash->empty())
        return Reply::Text(500, std::string(kBusy));
    user.passwordHash = std::move(*hash);
    // Failed drops out of the switch to the 500 reply below.
    switch (ctx.stores.accounts.CreateUser(user, call.now)) {
        case CreateUserResult::Created:
            return Reply::Text(201, "注册成功，感谢您对我们的支持和信任！");
        case CreateUserResult::NameTaken:
            return Reply::Text(409, std::string(kNameTaken));
        case CreateUserResult::NameSimilar:
            return Reply::Text(409, std::string(kNameSimilar));
        case CreateUserResult::EmailTaken:
            return Reply::Text(409, std::string(kEmailTaken));
        case CreateUserResult::Failed:
            break;
    }
    return Reply::Text(500, std::string(kBusy));
}

Reply Login(ServiceContext& ctx, Call& call) {
    std::string account = call.Field("account");
    auto password = call.Secret("password");
    if (!password)
        return Reply::Text(400, std::string(kCannotOpen));
    // An empty account or password is rejected before any lookup.
    if (account.empty() || password->empty())
        return Reply::Text(400, "请输入账号和密码");
    auto user = AccountByLogin(ctx.stores.accounts, account);
    // The password check receives the client address and time along with the looked-up user, and
    // answers Wrong, Right or another refusal.
    PasswordVerdict verdict =
        ctx.CheckUserPassword(user, *password, call.request.remoteAddress, call.now);
    if (verdict.result == PasswordCheck::Wrong)
        return Reply::Text(403, std::string(kWrongLogin));
    if (verdict.result != PasswordCheck::Right)
        return PasswordRefusal(verdict);
    std::string token = RandomToken(32);
    // The session lasts the shorter of the two settings: 30 and 1440 minutes give now + 1800
    // seconds.
    std::time_t expiry =
        call.now + static_cast<std::time_t>(
                       std::min(ctx.settings.sessionMinutes, ctx.settings.sessionLifetimeMinutes)) *
                       60;
    // The store keeps only the digest of the token; the plain token goes back in the reply and
    // nowhere else.
    if (token.empty() ||
        !ctx.stores.sessions.CreateSession(Digest(token), user->id, call.now, expiry))
        return Reply::Text(500, std::string(kBusy));
    Reply reply = Reply::Json(200, api::WriteLoginAccount(LoginAccountOf(*user)));
    reply.newSessionToken = token;
    // Order requests sent again under their request id get their first answer (parcel routes).
    reply.headers.emplace_back(api::kOrderRequestIdsHeader, api::kOrderRequestIdsRepeated);
    return reply;
}

Reply Logout(ServiceContext& ctx, Call& call) {
    // The session is deleted by digest without checking the result, and the reply always ends the
    // session.
    ctx.stores.sessions.DeleteSession(Digest(call.sessionToken));
    Reply reply = Reply::Text(200, "已退出登录");
    reply.sessionEnded = true;
    return reply;
}

Reply Heartbeat(ServiceContext& ctx, Call& call) {
    std::string account = call.Field("account");
    // A session answers for its own account only.
    if (!account.empty()) {
        auto named = ctx.stores.accounts.UserByName(account);
        if (!named || named->id != call.user->id)
            return Reply::Text(403, "账号与登录状态不符");
    }
    return Reply::Text(200, api::WriteHeartbeatPeriod(ctx.settings.heartbeatSeconds));
}

// Both secrets must be readable and the new password must pass the rules before the old one is
// checked and the costly hash is made.
Reply ChangePassword(ServiceContext& ctx, Call& call) {
    auto oldPassword = call.Secret("old");
    auto newPassword = call.Secret("new");
    if (!oldPassword || !newPassword)
        return Reply::Text(400, std::string(kCannotOpen));
    if (oldPassword->empty())
        return Reply::Text(400, "请输入原密码");
    if (auto m = api::CheckPassword(*newPassword); !m.empty())
        return Reply::Text(422, FieldMessage("新密码", m));
    // The user is read again by id; a missing user gets the same answer as a wrong old password.
    auto user = ctx.stores.accounts.UserById(call.user->id);
    if (!user)
        return Reply::Text(403, "原密码错误");
    PasswordVerdict verdict =
        ctx.CheckUserPassword(user, *oldPassword, call.request.remoteAddress, call.now);
    if (verdict.result == PasswordCheck::Wrong)
        return Reply::Text(403, "原密码错误");
    if (verdict.result != PasswordCheck::Right)
        return PasswordRefusal(verdict);
    auto hash = ctx.NewPasswordHash(*newPassword);
    if (!hash)
        return PasswordRefusal({PasswordCheck::Busy});
    if (hash->empty() || !ctx.stores.accounts.SetPasswordHash(user->id, *hash))
        return Reply::Text(500, std::string(kBusy));
    // Whoever else was signed in with the old password is signed out.
    ctx.stores.sessions.DeleteSessionsOfUser(user->id, Digest(call.sessionToken));
    return Reply::Text(201, "密码修改成功");
}

Reply FindPassword(ServiceContext& ctx, Call& call) {
    // Counted before anything is looked up: the answers tell which accounts exist.
    if (std::time_t wait = ctx.recoveryFinds.Take(ClientGroup(call.request.remoteAddress), call.now);
        wait > 0)
        return Reply::Text(429, "找回密码过于频繁，请" + std::to_string(wait) + "秒后再试");
    std::string account = call.Field("account");
    if (account.empty())
        return Reply::Text(400, "请先输入需要找回密码的账号");
    auto user = AccountByLogin(ctx.stores.accounts, account);
    if (!user)
        return Reply::Text(404, "账号不存在");
    std::string masked = MaskEmail(user->email);
    // The recovery lasts a fixed 30 minutes, 1800 seconds, independent of the code setting.
    std::time_t expiry = call.now + 30 * 60;
    if (ctx.stores.recovery.StartRecovery(ClientGroup(call.request.remoteAddress), masked, user->id,
                                          call.now, expiry) == 0)
        return Reply::Text(500, std::string(kBusy));
    // The masked address is returned so that SendEmail can match it against this recovery.
    return Reply::Text(200, masked);
}

Reply SendEmail(ServiceContext& ctx, Call& call) {
    std::string address = call.Query("email").value_or("");
    if (address.empty())
        return Reply::Text(400, "请选择密保邮箱");
    // The code goes with the client's newest recovery request (a full address starts one).
    const std::string client = ClientGroup(call.request.remoteAddress);
    std::optional<User> user;
    std::int64_t recoveryId = 0;
    // A masked address is honoured only when it equals the masked text of the newest recovery for
    // this client group. A full address is looked up directly.
    if (address.find("***") != std::string::npos) {
        auto recovery = ctx.stores.recovery.NewestRecovery(client, call.now);
        if (recovery && recovery->masked == address) {
            user = ctx.stores.accounts.UserById(recovery->userId);
            recoveryId = recovery->id;
        }
    } else {
        user = ctx.stores.accounts.UserByEmail(address);
    }
    if (!user)
        return Reply::Text(404, "密保邮箱无效，请重新找回密码");
    std::time_t last = ctx.stores.recovery.LastCodeSentAt(user->id);
    // With resendSeconds 60 and a code sent 20 seconds ago, the client is told to wait 40 seconds.
    if (last > 0 && call.now - last < ctx.settings.resendSeconds) {
        auto wait = ctx.settings.resendSeconds - (call.now - last);
        return Reply::Text(429, "发送过于频繁，请" + std::to_string(wait) + "秒后再试");
    }
    std::string code;
    std::time_t expiry = call.now + static_cast<std::time_t>(ctx.settings.codeMinutes) * 60;
    // A full address has no recovery yet, so one is started here; a result of 0 means it failed.
    if (recoveryId == 0)
        recoveryId = ctx.stores.recovery.StartRecovery(client, address, user->id, call.now, expiry);
    // Up to eight fresh codes are offered to StoreCode, which may refuse one. A recoveryId of 0
    // skips the loop and ends in the busy reply.
    for (int attempt = 0; attempt < 8 && code.empty() && recoveryId != 0; ++attempt) {
        std::string candidate = RandomCode();
        if (!candidate.empty() && ctx.stores.recovery.StoreCode(Digest(candidate), user->id,
                                                                recoveryId, call.now, expiry))
            code = candidate;
    }
    if (code.empty())
        return Reply::Text(500, std::string(kBusy));
    Mail mail;
    mail.to = user->email;
    mail.subject = "Kelvari 找回密码校验码";
    mail.body = user->userName + "，您好：\r\n\r\n您正在找回 Kelvari 账号的密码，校验码：" + code +
                "\r\n\r\n校验码" + std::to_string(ctx.settings.codeMinutes) +
                "分钟内有效，只能使用一次。如果不是您本人操作，请忽略本邮件。\r\n";
    // WriteMail returns an empty result when the mail could not be written to the outbox.
    if (WriteMail(ctx.data.Outbox(), mail, call.now).empty())
        return Reply::Text(500, "邮件发送失败，请稍后重试");
    return Reply::Text(202, api::WriteResendSeconds(ctx.settings.resendSeconds));
}

// Exactly six ASCII digits: "012345" passes, "12345" and "12345a" do not.
bool IsSixDigits(std::string_view code) {
    if (code.size() != 6)
        return false;
    for (char c : code)
        if (c < '0' || c > '9')
            return false;
    return true;
}

Reply VerifyPassword(ServiceContext& ctx, Call& call) {
    std::string code = call.Query("token").value_or("");
    // A malformed code still goes through UseCode, with an empty digest in place of a hash,
    // instead of returning early.
    CodeUse use = ctx.stores.recovery.UseCode(ClientGroup(call.request.remoteAddress),
                                              IsSixDigits(code) ? Digest(code) : std::string(),
                                              call.now, ctx.CodeGuessLimits());
    if (use.result == CodeCheck::TooMany)
        return Reply::Text(429, "校验失败次数过多，请稍后再试");
    if (use.result != CodeCheck::Accepted)
        return Reply::Text(400, "校验码错误或已失效");
    std::string token = RandomToken(32);
    // The reset token lasts resetMinutes, and only its digest is stored against the user the code
    // belonged to.
    std::time_t expiry = call.now + static_cast<std::time_t>(ctx.settings.resetMinutes) * 60;
    if (token.empty() || !ctx.stores.recovery.StoreResetToken(Digest(token), use.userId, expiry))
        return Reply::Text(500, std::string(kBusy));
    return Reply::Text(200, token);
}

Reply ResetPassword(ServiceContext& ctx, Call& call) {
    auto password = call.Secret("password");
    if (!password)
        return Reply::Text(400, std::string(kCannotOpen));
    if (auto m = api::CheckPassword(*password); !m.empty())
        return Reply::Text(422, FieldMessage("密码", m));
    std::string token = call.Field("token");
    // The token is looked at before the costly hash, and used only once the hash is made.
    if (token.empty() || !ctx.stores.recovery.ResetTokenUser(Digest(token), call.now))
        return Reply::Text(400, "验证已失效，请重新找回密码");
    auto hash = ctx.NewPasswordHash(*password);
    if (!hash)
        return PasswordRefusal({PasswordCheck::Busy});
    if (hash->empty())
        return Reply::Text(500, std::string(kBusy));
    // The token is consumed here; if it expired or was used while hashing, the reset stops with
    // the same message as before.
    auto userId = ctx.stores.recovery.UseResetToken(Digest(token), call.now);
    if (!userId)
        return Reply::Text(400, "验证已失效，请重新找回密码");
    if (!ctx.stores.accounts.SetPasswordHash(*userId, *hash))
        return Reply::Text(500, std::string(kBusy));
    // With no session to keep, every session of the user is deleted.
    ctx.stores.sessions.DeleteSessionsOfUser(*userId, {});
    return Reply::Text(201, "密码已重置，请使用新密码登录");
}

}  // namespace

// Each handler is bound to ctx. Routes with a signed spec require fields, Session routes need a
// logged-in user, and the email and verify routes use the default spec.
void AddAccountRoutes(Router& router, ServiceContext& ctx) {
    auto bind = [&ctx](ContextRoute route) { return WithContext(ctx, route); };
    const RouteSpec signedPublic{Access::Public, Fields::Required};
    const RouteSpec signedSession{Access::Session, Fields::Required};
    router.Post("/v2/register", signedPublic, bind(Register));
    router.Post("/v2/login", signedPublic, bind(Login));
    router.Get("/v2/logout", {Access::Session}, bind(Logout));
    router.Post("/v2/heartbeat", signedSession, bind(Heartbeat));
    router.Put("/v2/password/change", signedSession, bind(ChangePassword));
    router.Post("/v2/password/find", signedPublic, bind(FindPassword));
    router.Get("/v2/email/send", {}, bind(SendEmail));
    router.Get("/v2/password/verify", {}, bind(VerifyPassword));
    router.Put("/v2/password/reset", signedPublic, bind(ResetPassword));
}

}  // namespace kelvari::service
