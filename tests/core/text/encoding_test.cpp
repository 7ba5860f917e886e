#include "core/text/encoding.h"

#include <gtest/gtest.h>

namespace kelvari::text {
namespace {

// "中文" in GB18030 is D6 D0 CE C4.
constexpr std::string_view kChineseUtf8 = "中文";
constexpr std::string_view kChineseLocal = "\xD6\xD0\xCE\xC4";

TEST(Encoding, RoundTripsBetweenUtf8AndGb18030) {
    EXPECT_EQ(Utf8ToLocal(kChineseUtf8), kChineseLocal);
    EXPECT_EQ(LocalToUtf8(kChineseLocal), kChineseUtf8);
    EXPECT_EQ(Utf8ToLocal("abc=1\r\n"), "abc=1\r\n");
    // A character outside GBK takes four bytes and survives the round trip.
    const std::string emoji = "\xF0\x9F\x98\x80";
    EXPECT_EQ(Utf8ToLocal(emoji).size(), 4u);
    EXPECT_EQ(LocalToUtf8(Utf8ToLocal(emoji)), emoji);
}

TEST(Encoding, BadBytesAreReplacedNotDropped) {
    EXPECT_EQ(Utf8ToLocal("a\xFF"
                          "b"),
              "a?b");
    EXPECT_EQ(LocalToUtf8("a\xFF"
                          "b"),
              "a\xEF\xBF\xBD"
              "b");
    // A lead byte with no trail at the very end.
    EXPECT_EQ(LocalToUtf8("x\xD6"), "x\xEF\xBF\xBD");
}

TEST(Encoding, StrictUtf8Validation) {
    struct Case {
        std::string_view bytes;
        bool valid;
    };
    const Case cases[] = {
        {"", true},
        {"plain", true},
        {"中文", true},
        {"\xF0\x9F\x98\x80", true},
        {"\xC0\xAF", false},          // overlong '/'
        {"\xED\xA0\x80", false},      // surrogate
        {"\xF4\x90\x80\x80", false},  // beyond U+10FFFF
        {"\xE4\xB8", false},          // truncated
        {kChineseLocal, false},       // GBK bytes
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsValidUtf8(c.bytes), c.valid) << c.bytes;
}

TEST(Encoding, ImportedTextIsUtf8WhenValidElseGb18030) {
    EXPECT_EQ(DecodeImportedText("\xEF\xBB\xBF中文"), "中文");
    EXPECT_EQ(DecodeImportedText("中文"), "中文");
    EXPECT_EQ(DecodeImportedText(kChineseLocal), "中文");
    EXPECT_EQ(DecodeImportedText("abc"), "abc");
}

TEST(Encoding, LocalByteLengthMatchesTheEncodedLength) {
    EXPECT_EQ(LocalByteLength(""), 0u);
    EXPECT_EQ(LocalByteLength("abc"), 3u);
    EXPECT_EQ(LocalByteLength("张三"), 4u);
    EXPECT_EQ(LocalByteLength("张三13800138000"), 15u);
    // Every character of the Basic Multilingual Plane counts what the encoder writes.
    for (char32_t cp = 0x80; cp <= 0xFFFF; ++cp) {
        if (cp >= 0xD800 && cp <= 0xDFFF)
            continue;
        std::string utf8;
        if (cp < 0x800) {
            utf8 = {static_cast<char>(0xC0 | (cp >> 6)), static_cast<char>(0x80 | (cp & 0x3F))};
        } else {
            utf8 = {static_cast<char>(0xE0 | (cp >> 12)),
                    static_cast<char>(0x80 | ((cp >> 6) & 0x3F)),
                    static_cast<char>(0x80 | (cp & 0x3F))};
        }
        ASSERT_EQ(LocalByteLength(utf8), Utf8ToLocal(utf8).size())
            << std::hex << static_cast<unsigned>(cp);
    }
}

}  // namespace
}  // namespace kelvari::text
