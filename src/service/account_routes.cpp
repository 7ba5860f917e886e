// Accounts and sessions: register, login, logout, heartbeat, password change and recovery.
#include "core/api/account_fields.h"
#include "service/field_limits.h"
#include "service/outbox.h"
#include "service/request_check.h"
#include "service/routes.h"
#include "service/secrets.h"

namespace kelvari::service {
namespace {

constexpr std::string_view kCannotOpen = "密码解密失败，请重试";
constexpr std::string_view kWrongLogin = "账号或密码错误";
constexpr std::string_view kBusy = "服务器繁忙，请稍后重试";

// The rule's message, named after its field unless it already is ("用户名过短" stays).
std::string FieldMessage(std::string_view field, const std::string& message) {
    if (message.empty() || message.rfind(field, 0) == 0)
        return message;
    return std::string(field) + message;
}

// The first rule a new account breaks; "" when all pass.
std::string RegistrationProblem(const std::string& userName, const std::string& password,
                                const std::string& qq, const std::string& email) {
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

Reply Register(ServiceContext& ctx, Call& call) {
    std::string userName = call.Field("username");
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
    user.passwordHash = HashPassword(*password, ctx.settings.passwordIterations);
    if (user.passwordHash.empty())
        return Reply::Text(500, std::string(kBusy));
    switch (ctx.store.CreateUser(user, call.now)) {
        case CreateUserResult::Created:
            return Reply::Text(201, "注册成功，感谢您对我们的支持和信任！");
        case CreateUserResult::NameTaken:
            return Reply::Text(409, "用户名已被注册，请换一个");
        case CreateUserResult::EmailTaken:
            return Reply::Text(409, "电子邮箱已被其他账号使用");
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
    if (account.empty() || password->empty())
        return Reply::Text(400, "请输入账号和密码");
    auto user = ctx.store.UserByLogin(account);
    if (!user) {
        CheckPassword(*password, ctx.decoyHash);
        return Reply::Text(403, std::string(kWrongLogin));
    }
    if (!CheckPassword(*password, user->passwordHash))
        return Reply::Text(403, std::string(kWrongLogin));
    std::string token = RandomToken(32);
    std::time_t expiry = call.now + static_cast<std::time_t>(ctx.settings.sessionMinutes) * 60;
    if (token.empty() || !ctx.store.CreateSession(Digest(token), user->id, call.now, expiry))
        return Reply::Text(500, std::string(kBusy));
    Reply reply = Reply::Json(200, JsonText(AccountJson(*user)));
    reply.newSessionToken = token;
    return reply;
}

Reply Logout(ServiceContext& ctx, Call& call) {
    ctx.store.DeleteSession(Digest(call.sessionToken));
    Reply reply = Reply::Text(200, "已退出登录");
    reply.sessionEnded = true;
    return reply;
}

Reply Heartbeat(ServiceContext& ctx, Call& call) {
    std::string account = call.Field("account");
    // A session answers for its own account only.
    if (!account.empty()) {
        auto named = ctx.store.UserByName(account);
        if (!named || named->id != call.user->id)
            return Reply::Text(403, "账号与登录状态不符");
    }
    return Reply::Text(200, std::to_string(ctx.settings.heartbeatSeconds));
}

Reply ChangePassword(ServiceContext& ctx, Call& call) {
    auto oldPassword = call.Secret("old");
    auto newPassword = call.Secret("new");
    if (!oldPassword || !newPassword)
        return Reply::Text(400, std::string(kCannotOpen));
    if (oldPassword->empty())
        return Reply::Text(400, "请输入原密码");
    if (auto m = api::CheckPassword(*newPassword); !m.empty())
        return Reply::Text(422, FieldMessage("新密码", m));
    auto user = ctx.store.UserById(call.user->id);
    if (!user || !CheckPassword(*oldPassword, user->passwordHash))
        return Reply::Text(403, "原密码错误");
    std::string hash = HashPassword(*newPassword, ctx.settings.passwordIterations);
    if (hash.empty() || !ctx.store.SetPasswordHash(user->id, hash))
        return Reply::Text(500, std::string(kBusy));
    // Whoever else was signed in with the old password is signed out.
    ctx.store.DeleteSessionsOfUser(user->id, Digest(call.sessionToken));
    return Reply::Text(201, "密码修改成功");
}

Reply FindPassword(ServiceContext& ctx, Call& call) {
    std::string account = call.Field("account");
    if (account.empty())
        return Reply::Text(400, "请先输入需要找回密码的账号");
    auto user = ctx.store.UserByLogin(account);
    if (!user)
        return Reply::Text(404, "账号不存在");
    std::string masked = MaskEmail(user->email);
    std::time_t expiry = call.now + 30 * 60;
    if (!ctx.store.RememberRecovery(masked, user->id, expiry))
        return Reply::Text(500, std::string(kBusy));
    return Reply::Text(200, masked);
}

Reply SendEmail(ServiceContext& ctx, Call& call) {
    std::string address = call.Query("email").value_or("");
    if (address.empty())
        return Reply::Text(400, "请选择密保邮箱");
    std::optional<User> user;
    if (address.find("***") != std::string::npos) {
        if (auto id = ctx.store.RecoveryUser(address, call.now))
            user = ctx.store.UserById(*id);
    } else {
        user = ctx.store.UserByEmail(address);
    }
    if (!user)
        return Reply::Text(404, "密保邮箱无效，请重新找回密码");
    std::time_t last = ctx.store.LastCodeSentAt(user->id);
    if (last > 0 && call.now - last < ctx.settings.resendSeconds) {
        auto wait = ctx.settings.resendSeconds - (call.now - last);
        return Reply::Text(429, "发送过于频繁，请" + std::to_string(wait) + "秒后再试");
    }
    std::string code;
    std::time_t expiry = call.now + static_cast<std::time_t>(ctx.settings.codeMinutes) * 60;
    for (int attempt = 0; attempt < 8 && code.empty(); ++attempt) {
        std::string candidate = RandomCode();
        if (!candidate.empty() &&
            ctx.store.StoreCode(Digest(candidate), user->id, call.now, expiry))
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
    if (WriteMail(ctx.data.Outbox(), mail, call.now).empty())
        return Reply::Text(500, "邮件发送失败，请稍后重试");
    return Reply::Text(202, std::to_string(ctx.settings.resendSeconds));
}

bool IsSixDigits(std::string_view code) {
    if (code.size() != 6)
        return false;
    for (char c : code)
        if (c < '0' || c > '9')
            return false;
    return true;
}

Reply VerifyPassword(ServiceContext& ctx, Call& call) {
    const std::string& address = call.request.remote_addr;
    if (!ctx.codeGuesses.Allowed(address, call.now))
        return Reply::Text(429, "校验失败次数过多，请稍后再试");
    std::string code = call.Query("token").value_or("");
    std::optional<std::int64_t> userId;
    if (IsSixDigits(code))
        userId = ctx.store.UseCode(Digest(code), call.now);
    if (!userId) {
        ctx.codeGuesses.Failed(address, call.now);
        return Reply::Text(400, "校验码错误或已失效");
    }
    std::string token = RandomToken(32);
    std::time_t expiry = call.now + static_cast<std::time_t>(ctx.settings.resetMinutes) * 60;
    if (token.empty() || !ctx.store.StoreResetToken(Digest(token), *userId, expiry))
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
    std::string hash = HashPassword(*password, ctx.settings.passwordIterations);
    if (hash.empty())
        return Reply::Text(500, std::string(kBusy));
    auto userId = token.empty() ? std::nullopt : ctx.store.UseResetToken(Digest(token), call.now);
    if (!userId)
        return Reply::Text(400, "验证已失效，请重新找回密码");
    if (!ctx.store.SetPasswordHash(*userId, hash))
        return Reply::Text(500, std::string(kBusy));
    ctx.store.DeleteSessionsOfUser(*userId, {});
    return Reply::Text(201, "密码已重置，请使用新密码登录");
}

}  // namespace

void AddAccountRoutes(Router& router, ServiceContext& ctx) {
    auto bind = [&ctx](Reply (*route)(ServiceContext&, Call&)) {
        return [&ctx, route](Call& call) { return route(ctx, call); };
    };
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
