#pragma once
// The longest texts, in bytes, the service stores for the fields that are not checked by a
// form's rules elsewhere (contact and goods fields have their own limit in their routes).

#include <cstddef>
#include <string>
#include <string_view>

namespace kelvari::service {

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
