// The account and session operations of ApiClient.
#include "core/api/json_value.h"
#include "core/client/api_client.h"

namespace kelvari::api {

bool ApiClient::Heartbeat(std::string_view product, std::string& text) {
    std::string account = GetAccount().userName;
    if (account.empty()) {
        text.clear();
        return false;
    }
    RequestOptions options;
    options.params = Params{{"product", std::string(product)}, {"account", account}};
    ApiResult r = Request("heartbeat", options);
    if (r.status == 0) {
        // No answer is not a rejection. The text is not a period either: the caller keeps its
        // period when the text is empty.
        text.clear();
        return true;
    }
    text = std::move(r.text);
    if (r.status == 200)
        return true;
    ClearSession();
    return false;
}

bool ApiClient::Login(std::string_view account, std::string_view password, std::string_view product,
                      std::string& text) {
    Params params{{"account", std::string(account)},
                  {"password", std::string(password)},
                  {"product", std::string(product)}};
    ApiResult r = RequestWithPasswords("login", std::nullopt, std::move(params), {"password"});
    text = std::move(r.text);
    if (r.status != 200)
        return false;
    ParseAccount(text);
    text.clear();
    return true;
}

void ApiClient::ParseAccount(std::string_view text) {
    JsonValue json;
    if (!json.Parse(text))
        return;
    AccountInfo account = GetAccount();
    account.userName = json.Text("username");
    account.email = json.Text("email");
    account.balance = json.Number("imoney");
    account.priceTier = json.Integer("commission");
    SetAccount(account);
}

bool ApiClient::Logout() {
    bool ok = true;
    if (!GetToken().empty() || !GetAccount().userName.empty()) {
        RequestOptions options;
        options.verb = "GET";
        ok = Request("logout", options).status == 200;
    }
    ClearSession();
    return ok;
}

bool ApiClient::Register(std::string_view userName, std::string_view password, std::string_view qq,
                         std::string_view email, std::string_view product, std::string_view agent,
                         std::string& text) {
    Params params{{"username", std::string(userName)},
                  {"password", std::string(password)},
                  {"qq", std::string(qq)},
                  {"email", std::string(email)},
                  {"product", std::string(product)},
                  {"agent", std::string(agent)}};
    ApiResult r = RequestWithPasswords("register", std::nullopt, std::move(params), {"password"});
    text = std::move(r.text);
    return r.status == 201;
}

bool ApiClient::ChangePassword(std::string_view oldPassword, std::string_view newPassword,
                               std::string& text) {
    Params params{{"old", std::string(oldPassword)}, {"new", std::string(newPassword)}};
    ApiResult r = RequestWithPasswords("password/change", "PUT", std::move(params), {"old", "new"});
    text = std::move(r.text);
    return r.status == 201;
}

bool ApiClient::FindPassword(std::string_view account, std::string_view product,
                             std::string& text) {
    RequestOptions options;
    options.params = Params{{"account", std::string(account)}, {"product", std::string(product)}};
    ApiResult r = Request("password/find", options);
    text = std::move(r.text);
    return r.status == 200;
}

bool ApiClient::SendEmail(std::string_view address, std::string& text) {
    ApiResult r = Request("email/send?email=" + QueryEncode(address));
    text = std::move(r.text);
    return r.status == 202;
}

bool ApiClient::VerifyPassword(std::string_view code, std::string& text) {
    ApiResult r = Request("password/verify?token=" + QueryEncode(code));
    text = std::move(r.text);
    return r.status == 200;
}

bool ApiClient::ResetPassword(std::string_view password, std::string_view token,
                              std::string& text) {
    Params params{{"password", std::string(password)}, {"token", std::string(token)}};
    ApiResult r = RequestWithPasswords("password/reset", "PUT", std::move(params), {"password"});
    text = std::move(r.text);
    return r.status == 201;
}

}  // namespace kelvari::api
