/*
 * Names each price tier; Standard, and any value outside the three, takes the standard name.
 */
#include "core/api/price_tier.h"

namespace kelvari::api {

std::string_view PriceTierName(PriceTier tier) {
    switch (tier) {
        case PriceTier::Vip:
            return "VIP";
        case PriceTier::Svip:
            return "SVIP";
        case PriceTier::Standard:
            break;
    }
    return "普通";
}

}  // namespace kelvari::api
