/*
 * Tests how requests are built and protected. FormEncode escapes text as UTF-8 or local bytes;
 * CompareKeys and SortKeys put keys in natural order; BuildParams overwrites the timestamp, sorts,
 * encodes and signs; the session key mixes a random token with the date and hour. The natural
 * order is checked against a slow token-by-token reading over 50000 random key pairs. The session
 * key must open a field in the hour it was made and fail in the next one.
 */
#include "core/api/protocol.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "core/api/cipher.h"
#include "core/text/encoding.h"

namespace kelvari::api {
namespace {

// CompareKeys promises only a sign, so results are folded to -1, 0 or 1 before comparing.
int Sign(int c) {
    return (c > 0) - (c < 0);
}

TEST(Protocol, FormEncoding) {
    struct Case {
        std::string_view text;
        FormBytes form;
        std::string_view encoded;
    };
    // Only - . _ digits and letters pass unchanged. A space becomes '+', every other byte, '~'
    // included, becomes %XX in upper-case hex, and Local gives different bytes for 中 than UTF-8.
    const Case cases[] = {
        {" /中", FormBytes::Utf8, "+%2F%E4%B8%AD"},
        {"中", FormBytes::Local, "%D6%D0"},
        {"-._09AZaz", FormBytes::Utf8, "-._09AZaz"},
        {"~!*'()&=+", FormBytes::Utf8, "%7E%21%2A%27%28%29%26%3D%2B"},
        {"2026-01-31 08:05:09,x", FormBytes::Local, "2026-01-31+08%3A05%3A09%2Cx"},
        {"\r\n", FormBytes::Utf8, "%0D%0A"},
        {"", FormBytes::Utf8, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FormEncode(c.text, c.form), c.encoded) << c.text;
}

TEST(Protocol, NaturalKeyComparison) {
    struct Case {
        std::string_view a, b;
        int expected;
    };
    // Digit runs compare as numbers, first by length and then by digits. For example "a9" against
    // "a10" compares the run 9 with the run 10, and one digit is fewer than two, so the result is
    // -1.
    const Case cases[] = {
        {"a9", "a10", -1},
        {"a10", "b", -1},
        {"b", "timestamp", -1},
        {"a", "ab", -1},        // prefix: fewer bytes first
        {"x1", "x01", -1},      // same number, shorter key first
        {"a1b", "a1c", 0},      // the byte after a run is not compared
        {"a12]y", "a12]x", 1},  // ... but the next one is
        {"1", "a", -1},         // a run against a byte compares 1 with 97
        {"100", "[", 1},        // 100 against 91
        {"99999999999999999999", "100000000000000000000", -1},  // longer than 64 bits
        {"parcel[2][goods]", "parcel[10][goods]", -1},
        {"parcel[0][receivers][9][phone]", "parcel[0][receivers][10][address]", -1},
        {"parcel[0][sender]", "parcel[0][sender_phone]", -1},
        {"same", "same", 0},
    };
    for (const Case& c : cases) {
        // Swapping the arguments must flip the sign, which checks the order is antisymmetric.
        EXPECT_EQ(Sign(CompareKeys(c.a, c.b)), c.expected) << c.a << " vs " << c.b;
        EXPECT_EQ(Sign(CompareKeys(c.b, c.a)), -c.expected) << c.b << " vs " << c.a;
    }
}

// The comparison read plainly, token by token from the first byte, without the prefix skip.
int PlainCompare(std::string_view a, std::string_view b) {
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    // Yields either one non-digit byte or a whole digit run. After a run it steps over one more
    // byte without returning it, which is why "a1b" equals "a1c".
    auto next = [&](std::string_view k, std::size_t& p) -> std::pair<bool, std::string> {
        if (!digit(k[p]))
            return {false, std::string(1, k[p++])};
        std::size_t s = p;
        while (p < k.size() && digit(k[p]))
            ++p;
        std::string run(k.substr(s, p - s));
        if (p < k.size())
            ++p;
        // Leading zeros are dropped so "01" and "1" compare equal, and "000" becomes empty, as "0"
        // does.
        run.erase(0, std::min(run.find_first_not_of('0'), run.size()));
        return {true, run};
    };
    auto value = [](const std::pair<bool, std::string>& t) {
        // A single byte compares as the decimal text of its value, so '[' becomes "91" and loses
        // by length to the run "100".
        return t.first ? t.second : std::to_string(static_cast<unsigned char>(t.second[0]));
    };
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        std::string x = value(next(a, i)), y = value(next(b, j));
        // Comparing by length and then by text gives numeric order for zero-stripped runs of any
        // length, with no 64-bit overflow.
        if (x.size() != y.size())
            return x.size() < y.size() ? -1 : 1;
        if (x != y)
            return x < y ? -1 : 1;
    }
    // When one key runs out with all tokens equal, the key with fewer bytes comes first, so "x1"
    // sorts before "x01".
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

TEST(Protocol, NaturalComparisonAgreesWithThePlainReadingOnRandomKeys) {
    // A fixed seed makes any disagreement reproducible.
    std::mt19937 random(20260131);
    // '0' appears twice so runs with leading zeros come up often, and the brackets mimic indexed
    // keys.
    const std::string alphabet = "0019[]ab";
    auto key = [&] {
        std::string k = "p[";
        int n = static_cast<int>(random() % 9);
        for (int i = 0; i < n; ++i)
            k.push_back(alphabet[random() % alphabet.size()]);
        return k;
    };
    for (int round = 0; round < 50000; ++round) {
        std::string a = key();
        // Every third round b extends a, with the "p[" start cut off the extra part, so prefix
        // cases are covered.
        std::string b = round % 3 ? key() : a + key().substr(2);
        ASSERT_EQ(Sign(CompareKeys(a, b)), PlainCompare(a, b)) << a << " vs " << b;
    }
}

TEST(Protocol, SortKeysOrdersARangeNaturally) {
    std::vector<std::string> keys = {"b", "a10", "a9", "timestamp"};
    // The bounds are inclusive indexes, so a whole vector is 0 to size-1.
    SortKeys(keys, 0, keys.size() - 1);
    EXPECT_EQ(keys, (std::vector<std::string>{"a9", "a10", "b", "timestamp"}));

    std::vector<std::string> ranged = {"z", "c", "b", "a", "0"};
    // Only indexes 1 to 3 are sorted; "z" and "0" at the ends stay put.
    SortKeys(ranged, 1, 3);
    EXPECT_EQ(ranged, (std::vector<std::string>{"z", "a", "b", "c", "0"}));

    // Many bracketed keys come out with their indexes in numeric order.
    std::vector<std::string> many;
    for (int g = 0; g < 120; ++g)
        many.push_back("parcel[" + std::to_string(g) + "][goods]");
    // Reversed input hands the sort 120 keys in the worst order.
    std::reverse(many.begin(), many.end());
    SortKeys(many, 0, many.size() - 1);
    for (int g = 0; g < 120; ++g)
        EXPECT_EQ(many[g], "parcel[" + std::to_string(g) + "][goods]");
}

TEST(Protocol, BuildParamsAddsTheTimestampAndSigns) {
    Params params = {{"b", "1"}, {"a10", "2"}, {"a9", "3"}, {"timestamp", "caller's"}};
    std::string signature;
    // BuildParams overwrites the caller's timestamp with the time given and writes it back into
    // params.
    std::string text = BuildParams(params, signature, 1700000000);
    EXPECT_EQ(text, "a9=3&a10=2&b=1&timestamp=1700000000");
    EXPECT_EQ(signature, "63c454f897bdae08bd03aed42d74ecbb");  // MD5 of the text
    EXPECT_EQ(params.at("timestamp"), "1700000000");

    // Keys are sorted and encoded as local bytes: 名 is C3 FB there (E5 90 8D in UTF-8) and
    // sorts before 啊 (B0 A1 locally, E5 95 8A in UTF-8) only in UTF-8.
    Params one = {{"名字", "张 三/"}, {"啊", "x"}};
    text = BuildParams(one, signature, 5);
    // timestamp comes first because 't' sorts below the local key bytes B0 and C3. Values stay
    // escaped as UTF-8; only keys are turned into local bytes.
    EXPECT_EQ(text, "timestamp=5&%B0%A1=x&%C3%FB%D7%D6=%E5%BC%A0+%E4%B8%89%2F");
    EXPECT_EQ(signature, Md5Hex(text));
    // one now holds the timestamp BuildParams added, so encoding it again yields the same text.
    EXPECT_EQ(EncodeSortedParams(one), text);
}

TEST(Protocol, MixKeyPutsTheHourInTheMiddle) {
    const text::DateTime at{2026, 1, 31, 8, 5, 9};
    // The ten digits of year, month, day and hour go in after half the key's length, rounded down;
    // for "abcde" that is after two characters.
    EXPECT_EQ(MixKey("abcde", at), "ab2026013108cde");
    EXPECT_EQ(MixKey("", at), "2026013108");
    const std::string token(44, 'T');
    std::string mixed = MixKey(token, at);
    EXPECT_EQ(mixed.size(), 54u);
    // For a 44-character token the hour goes in at offset 22, and the key grows by 10 to 54.
    EXPECT_EQ(mixed.substr(22, 10), "2026013108");
}

TEST(Protocol, SessionKeyProtectsAPasswordBothEndsCanOpen) {
    const text::DateTime at{2026, 12, 31, 23, 59, 59};
    std::string token;
    // The token is the Base64 of 32 random bytes with no zero byte. Passing true makes the key the
    // token mixed with the hour.
    std::string key = NewSessionKey(token, true, at);
    ASSERT_EQ(token.size(), 44u);
    std::string raw = Base64Decode(token);
    ASSERT_EQ(raw.size(), 32u);
    EXPECT_EQ(raw.find('\0'), std::string::npos);
    EXPECT_EQ(key, MixKey(token, at));

    std::string field = EncryptText("pa55 密码", key);
    // The service derives the key from the X-XSRF-TOKEN header and its own hour.
    EXPECT_EQ(text::LocalToUtf8(DecryptText(field, MixKey(token, at))), "pa55 密码");
    const text::DateTime nextHour{2027, 1, 1, 0, 0, 0};
    // One second later is a new year and hour, 2027010100, so the key differs and decryption
    // yields empty text.
    EXPECT_EQ(DecryptText(field, MixKey(token, nextHour)), "");

    std::string plainToken;
    // With false the key is the token itself, with no hour mixed in.
    EXPECT_EQ(NewSessionKey(plainToken, false, at), plainToken);
    // Each call draws a fresh token.
    EXPECT_NE(plainToken, token);
}

}  // namespace
}  // namespace kelvari::api
