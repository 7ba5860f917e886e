#pragma once
// Finding the orders of rows whose order request got no answer. The service may have ordered
// them before the connection broke, so before such rows are sent again the account's order
// list around the time of the lost request is read, and each row takes an order with its
// receiver, sender and company that no other row holds. Only rows left without one are sent.
//
//   OrderListRead list = ReadOrderList(service, from, to, held, stop);
//   if (!list.ok) hold the rows back with list.message;
//   else for each row i: MatchOrders(keys, list.orders)[i] names its order, or none.

#include <compare>
#include <cstdint>
#include <ctime>
#include <optional>
#include <set>
#include <span>
#include <stop_token>
#include <string>
#include <vector>

#include "core/address/receiver.h"
#include "core/parcel/parcel_service.h"

namespace kelvari::parcel {

// How far the service's clock may be from this one: the list is read from this long before the
// lost request went out until this long after now.
inline constexpr std::int64_t kClockAllowanceSeconds = 600;

// The status text of rows held back because the order list could not be read (followed by the
// reason): they stay pending, and the next press looks for their orders again.
inline constexpr std::string_view kLostAnswerUncheckedPrefix =
    "失败:无法核对上次下单结果，未重新下单：";

// What identifies a receiver's order: the receiver, the sender and the company, blanks trimmed.
struct OrderKey {
    std::string receiverName, receiverPhone, receiverAddress;
    std::string senderName, senderPhone, senderAddress;
    std::string company;

    friend auto operator<=>(const OrderKey&, const OrderKey&) = default;
};
OrderKey MakeOrderKey(const Receiver& receiver, const Receiver& sender, std::string company);

// One order of the list that a row may take.
struct FoundOrder {
    std::int64_t id = 0;
    std::string waybill;
    double price = 0;
    std::string time;  // created_at, as the service writes it
    OrderKey key;
};

struct OrderListRead {
    bool ok = false;
    std::string message;  // failure: the service's message, the network's, or the parse failure
    std::vector<FoundOrder> orders;  // ascending by id, each once
};

// Every page of the account's orders created from `from` to `to`, leaving out cancelled orders
// and those whose id is in `held`. Pages are read until one names no next page; an order seen on
// two pages (the list moved on meanwhile) counts once. A stop request ends it as a failure.
OrderListRead ReadOrderList(ParcelService& service, std::time_t from, std::time_t to,
                            const std::set<std::int64_t>& held, std::stop_token stop = {});

// For each key, in their order, the index in `orders` of the first order with that key not
// taken by an earlier key; nullopt when none is left. Two equal keys take two orders.
std::vector<std::optional<std::size_t>> MatchOrders(std::span<const OrderKey> keys,
                                                    std::span<const FoundOrder> orders);

}  // namespace kelvari::parcel
