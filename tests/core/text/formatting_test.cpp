/*
 * Table tests for text helpers: full-width to half-width conversion, trimming blanks or a given
 * character set at either end, number and money text, reading a leading integer or number, and
 * date-time pictures. Each row goes through the function under test, and its input is streamed
 * into the failure message so a failing row can be found.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "core/text/date_time.h"
#include "core/text/number_format.h"
#include "core/text/trim.h"
#include "core/text/width.h"

namespace kelvari::text {
namespace {

TEST(HalfWidth, ConvertsFullWidthFormsAndKeepsTheRest) {
    struct Case {
        std::string_view in, out;
    };
    const Case cases[] = {
        {"１３８００１３８０００", "13800138000"},
        {"ＡＢＣｘｙｚ", "ABCxyz"},
        {"张三，１３８", "张三,138"},
        {"（）！～＠＃", "()!~@#"},
        {"北京　朝阳", "北京 朝阳"},
        {"、。「」", "、。「」"},  // not full-width ASCII forms
        {"plain, text", "plain, text"},
        {"\xEF\xBC", "\xEF\xBC"},  // cut sequence stays as it was
    };
    for (const Case& c : cases)
        EXPECT_EQ(ToHalfWidth(c.in), c.out) << c.in;
}

TEST(Trim, RemovesBlanksAtBothEndsOnly) {
    EXPECT_EQ(TrimBlanks("  a b \t\r\n"), "a b");
    // The full-width ideographic space counts as a blank at both ends.
    EXPECT_EQ(TrimBlanks("　全角　"), "全角");
    EXPECT_EQ(TrimBlanks(" \t "), "");
    EXPECT_EQ(TrimBlanks("x"), "x");
}

TEST(Trim, RemovesOnlyTheGivenCharactersAtTheGivenEnds) {
    struct Case {
        std::string_view in, chars, both, leading, trailing;
    };
    const Case cases[] = {
        {"  a b  ", " ", "a b", "a b  ", "  a b"},
        {" \ta\t ", " ", "\ta\t", "\ta\t ", " \ta\t"},  // a tab is not in the set
        {" \ta\t ", " \t", "a", "a\t ", " \ta"},
        {"\"name.zip\" ", " \"", "name.zip", "name.zip\" ", "\"name.zip"},
        {"line\r\n\r\n", "\r\n", "line", "line\r\n\r\n", "line"},
        {"   ", " ", "", "", ""},
        {"", " ", "", "", ""},
        {"x", "", "x", "x", "x"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TrimCharsView(c.in, c.chars), c.both) << c.in;
        EXPECT_EQ(TrimLeadingCharsView(c.in, c.chars), c.leading) << c.in;
        EXPECT_EQ(TrimTrailingCharsView(c.in, c.chars), c.trailing) << c.in;
    }
}

TEST(NumberText, ShortestTextThatReadsBack) {
    EXPECT_EQ(NumberText(3), "3");
    EXPECT_EQ(NumberText(2.5), "2.5");
    EXPECT_EQ(NumberText(0.1), "0.1");
    // Negative zero prints as "0" without a sign.
    EXPECT_EQ(NumberText(-0.0), "0");
    EXPECT_EQ(NumberText(-12.75), "-12.75");
    // Large values switch to exponent form.
    EXPECT_EQ(NumberText(1e21), "1e+21");
    for (double v : {0.1 + 0.2, 1.0 / 3, 123456789.125})
        EXPECT_EQ(std::stod(NumberText(v)), v);
}

TEST(MoneyText, TwoDecimalsAndThousandsSeparators) {
    struct Case {
        double value;
        std::string_view text;
    };
    const Case cases[] = {
        {0, "0.00"},
        {1234.5, "1,234.50"},
        {999.999, "1,000.00"},
        {100, "100.00"},
        {1234567.891, "1,234,567.89"},
        {-1234.5, "-1,234.50"},
        {-0.001, "0.00"},
        {0.125, "0.12"},  // binary 0.125 is exact: banker's-free printf rounding
    };
    for (const Case& c : cases)
        EXPECT_EQ(MoneyText(c.value), c.text) << c.value;
}

TEST(LeadingNumbers, ReadTheNumberAtTheStart) {
    EXPECT_EQ(LeadingInteger("42"), 42);
    EXPECT_EQ(LeadingInteger(" -7x"), -7);
    EXPECT_EQ(LeadingInteger("abc"), 0);
    // Values out of range saturate at the 32-bit limits, 2147483647 and -2147483648.
    EXPECT_EQ(LeadingInteger("99999999999"), 2147483647);
    EXPECT_EQ(LeadingInteger("-99999999999"), -2147483647 - 1);
    EXPECT_DOUBLE_EQ(LeadingNumber("2.5yuan"), 2.5);
    EXPECT_DOUBLE_EQ(LeadingNumber("+1e3"), 1000);
    EXPECT_DOUBLE_EQ(LeadingNumber("x1"), 0);
}

TEST(DateTimeText, PictureLettersAndLiterals) {
    const DateTime t{2026, 1, 31, 8, 5, 9};
    struct Case {
        std::string_view picture, text;
    };
    const Case cases[] = {
        {"yyyy-MM-dd HH:mm:ss", "2026-01-31 08:05:09"},
        {"yyyyMMddHHmmss", "20260131080509"},
        {"yyyy.MM.dd HH:mm:ss", "2026.01.31 08:05:09"},
        {"yyyy-MM-dd 16:00:00", "2026-01-31 16:00:00"},
        {"yyyy年MM月dd日", "2026年01月31日"},
        {"yyy M d", "yyy M d"},  // incomplete letter groups stand for themselves
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FormatDateTime(t, c.picture), c.text) << c.picture;
}

TEST(DateTimeText, LocalTimeOfAnInstant) {
    // Fixing TZ to UTC+8 makes the instant 1769817909, which is 2026-01-31 00:05:09 UTC, print as
    // 08:05:09.
    setenv("TZ", "Asia/Shanghai", 1);
    tzset();
    EXPECT_EQ(FormatDateTime(LocalDateTime(1769817909), "yyyy-MM-dd HH:mm:ss"),
              "2026-01-31 08:05:09");
}

}  // namespace
}  // namespace kelvari::text
