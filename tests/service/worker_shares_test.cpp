// How the front shares its workers between addresses, without threads: jobs record their name
// when run, and the test plays the workers (running what Admit and Finished hand back).
#include "service/worker_shares.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelvari::service {
namespace {

class WorkerSharesTest : public ::testing::Test {
protected:
    WorkerShares::Job Named(const std::string& name) {
        return [this, name] { ran.push_back(name); };
    }
    // Admits a job and runs it when it may run now; whether it ran.
    bool Submit(WorkerShares& shares, const std::string& group, const std::string& name) {
        WorkerShares::Job job = Named(name);
        if (!shares.Admit(group, job))
            return false;
        job();
        return true;
    }
    std::vector<std::string> ran;
};

TEST_F(WorkerSharesTest, AnAddressBeyondItsShareWaitsForItsOwnJobsToEnd) {
    WorkerShares shares(2);
    EXPECT_TRUE(Submit(shares, "10.0.0.1", "a1"));
    EXPECT_TRUE(Submit(shares, "10.0.0.1", "a2"));
    EXPECT_FALSE(Submit(shares, "10.0.0.1", "a3"));
    EXPECT_FALSE(Submit(shares, "10.0.0.1", "a4"));
    // Another address is not held up by the first one's queue.
    EXPECT_TRUE(Submit(shares, "10.0.0.2", "b1"));
    EXPECT_EQ(ran, (std::vector<std::string>{"a1", "a2", "b1"}));

    // The other address's end frees nothing for the first one.
    EXPECT_FALSE(shares.Finished("10.0.0.2"));
    // Each end of the first address's jobs lets its next queued job run, in order.
    auto next = shares.Finished("10.0.0.1");
    ASSERT_TRUE(next);
    next();
    EXPECT_EQ(ran.back(), "a3");
    EXPECT_FALSE(Submit(shares, "10.0.0.1", "a5"));  // still two running: a2 and a3
    for (const char* expected : {"a4", "a5"}) {
        next = shares.Finished("10.0.0.1");
        ASSERT_TRUE(next) << expected;
        next();
        EXPECT_EQ(ran.back(), expected);
    }
    // With the queue empty, ends give the places back.
    EXPECT_FALSE(shares.Finished("10.0.0.1"));
    EXPECT_FALSE(shares.Finished("10.0.0.1"));
    EXPECT_TRUE(Submit(shares, "10.0.0.1", "a6"));
    EXPECT_TRUE(Submit(shares, "10.0.0.1", "a7"));
    EXPECT_FALSE(Submit(shares, "10.0.0.1", "a8"));
}

TEST_F(WorkerSharesTest, TheProxysJobsAndAShareOfZeroAreNeverQueued) {
    const struct {
        int share;
        const char* group;
    } cases[] = {{2, ""}, {0, "10.0.0.1"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.group) + " share " + std::to_string(c.share));
        WorkerShares shares(c.share);
        EXPECT_FALSE(shares.Counts(c.group));
        for (int i = 0; i < 20; ++i)
            EXPECT_TRUE(Submit(shares, c.group, std::to_string(i)));
        EXPECT_EQ(ran.size(), 20u);
        ran.clear();
    }
}

TEST_F(WorkerSharesTest, QueuedJobsAreTakenOutAtTheEnd) {
    WorkerShares shares(1);
    EXPECT_TRUE(Submit(shares, "10.0.0.1", "a1"));
    EXPECT_FALSE(Submit(shares, "10.0.0.1", "a2"));
    EXPECT_TRUE(Submit(shares, "10.0.0.2", "b1"));
    EXPECT_FALSE(Submit(shares, "10.0.0.2", "b2"));
    auto queued = shares.TakeQueued();
    EXPECT_EQ(queued["10.0.0.1"].size(), 1u);
    EXPECT_EQ(queued["10.0.0.2"].size(), 1u);
    EXPECT_FALSE(shares.Finished("10.0.0.1"));
}

}  // namespace
}  // namespace kelvari::service
