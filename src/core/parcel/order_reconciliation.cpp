/*
 * Reads the account's orders over a time window, page by page, into FoundOrders keyed by receiver,
 * sender and company. It then pairs row keys with those orders so that each order goes to at most
 * one key. ReadOrder and MakeOrderKey trim the same fields, so an order and its row compare equal
 * despite surrounding blanks. ReadOrderList returns the orders ascending by id, which MatchOrders
 * keeps when it picks candidates.
 */
#include "core/parcel/order_reconciliation.h"

#include <algorithm>
#include <map>
#include <utility>

#include "core/api/parcel_records.h"
#include "core/parcel/order_history.h"
#include "core/text/trim.h"

namespace kelvari::parcel {
namespace {

// Key fields are trimmed exactly as MakeOrderKey trims a row's, so equal text gives equal keys.
FoundOrder ReadOrder(const api::OrderRecord& order) {
    FoundOrder found;
    found.id = order.id;
    found.waybill = order.waybill;
    found.price = order.price;
    found.time = order.createdAt;
    found.key.receiverName = text::TrimBlanks(order.receiver);
    found.key.receiverPhone = text::TrimBlanks(order.receiverPhone);
    found.key.receiverAddress = text::TrimBlanks(order.receiverAddress);
    found.key.senderName = text::TrimBlanks(order.sender);
    found.key.senderPhone = text::TrimBlanks(order.senderPhone);
    found.key.senderAddress = text::TrimBlanks(order.senderAddress);
    found.key.company = text::TrimBlanks(order.company);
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
    // Orders of any status are requested; cancelled ones are dropped below instead.
    query.status = kAnyOrderStatus;
    query.from = text::LocalDateTime(from);
    query.to = text::LocalDateTime(to);
    // Keyed by id, so try_emplace ignores an order seen again on a later page, and iteration
    // yields the orders ascending by id.
    std::map<std::int64_t, FoundOrder> orders;
    for (query.page = 1;; ++query.page) {
        // A stop is checked before each page request and ends the read with ok false.
        if (stop.stop_requested()) {
            result.message = "已停止";
            return result;
        }
        const Answer<api::OrderPage> answer = service.ListParcels(query);
        if (!answer.Ok()) {
            // An unreadable answer gets kParseFailurePrefix in front of its message; other
            // failures pass their message as is.
            result.message = answer.State() == api::AnswerState::kUnreadable
                                 ? std::string(kParseFailurePrefix) + answer.Message()
                                 : answer.Message();
            return result;
        }
        const api::OrderPage& page = answer.Value();
        for (const api::OrderRecord& order : page.data) {
            // Orders with id 0, held ids, no waybill or cancelled status are never offered to a
            // row.
            if (order.id == 0 || held.contains(order.id) || order.waybill.empty() ||
                order.status == api::kParcelCancelled)
                continue;
            orders.try_emplace(order.id, ReadOrder(order));
        }
        // Reading ends on an empty page or on a page without a next-page link.
        if (page.data.empty() || page.nextPageUrl.empty())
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
    // Candidates keep the order of `orders`, so with ReadOrderList's list the lowest id of a key
    // is taken first.
    for (std::size_t o = 0; o < orders.size(); ++o)
        byKey[orders[o].key].first.push_back(o);
    std::vector<std::optional<std::size_t>> matches(keys.size());
    for (std::size_t k = 0; k < keys.size(); ++k) {
        auto it = byKey.find(keys[k]);
        if (it == byKey.end())
            continue;
        auto& [candidates, taken] = it->second;
        // Example: two rows with the same key and one matching order: the first row gets index 0
        // of the candidates, and the second gets nullopt.
        if (taken < candidates.size())
            matches[k] = candidates[taken++];
    }
    return matches;
}

}  // namespace kelvari::parcel
