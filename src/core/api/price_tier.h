#pragma once
// An account's price tier and the price it pays. The service names the tier in an account's
// "commission" (2 VIP, 3 SVIP, anything else the standard price); every company lists one price
// per tier. The account bar, the cost of a batch and the stand-in service all price through here.
//
//   double price = PriceForTier(PriceTierFromWire(account.priceTier), 2.5, 2.3, 2.1);

#include <cstdint>
#include <string_view>

namespace kelvari::api {

enum class PriceTier { Standard = 1, Vip = 2, Svip = 3 };

// The tier a wire value names: 2 and 3 their own, anything else the standard one.
constexpr PriceTier PriceTierFromWire(std::int64_t value) {
    switch (value) {
        case 2:
            return PriceTier::Vip;
        case 3:
            return PriceTier::Svip;
        default:
            return PriceTier::Standard;
    }
}

constexpr int PriceTierWireValue(PriceTier tier) {
    return static_cast<int>(tier);
}

// "普通", "VIP", "SVIP".
std::string_view PriceTierName(PriceTier tier);

// The price of the tier among a company's three (in yuan, cents, whatever the caller counts in).
template <typename Price>
constexpr Price PriceForTier(PriceTier tier, Price standard, Price vip, Price svip) {
    switch (tier) {
        case PriceTier::Vip:
            return vip;
        case PriceTier::Svip:
            return svip;
        case PriceTier::Standard:
            break;
    }
    return standard;
}

}  // namespace kelvari::api
