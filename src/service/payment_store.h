#pragma once
// Payment orders: a top-up order with its QR code's image, its payment (a trade number) and its
// use for a top-up, which grows the balance through the ledger.

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

#include "service/database.h"

namespace kelvari::service {

struct PaymentOrder {
    std::int64_t id = 0;
    std::int64_t userId = 0;  // 0: created without a session
    std::int64_t amountCents = 0;
    int status = 0;  // see kOrder*
    std::string tradeNo;
    std::int64_t qrcodeImage = 0;
};

inline constexpr int kOrderCreated = 0;
inline constexpr int kOrderPaid = 1;
inline constexpr int kOrderUsed = 2;

enum class RedeemResult { Done, UnknownTrade, NotPaid, AlreadyUsed, OtherAccount, Failed };

class PaymentStore : SqlStore {
public:
    explicit PaymentStore(Database& database) : SqlStore(database) {}

    bool CreatePaymentOrder(const PaymentOrder& order, std::string_view agent,
                            std::string_view product, int type, std::int64_t item, int period,
                            std::string_view channel, std::time_t now);
    bool SetOrderQrcode(std::int64_t orderId, std::int64_t imageId);
    std::optional<PaymentOrder> PaymentOrderById(std::int64_t id);
    // The order whose QR code has this image id.
    std::optional<PaymentOrder> PaymentOrderByQrcode(std::int64_t imageId);
    // Marks a created order paid with the trade number; a paid order keeps its number.
    std::optional<PaymentOrder> PayOrder(std::int64_t id, std::string_view tradeNo,
                                         std::time_t now);
    // Uses a paid order's trade number for the user's top-up, all in one transaction: the order
    // becomes used, the balance grows, a consumption record of type 1 is written.
    RedeemResult RedeemTrade(std::string_view tradeNo, std::int64_t userId, std::time_t now,
                             std::int64_t& newBalanceCents);
};

}  // namespace kelvari::service
