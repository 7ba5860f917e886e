#pragma once
// The longest texts, in bytes, the service stores.

#include <cstddef>
#include <string>
#include <string_view>

namespace kelvari::service {

// A sender's or receiver's contact, phone, address or postcode, and goods (about 80 Chinese
// characters).
inline constexpr std::size_t kMaxContactBytes = 240;
inline constexpr std::size_t kMaxAgentBytes = 64;    // an agent's name
inline constexpr std::size_t kMaxProductBytes = 64;  // a product's name
inline constexpr std::size_t kMaxEmailBytes = 254;   // the longest address mail can carry
inline constexpr std::size_t kMaxQqBytes = 20;       // a QQ number

// The message for an agent or product name over its limit; "" when both fit.
inline std::string OriginFieldProblem(std::string_view agent, std::string_view product) {
    if (agent.size() > kMaxAgentBytes)
        return "代理商名称过长";
    if (product.size() > kMaxProductBytes)
        return "产品名称过长";
    return {};
}

}  // namespace kelvari::service
