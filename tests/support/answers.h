#pragma once
// ASSERT_TRUE(AnswerOk(client.Login(...))) passes on a read answer, and on any other shows
// the answer's state and message.

#include <gtest/gtest.h>

#include "core/api/answer.h"

namespace kelvari {

inline ::testing::AssertionResult AnswerOk(const api::AnswerStatus& answer) {
    if (answer.Ok())
        return ::testing::AssertionSuccess();
    static constexpr const char* kStates[] = {"value", "refused", "unreadable", "lost"};
    return ::testing::AssertionFailure()
           << kStates[static_cast<int>(answer.State())] << ": " << answer.Message();
}

}  // namespace kelvari
