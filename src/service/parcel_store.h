#pragma once
// Parcel orders: ordering waybills for a batch of receivers (stock taken from the company, the
// price charged through the ledger), the order list and cancellation. Every statement names the
// account, so one account never reads or changes another's orders. Money is in whole fen.

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/api/parcel_records.h"
#include "service/database.h"

namespace kelvari::service {

struct ParcelOrder {
    std::int64_t id = 0;
    std::string waybill;
    std::string company;  // the company's identifier
    std::string sender;
    std::string senderPhone;
    std::string senderAddress;
    std::string senderZipcode;
    std::string receiver;
    std::string receiverPhone;
    std::string receiverAddress;
    std::string receiverZipcode;
    std::string goods;
    int weight = 1;
    std::int64_t priceCents = 0;
    int status = api::kParcelOrdered;
    std::time_t createdAt = 0;
};

// One receiver of an order request as the route hands it over: its group, and the reason it
// cannot be ordered when the route's checks already found one.
struct OrderLine {
    const api::ParcelGroup* group = nullptr;
    const api::ParcelReceiver* receiver = nullptr;
    std::string refusal;
};

// What became of one order line: a waybill with its price and order id, or a message.
struct OrderOutcome {
    std::int32_t row = 0;
    std::string waybill;
    std::int64_t priceCents = 0;
    std::int64_t id = 0;
    std::string message;
    std::time_t time = 0;  // when the request that placed it was carried out
};

// The client's id of an order request and the digest of the orders it asks for.
struct OrderRequestKey {
    std::string_view id;
    std::string_view digest;
};

// The one outcome of a request whose id was used before for other orders.
inline constexpr std::string_view kRequestIdTaken = "request_id已用于其他订单";

inline constexpr std::string_view kNoBalance = "余额不足";
inline constexpr std::string_view kNoStock = "库存不足";
inline constexpr std::string_view kUnknownCompany = "快递公司不存在";

enum class CancelOutcome { Done, NotFound, Shipped, AlreadyCancelled, Failed };

// The order list's filter: a waybill alone, or a time range (inclusive) with a status (-1 all).
struct ParcelFilter {
    std::string waybill;
    std::time_t from = 0;
    std::time_t to = 0;
    int status = -1;
};

class ParcelStore : SqlStore {
public:
    explicit ParcelStore(Database& database) : SqlStore(database) {}

    // Orders the lines in their order, all in one transaction: each line either gets a waybill
    // of its company (taken from the company's stock and charged at the account's tier price,
    // with a consumption record) or a message: its refusal, kUnknownCompany, kNoStock or
    // kNoBalance. The balance never goes below zero. nullopt when the database fails (nothing
    // is then ordered or charged).
    // With a request id the outcomes are kept under (account, id) in the same transaction,
    // with the digest of what the request orders, and a later call with that id and digest
    // returns them as they were, in their order, and places and charges nothing (`lines` are
    // then not looked at). A later call with that id and another digest places nothing either:
    // its outcome is kRequestIdTaken.
    std::optional<std::vector<OrderOutcome>> PlaceOrders(std::int64_t userId,
                                                         const std::vector<OrderLine>& lines,
                                                         std::time_t now,
                                                         const OrderRequestKey& request = {});

    // Cancels the account's order with that waybill (or, failing that, that order id): only an
    // order in status 0; the price goes back to the balance with a consumption record of a
    // refund, and the order gets status 2. On Done `balanceCents` is the new balance.
    CancelOutcome Cancel(std::int64_t userId, std::string_view waybillOrId, std::time_t now,
                         std::int64_t& balanceCents);

    // One page of the account's orders (newest first) and the number of all that match.
    std::vector<ParcelOrder> Parcels(std::int64_t userId, const ParcelFilter& filter,
                                     std::int64_t offset, int limit, std::int64_t& total);
};

}  // namespace kelvari::service
