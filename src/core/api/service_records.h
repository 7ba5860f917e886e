#pragma once
// Records the product and payment operations of ApiClient fill, and the constants every
// caller passes to them.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kelvari::api {

// The product word and the program version sent with every product operation.
inline constexpr std::string_view kProductWord = "Kelvari";
inline constexpr std::string_view kProgramVersion = "1.3.0";

// The reseller (agent) whose branding the program shows.
struct AgentInfo {
    std::string name;        // known before the lookup (it is what the lookup asks for)
    std::string logo;        // picture bytes; empty when none could be fetched
    std::string icon;        // picture bytes; the logo when the agent has no icon of its own
    std::string webAddress;  // url
    std::string qq;          // messenger contacts: "name:number" entries joined by ","
};

// A payment order made for a top-up.
struct Payment {
    std::int64_t orderId = 0;
    double amount = 0;   // yuan, as the service confirmed it
    std::string qrCode;  // picture bytes of the payment QR code; empty when it could not be fetched
};

// One service notice.
struct ServiceNotice {
    std::string message;      // heading
    std::string description;  // HTML
    friend bool operator==(const ServiceNotice&, const ServiceNotice&) = default;
};

}  // namespace kelvari::api
