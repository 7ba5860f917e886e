#include "core/parcel/order_reconciliation.h"

#include <algorithm>
#include <map>
#include <utility>

#include "core/api/json_value.h"
#include "core/api/parcel_records.h"
#include "core/text/trim.h"

namespace kelvari::parcel {
namespace {

// The order id as a whole 64-bit number (Integer would clamp it to 32 bits); 0 when it is none.
std::int64_t OrderId(const api::JsonValue& order) {
    const std::string text = order.Text("id");
    if (text.empty() || text.size() > 18 ||
        text.find_first_not_of("0123456789") != std::string::npos)
        return 0;
    return std::stoll(text);
}

FoundOrder ReadOrder(const api::JsonValue& order, std::int64_t id) {
    FoundOrder found;
    found.id = id;
    found.waybill = order.Text("waybill");
    found.price = order.Number("price");
    found.time = order.Text("created_at");
    found.key.receiverName = text::TrimBlanks(order.Text("receiver"));
    found.key.receiverPhone = text::TrimBlanks(order.Text("receiver_phone"));
    found.key.receiverAddress = text::TrimBlanks(order.Text("receiver_address"));
    found.key.senderName = text::TrimBlanks(order.Text("sender"));
    found.key.senderPhone = text::TrimBlanks(order.Text("sender_phone"));
    found.key.senderAddress = text::TrimBlanks(order.Text("sender_address"));
    found.key.company = text::TrimBlanks(order.Text("company"));
    return found;
}

}  // namespace

OrderKey MakeOrderKey(const Receiver& receiver, const Receiver& sender, std::string company) {
    return {text::TrimBlanks(receiver.name),    text::TrimBlanks(receiver.phone),
            text::TrimBlanks(receiver.address), text::TrimBlanks(sender.name),
            text::TrimBlanks(sender.phone),     text::TrimBlanks(sender.address),
            text::TrimBlanks(company)};
}

OrderListRead ReadOrderList(ParcelService& service, std::time_t from, std::time_t to,
                            const std::set<std::int64_t>& held, std::stop_token stop) {
    OrderListRead result;
    OrderQuery query;
    query.status = kAnyOrderStatus;
    query.from = text::LocalDateTime(from);
    query.to = text::LocalDateTime(to);
    std::map<std::int64_t, FoundOrder> orders;
    for (query.page = 1;; ++query.page) {
        if (stop.stop_requested()) {
            result.message = "已停止";
            return result;
        }
        ServiceAnswer answer = service.ListParcels(query);
        if (!answer.ok) {
            result.message = std::move(answer.text);
            return result;
        }
        api::JsonValue page;
        if (!page.Parse(answer.text)) {
            result.message = "解析查询结果失败！错误信息：" + page.LastError();
            return result;
        }
        const api::JsonValue data = page.Member("data");
        const std::size_t count = data.Size();
        for (std::size_t i = 0; i < count; ++i) {
            const api::JsonValue order = data.Item(i);
            const std::int64_t id = OrderId(order);
            if (id == 0 || held.contains(id) || order.Text("waybill").empty() ||
                order.Integer("status") == api::kParcelCancelled)
                continue;
            orders.try_emplace(id, ReadOrder(order, id));
        }
        if (count == 0 || page.Text("next_page_url").empty())
            break;
    }
    result.ok = true;
    result.orders.reserve(orders.size());
    for (auto& [id, order] : orders)
        result.orders.push_back(std::move(order));
    return result;
}

std::vector<std::optional<std::size_t>> MatchOrders(std::span<const OrderKey> keys,
                                                    std::span<const FoundOrder> orders) {
    // Each key's orders in their order, and how many of them are taken.
    std::map<OrderKey, std::pair<std::vector<std::size_t>, std::size_t>> byKey;
    for (std::size_t o = 0; o < orders.size(); ++o)
        byKey[orders[o].key].first.push_back(o);
    std::vector<std::optional<std::size_t>> matches(keys.size());
    for (std::size_t k = 0; k < keys.size(); ++k) {
        auto it = byKey.find(keys[k]);
        if (it == byKey.end())
            continue;
        auto& [candidates, taken] = it->second;
        if (taken < candidates.size())
            matches[k] = candidates[taken++];
    }
    return matches;
}

}  // namespace kelvari::parcel
