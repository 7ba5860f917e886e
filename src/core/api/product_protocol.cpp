/*
 * Writes and reads the JSON of the agent's branding, the notice list and a top-up's payment order.
 * Each reader parses the text with JsonValue first. When that fails, it answers Unreadable with
 * the parser's error and the text; otherwise it copies the members it knows into the record.
 */
#include "core/api/product_protocol.h"

#include <charconv>

#include "core/api/json_text.h"
#include "core/api/json_value.h"

namespace kelvari::api {

std::string WriteAgentBranding(const AgentBranding& agent) {
    return JsonText({{"name", agent.name},
                     {"url", agent.url},
                     {"qq", agent.qq},
                     {"logo", agent.logoUrl},
                     {"icon", agent.iconUrl}});
}

Answer<AgentBranding> ReadAgentBranding(std::string_view text) {
    JsonValue json;
    if (!json.Parse(text))
        return Answer<AgentBranding>::Unreadable(json.LastError(), text);
    return AgentBranding{json.Text("name"), json.Text("url"), json.Text("qq"), json.Text("logo"),
                         json.Text("icon")};
}

std::string WriteNotices(const std::vector<ServiceNotice>& notices) {
    nlohmann::json out = nlohmann::json::array();
    for (const ServiceNotice& notice : notices)
        out.push_back({{"message", notice.message}, {"description", notice.description}});
    return JsonText(out);
}

Answer<std::vector<ServiceNotice>> ReadNotices(std::string_view text) {
    JsonValue json;
    if (!json.Parse(text))
        return Answer<std::vector<ServiceNotice>>::Unreadable(json.LastError(), text);
    std::vector<ServiceNotice> notices;
    for (std::size_t i = 0; i < json.Size(); ++i) {
        JsonValue item = json.Item(i);
        // Each notice keeps only message and description; any other member of an item is dropped.
        notices.push_back(ServiceNotice{item.Text("message"), item.Text("description")});
    }
    return notices;
}

std::string WritePaymentOrder(const PaymentOrderAnswer& order) {
    // The id goes out as a decimal string, which ReadPaymentOrder parses back with from_chars.
    return JsonText({{"id", std::to_string(order.id)},
                     {"amount", order.amount},
                     {"qrcode", order.qrCodeUrl},
                     {"channel", order.channel}});
}

Answer<PaymentOrderAnswer> ReadPaymentOrder(std::string_view text) {
    JsonValue json;
    if (!json.Parse(text))
        return Answer<PaymentOrderAnswer>::Unreadable(json.LastError(), text);
    PaymentOrderAnswer order;
    const std::string id = json.Text("id");
    // from_chars refuses an empty id, one that starts with neither a digit nor '-', and one beyond
    // int64; each of these leaves order.id at 0.
    auto [end, error] = std::from_chars(id.data(), id.data() + id.size(), order.id);
    if (error != std::errc())
        order.id = 0;
    order.amount = json.Number("amount");
    order.qrCodeUrl = json.Text("qrcode");
    order.channel = json.Text("channel");
    return order;
}

}  // namespace kelvari::api
