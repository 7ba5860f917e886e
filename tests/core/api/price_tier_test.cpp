/*
 * Checks how a tier number from the service maps to a PriceTier, its display name and one of three
 * prices supplied by the caller. It also checks that each named tier survives a trip through
 * PriceTierWireValue and back.
 */
#include "core/api/price_tier.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace kelvari::api {
namespace {

TEST(PriceTier, AWireValuePicksItsTierNameAndPrice) {
    struct Case {
        std::int64_t wire;
        PriceTier tier;
        std::string name;
        double price;  // of 2.5 / 2.3 / 2.1
        // The same choice made through the integer instantiation, with the prices given in cents.
        std::int64_t cents;
    };
    const Case cases[] = {
        {1, PriceTier::Standard, "普通", 2.5, 250},
        {2, PriceTier::Vip, "VIP", 2.3, 230},
        {3, PriceTier::Svip, "SVIP", 2.1, 210},
        // Values the service never gives are the standard price, as a new account's is.
        {0, PriceTier::Standard, "普通", 2.5, 250},
        {4, PriceTier::Standard, "普通", 2.5, 250},
        {-2, PriceTier::Standard, "普通", 2.5, 250},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.wire);
        const PriceTier tier = PriceTierFromWire(c.wire);
        EXPECT_EQ(tier, c.tier);
        EXPECT_EQ(PriceTierName(tier), c.name);
        EXPECT_EQ(PriceForTier(tier, 2.5, 2.3, 2.1), c.price);
        EXPECT_EQ(PriceForTier<std::int64_t>(tier, 250, 230, 210), c.cents);
    }
    // Only the three named tiers can round-trip; 0, 4 and -2 all become Standard and so do not
    // come back as themselves.
    for (PriceTier tier : {PriceTier::Standard, PriceTier::Vip, PriceTier::Svip})
        EXPECT_EQ(PriceTierFromWire(PriceTierWireValue(tier)), tier);
}

}  // namespace
}  // namespace kelvari::api
