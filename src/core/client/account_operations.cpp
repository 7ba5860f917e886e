// The account and session operations of ApiClient.
#include "core/api/account_protocol.h"
#include "core/api/parcel_protocol.h"
#include "core/client/api_client.h"
#include "core/http/http_fetch.h"

namespace kelvari::api {
namespace {

// Yields the response text only for the one expected status; any other status, including another
// 2xx, becomes a failed answer.
Answer<std::string> TextOn(ApiResult r, int success) {
    if (r.status != success)
        return FailedAnswer<std::string>(r);
    return std::move(r.text);
}

// As TextOn, but the body is discarded on success.
Answer<Done> DoneOn(ApiResult r, int success) {
    if (r.status != success)
        return FailedAnswer<Done>(r);
    return Done{};
}

}  // namespace

Answer<std::optional<int>> ApiClient::Heartbeat(std::string_view product) {
    std::string account = GetAccount().userName;
    // Without a signed-in account no request is sent.
    if (account.empty())
        return Answer<std::optional<int>>::Refused({});
    RequestOptions options;
    options.params = Params{{"product", std::string(product)}, {"account", account}};
    ApiResult r = Request("heartbeat", options);
    // Only 200 yields a period; its body goes to ReadHeartbeatPeriod.
    if (r.status == 200)
        return ReadHeartbeatPeriod(r.text);
    // No answer is not a rejection: the session stays.
    if (r.status != 0)
        ClearSession();
    return FailedAnswer<std::optional<int>>(r);
}

Answer<Done> ApiClient::Login(std::string_view account, std::string_view password,
                              std::string_view product) {
    Params params{{"account", std::string(account)},
                  {"password", std::string(password)},
                  {"product", std::string(product)}};
    ApiResult r = RequestWithPasswords("login", std::nullopt, std::move(params), {"password"});
    if (r.status != 200)
        return FailedAnswer<Done>(r);
    Answer<LoginAccount> answer = ReadLoginAccount(r.text);
    // A body that cannot be read fails the login before any state changes.
    if (!answer.Ok())
        return Answer<Done>::FailureOf(answer);
    // The header name is looked up with a colon appended, and the flag is true only when its value
    // equals kOrderRequestIdsRepeated exactly.
    const bool repeats = http::HeaderValue(r.headers, std::string(kOrderRequestIdsHeader) + ":") ==
                         kOrderRequestIdsRepeated;
    {
        std::lock_guard lock(mutex_);
        repeatsOrderRequests_ = repeats;
    }
    const LoginAccount& read = answer.Value();
    // Only the four fields read from the login answer are overwritten; the rest of the stored
    // account is kept.
    AccountInfo info = GetAccount();
    info.userName = read.userName;
    info.email = read.email;
    info.balance = read.balance;
    info.priceTier = read.priceTier;
    SetAccount(info);
    return Done{};
}

bool ApiClient::Logout() {
    bool ok = true;
    // The logout request is sent only when a token or a user name exists; with neither, the result
    // is true.
    if (!GetToken().empty() || !GetAccount().userName.empty()) {
        RequestOptions options;
        options.verb = "GET";
        ok = Request("logout", options).status == 200;
    }
    // The local session is cleared whether or not the request succeeded.
    ClearSession();
    return ok;
}

Answer<std::string> ApiClient::Register(std::string_view userName, std::string_view password,
                                        std::string_view qq, std::string_view email,
                                        std::string_view product, std::string_view agent) {
    Params params{{"username", std::string(userName)},
                  {"password", std::string(password)},
                  {"qq", std::string(qq)},
                  {"email", std::string(email)},
                  {"product", std::string(product)},
                  {"agent", std::string(agent)}};
    // Registration succeeds on 201 and returns the response text.
    return TextOn(RequestWithPasswords("register", std::nullopt, std::move(params), {"password"}),
                  201);
}

Answer<Done> ApiClient::ChangePassword(std::string_view oldPassword, std::string_view newPassword) {
    Params params{{"old", std::string(oldPassword)}, {"new", std::string(newPassword)}};
    // Both the old and the new password are named as password fields; the change is a PUT that
    // expects 201.
    return DoneOn(RequestWithPasswords("password/change", "PUT", std::move(params), {"old", "new"}),
                  201);
}

Answer<std::string> ApiClient::FindPassword(std::string_view account, std::string_view product) {
    RequestOptions options;
    options.params = Params{{"account", std::string(account)}, {"product", std::string(product)}};
    return TextOn(Request("password/find", options), 200);
}

Answer<std::optional<int>> ApiClient::SendEmail(std::string_view address) {
    // The address is query-encoded into the path; success is 202, whose body gives the resend wait
    // through ReadResendSeconds.
    ApiResult r = Request("email/send?email=" + QueryEncode(address));
    if (r.status != 202)
        return FailedAnswer<std::optional<int>>(r);
    return ReadResendSeconds(r.text);
}

Answer<std::string> ApiClient::VerifyPassword(std::string_view code) {
    // The code goes into the token query parameter; a 200 returns the response text.
    return TextOn(Request("password/verify?token=" + QueryEncode(code)), 200);
}

Answer<Done> ApiClient::ResetPassword(std::string_view password, std::string_view token) {
    Params params{{"password", std::string(password)}, {"token", std::string(token)}};
    // Resetting is a PUT that expects 201; only password, not token, is listed as a password
    // field.
    return DoneOn(RequestWithPasswords("password/reset", "PUT", std::move(params), {"password"}),
                  201);
}

}  // namespace kelvari::api
