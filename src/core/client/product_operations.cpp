// The product and payment operations of ApiClient, and the notification request.
#include <charconv>

#include "core/api/json_value.h"
#include "core/client/api_client.h"
#include "core/http/http_fetch.h"
#include "core/platform/paths.h"

namespace kelvari::api {

std::string FetchPicture(const std::string& url) {
    if (url.empty())
        return {};
    std::string headers;
    http::FetchOptions options;
    options.responseHeaders = &headers;
    std::string body = http::HttpFetch(url, options);
    return http::StatusCode(headers) == 200 ? body : std::string();
}

bool ApiClient::GetAgent(std::string_view name, AgentInfo& agent) {
    ApiResult r = Request("agent?name=" + QueryEncode(name));
    if (r.status != 200)
        return false;
    ParseAgent(r.text, agent);
    return true;
}

void ApiClient::ParseAgent(std::string_view text, AgentInfo& agent) {
    JsonValue json;
    if (!json.Parse(text))
        return;
    agent.webAddress = json.Text("url");
    agent.qq = json.Text("qq");
    agent.logo = FetchPicture(json.Text("logo"));
    agent.icon = FetchPicture(json.Text("icon"));
    if (agent.icon.empty())
        agent.icon = agent.logo;
}

bool ApiClient::ListPlugins(std::string_view product, int page, std::string& text) {
    ApiResult r =
        Request("plugin?product=" + QueryEncode(product) + "&page=" + std::to_string(page));
    text = std::move(r.text);
    return r.status == 200;
}

std::string ApiClient::DownloadPlugin(std::int64_t id, std::string_view folder,
                                      http::DownloadProgress progress, std::int32_t userValue) {
    std::string target = folder.empty() ? platform::ExecutableDirectory() : std::string(folder);
    std::string fileName;
    return DownloadFile("plugin/download/" + std::to_string(id), target, fileName,
                        std::move(progress), userValue);
}

bool ApiClient::CreateOrder(std::string_view agent, std::string_view product, int type,
                            std::int64_t id, int period, std::string_view channel, Payment& payment,
                            std::string* text) {
    RequestOptions options;
    options.params = Params{{"agent", std::string(agent)},  {"product", std::string(product)},
                            {"type", std::to_string(type)}, {"period", std::to_string(period)},
                            {"id", std::to_string(id)},     {"channel", std::string(channel)}};
    ApiResult r = Request("order", options);
    if (text)
        *text = r.text;
    if (r.status != 201)
        return false;
    ParsePayment(r.text, payment);
    return true;
}

void ApiClient::ParsePayment(std::string_view text, Payment& payment) {
    JsonValue json;
    if (!json.Parse(text))
        return;
    std::string id = json.Text("id");
    std::int64_t orderId = 0;
    auto [end, error] = std::from_chars(id.data(), id.data() + id.size(), orderId);
    payment.orderId = error == std::errc() ? orderId : 0;
    payment.amount = json.Number("amount");
    payment.qrCode = FetchPicture(json.Text("qrcode"));
}

bool ApiClient::Recharge(std::string_view product, std::string_view code, std::string_view account,
                         std::string_view password, std::string& text) {
    Params params{{"product", std::string(product)},
                  {"code", std::string(code)},
                  {"account", std::string(account)}};
    ApiResult r;
    if (password.empty()) {
        RequestOptions options;
        options.params = std::move(params);
        r = Request("recharge", options);
    } else {
        params["password"] = std::string(password);
        r = RequestWithPasswords("recharge", std::nullopt, std::move(params), {"password"});
    }
    text = std::move(r.text);
    return r.status == 201;
}

std::string ApiClient::CheckUpdate(std::string_view product, std::string_view version) {
    ApiResult r = Request("product/checkUpdate?product=" + std::string(product) +
                          "&version=" + std::string(version));
    return r.status == 200 ? r.text : std::string();
}

bool RequestNotifications(ApiClient& client, std::string_view agent,
                          std::vector<ServiceNotice>& notices) {
    ApiResult r = client.Request("product/notification?product=" + std::string(kProductWord) +
                                 "&agent=" + std::string(agent));
    JsonValue json;
    if (r.status != 200 || !json.Parse(r.text))
        return false;
    for (std::size_t i = 0; i < json.Size(); ++i) {
        JsonValue item = json.Item(i);
        notices.push_back(ServiceNotice{item.Text("message"), item.Text("description")});
    }
    return true;
}

}  // namespace kelvari::api
