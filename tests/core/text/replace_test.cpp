/*
 * Checks that ReplaceAll rewrites its string in place and returns the number of replacements.
 * Matches are found left to right without overlap and are case-sensitive, and inserted text is
 * never searched again. An empty pattern or an empty input changes nothing.
 */
#include "core/text/replace.h"

#include <gtest/gtest.h>

#include <string>

namespace kelvari::text {
namespace {

TEST(ReplaceAll, ReplacesEveryOccurrenceLiterally) {
    struct Case {
        std::string s;
        std::string_view from, to, result;
        std::size_t count;
    };
    const Case cases[] = {
        {"北京市 北京市 朝阳区", "北京市", " ", "    朝阳区", 2},
        {"aaa", "aa", "b", "ba", 1},          // non-overlapping, left to right
        {"a.b.c", ".", "..", "a..b..c", 2},   // inserted text is not searched again
        {"Abc abc", "abc", "x", "Abc x", 1},  // case-sensitive
        {"abc", "", "x", "abc", 0},
        {"abc", "d", "x", "abc", 0},
        {"", "a", "x", "", 0},
    };
    // Each case is copied, so ReplaceAll edits a fresh string and the const table stays untouched.
    for (Case c : cases) {
        EXPECT_EQ(ReplaceAll(c.s, c.from, c.to), c.count) << c.from;
        EXPECT_EQ(c.s, c.result) << c.from;
    }
}

}  // namespace
}  // namespace kelvari::text
