// The limits' pieces: client address groups, hash slots and the failure back-off.
#include "service/throttle.h"

#include <gtest/gtest.h>

namespace kelvari::service {
namespace {

TEST(ClientGroupTest, GroupsIpv6ByItsSlash64) {
    struct Case {
        const char *address, *group;
    } cases[] = {
        {"192.0.2.7", "192.0.2.7"},
        {"::ffff:192.0.2.7", "192.0.2.7"},
        {"2001:db8:1:2::1", "2001:db8:1:2::/64"},
        {"2001:db8:1:2:aaaa:bbbb:cccc:dddd", "2001:db8:1:2::/64"},
        {"2001:0DB8:0001:0002:0:0:0:9", "2001:db8:1:2::/64"},
        {"2001:db8:1:3::1", "2001:db8:1:3::/64"},
        {"::1", "::/64"},
        {"", ""},
        {"not an address", "not an address"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ClientGroup(c.address), c.group) << c.address;
}

TEST(HashSlotsTest, AFullSetRefusesInsteadOfQueueing) {
    HashSlots slots(2, 20);
    HashSlots::Lease a = slots.Take();
    HashSlots::Lease b = slots.Take();
    ASSERT_TRUE(a);
    ASSERT_TRUE(b);
    EXPECT_FALSE(slots.Take());  // both held throughout the wait
    {
        HashSlots::Lease moved = std::move(a);
        EXPECT_FALSE(a);
        EXPECT_FALSE(slots.Take());
    }  // given back here
    HashSlots::Lease c = slots.Take();
    EXPECT_TRUE(c);
    EXPECT_FALSE(slots.Take());
    EXPECT_GE(HashSlots(0, 0).Slots(), 1);  // one per core
}

TEST(FailureBackoffTest, WindowsGrowAfterTheFreeFailuresAndEnd) {
    constexpr std::time_t t = 1700000000;
    FailureBackoff backoff(3, 10, 35);
    backoff.Failed("a", t);
    backoff.Failed("a", t);
    EXPECT_EQ(backoff.Wait("a", t), 0);
    backoff.Failed("a", t);  // the third: 10 seconds
    EXPECT_EQ(backoff.Wait("a", t), 10);
    EXPECT_EQ(backoff.Wait("a", t + 9), 1);
    EXPECT_EQ(backoff.Wait("a", t + 10), 0);
    EXPECT_EQ(backoff.Wait("b", t), 0);  // keys are apart
    backoff.Failed("a", t + 10);         // 20
    EXPECT_EQ(backoff.Wait("a", t + 10), 20);
    backoff.Failed("a", t + 30);  // 40, capped at 35
    EXPECT_EQ(backoff.Wait("a", t + 30), 35);

    backoff.Clear("a");  // a success
    EXPECT_EQ(backoff.Wait("a", t + 31), 0);
    backoff.Failed("a", t + 31);
    EXPECT_EQ(backoff.Wait("a", t + 31), 0);

    // A key quiet for the longest window starts afresh.
    backoff.Failed("c", t);
    backoff.Failed("c", t);
    backoff.Failed("c", t + 35);
    EXPECT_EQ(backoff.Wait("c", t + 35), 0);
}

}  // namespace
}  // namespace kelvari::service
