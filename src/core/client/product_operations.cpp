// The product and payment operations of ApiClient, and the notification request.
#include "core/api/product_protocol.h"
#include "core/client/api_client.h"
#include "core/http/http_fetch.h"
#include "core/platform/paths.h"

namespace kelvari::api {

std::string FetchPicture(const std::string& url) {
    // Uses default FetchOptions. There is no token, no signing, and the client's timeout does not
    // apply.
    if (url.empty())
        return {};
    std::string headers;
    http::FetchOptions options;
    options.responseHeaders = &headers;
    std::string body = http::HttpFetch(url, options);
    // Any status other than 200, including 0 for no response, yields "" rather than the body.
    return http::StatusCode(headers) == 200 ? body : std::string();
}

Answer<AgentInfo> ApiClient::GetAgent(std::string_view name) {
    // No params, so this is a GET. The name is query-encoded; the stored agent.name keeps the raw
    // text.
    ApiResult r = Request("agent?name=" + QueryEncode(name));
    if (r.status != 200)
        return FailedAnswer<AgentInfo>(r);
    Answer<AgentBranding> read = ReadAgentBranding(r.text);
    // A body that will not parse returns the read's failure instead of a partial AgentInfo.
    if (!read.Ok())
        return Answer<AgentInfo>::FailureOf(read);
    const AgentBranding& branding = read.Value();
    AgentInfo agent;
    agent.name = std::string(name);
    agent.webAddress = branding.url;
    agent.qq = branding.qq;
    // Each picture is a separate fetch. A failed picture leaves the field empty and does not fail
    // GetAgent.
    agent.logo = FetchPicture(branding.logoUrl);
    agent.icon = FetchPicture(branding.iconUrl);
    if (agent.icon.empty())
        agent.icon = agent.logo;
    return agent;
}

Answer<PluginPage> ApiClient::ListPlugins(std::string_view product, int page) {
    ApiResult r =
        Request("plugin?product=" + QueryEncode(product) + "&page=" + std::to_string(page));
    if (r.status != 200)
        return FailedAnswer<PluginPage>(r);
    return ReadPluginPage(r.text);
}

std::string ApiClient::DownloadPlugin(std::int64_t id, std::string_view folder,
                                      http::DownloadProgress progress, std::int32_t userValue) {
    // An empty folder means ExecutableDirectory.
    std::string target = folder.empty() ? platform::ExecutableDirectory() : std::string(folder);
    // Left empty so DownloadFile picks the name; the chosen name is not returned to the caller.
    std::string fileName;
    return DownloadFile("plugin/download/" + std::to_string(id), target, fileName,
                        std::move(progress), userValue);
}

Answer<Payment> ApiClient::CreateOrder(std::string_view agent, std::string_view product, int type,
                                       std::int64_t id, int period, std::string_view channel) {
    RequestOptions options;
    // Six signed fields sent as a POST body; numbers are sent as decimal text.
    options.params = Params{{"agent", std::string(agent)},  {"product", std::string(product)},
                            {"type", std::to_string(type)}, {"period", std::to_string(period)},
                            {"id", std::to_string(id)},     {"channel", std::string(channel)}};
    ApiResult r = Request("order", options);
    if (r.status != 201)
        return FailedAnswer<Payment>(r);
    Answer<PaymentOrderAnswer> read = ReadPaymentOrder(r.text);
    if (!read.Ok())
        return Answer<Payment>::FailureOf(read);
    // A failed QR-code fetch still returns the Payment, with an empty picture.
    return Payment{read.Value().id, read.Value().amount, FetchPicture(read.Value().qrCodeUrl)};
}

Answer<std::string> ApiClient::Recharge(std::string_view product, std::string_view code,
                                        std::string_view account, std::string_view password) {
    // The account field is always sent, even when empty.
    Params params{{"product", std::string(product)},
                  {"code", std::string(code)},
                  {"account", std::string(account)}};
    ApiResult r;
    // With no password the exchange is a plain signed POST. Otherwise the password is added and
    // sent only as an envelope under a session key.
    if (password.empty()) {
        RequestOptions options;
        options.params = std::move(params);
        r = Request("recharge", options);
    } else {
        params["password"] = std::string(password);
        r = RequestWithPasswords("recharge", std::nullopt, std::move(params), {"password"});
    }
    if (r.status != 201)
        return FailedAnswer<std::string>(r);
    // The 201 body is returned as the service wrote it, with no parsing.
    return std::move(r.text);
}

Answer<std::string> ApiClient::CheckUpdate(std::string_view product, std::string_view version) {
    // Product and version are inserted as given, without QueryEncode.
    ApiResult r = Request("product/checkUpdate?product=" + std::string(product) +
                          "&version=" + std::string(version));
    // Checked before the non-200 test, so "no newer release" is a success with an empty text.
    if (r.status == 204)
        return std::string();
    if (r.status != 200)
        return FailedAnswer<std::string>(r);
    return std::move(r.text);
}

Answer<std::vector<ServiceNotice>> RequestNotifications(ApiClient& client, std::string_view agent) {
    // The product is fixed to kProductWord; only the agent varies.
    ApiResult r = client.Request("product/notification?product=" + std::string(kProductWord) +
                                 "&agent=" + std::string(agent));
    if (r.status != 200)
        return FailedAnswer<std::vector<ServiceNotice>>(r);
    return ReadNotices(r.text);
}

}  // namespace kelvari::api
