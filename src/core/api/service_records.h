#pragma once
// Records the product and payment operations of ApiClient fill, the constants every caller
// passes to them, and the notification request.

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
};

class ApiClient;

// The notices for an agent ("product/notification?product=Kelvari&agent=" + agent, the agent
// name inserted as it is). On 200 with a JSON array they are appended to `notices` in the
// service's order and the result is true; anything else adds nothing.
bool RequestNotifications(ApiClient& client, std::string_view agent,
                          std::vector<ServiceNotice>& notices);

}  // namespace kelvari::api
