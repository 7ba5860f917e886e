// The bounded wait for the keyring: an answer that comes in time is returned; one that comes
// after the wait gave up, even after the waiting call has returned, lands in the wait's shared
// state and nowhere else.

#include <QTimer>

#include "desktop/app/system_keyring.h"
#include "desktop_testing.h"

namespace kelvari::desktop {
namespace {

TEST(KeyringWaitTest, AnAnswerInTimeEndsTheWait) {
    KeyringWait wait;
    KeyringWait::Done done = wait.Completion();
    // The job answers from the event loop, as the keyring's jobs do.
    QTimer::singleShot(0, [done] { done(0, QStringLiteral("key")); });
    const std::optional<KeyringAnswer> answer = wait.Wait(60 * 60 * 1000);
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->error, 0);
    EXPECT_EQ(answer->text, QStringLiteral("key"));
    // An answer before the wait starts counts as well, and only the first counts.
    KeyringWait early;
    early.Completion()(5, QStringLiteral("first"));
    early.Completion()(0, QStringLiteral("second"));
    ASSERT_TRUE(early.Wait(60 * 60 * 1000).has_value());
    EXPECT_EQ(early.Wait(0)->error, 5);
}

TEST(KeyringWaitTest, AnAnswerAfterTheTimeOutGoesToTheSharedStateOnly) {
    KeyringWait::Done late;
    std::weak_ptr<const std::optional<KeyringAnswer>> shared;
    {
        KeyringWait wait;
        late = wait.Completion();  // held by the "job", which does not answer in time
        shared = wait.Shared();
        EXPECT_FALSE(wait.Wait(0).has_value());
    }                                // the waiting call has returned; its stack is gone
    ASSERT_FALSE(shared.expired());  // kept alive by the job's completion
    late(0, QStringLiteral("too late"));
    {
        const auto state = shared.lock();
        ASSERT_TRUE(state && state->has_value());
        EXPECT_EQ((*state)->text, QStringLiteral("too late"));
    }
    late = nullptr;  // the job is gone: so is the state
    EXPECT_TRUE(shared.expired());
}

}  // namespace
}  // namespace kelvari::desktop
