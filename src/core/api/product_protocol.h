#pragma once
// The wire form of the product and payment answers, written once for the client and the
// stand-in service: the agent's branding, the notices, and the payment order of a top-up. They
// are JSON, read as leniently as the parcel answers (see parcel_protocol.h): a text that is not
// JSON is refused with the parser's message, a member that is missing or of another type reads
// as "" or 0, and a list that is no array as empty. The update check ("product/checkUpdate",
// 200: the package description) and the top-up ("recharge", 201: the new balance as the
// service writes it) answer with plain text.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/api/answer.h"
#include "core/api/service_records.h"

namespace kelvari::api {

// GET "agent" (200): the agent's branding, its pictures as addresses.
struct AgentBranding {
    std::string name;
    std::string url;
    std::string qq;
    std::string logoUrl;  // logo
    std::string iconUrl;  // icon
    friend bool operator==(const AgentBranding&, const AgentBranding&) = default;
};
std::string WriteAgentBranding(const AgentBranding& agent);
Answer<AgentBranding> ReadAgentBranding(std::string_view text);

// GET "product/notification" (200): the notices, in the service's order.
std::string WriteNotices(const std::vector<ServiceNotice>& notices);
Answer<std::vector<ServiceNotice>> ReadNotices(std::string_view text);

// POST "order" (201): the payment order made for a top-up.
struct PaymentOrderAnswer {
    std::int64_t id = 0;    // sent as a decimal string; 0 when it is not one
    double amount = 0;      // yuan
    std::string qrCodeUrl;  // qrcode
    std::string channel;
    friend bool operator==(const PaymentOrderAnswer&, const PaymentOrderAnswer&) = default;
};
std::string WritePaymentOrder(const PaymentOrderAnswer& order);
Answer<PaymentOrderAnswer> ReadPaymentOrder(std::string_view text);

}  // namespace kelvari::api
