/*
 * Tests the receiving side of the form protocol. FormDecode undoes FormEncode, and ParseFormText
 * reads back what BuildParams writes so that VerifySignature can recheck it. ParamsTimestamp
 * accepts only a plain decimal count, OpenSessionField opens a field with the key of the current
 * or the previous hour, and QueryValue picks one value out of a query string.
 */
#include "core/api/service_protocol.h"

#include <gtest/gtest.h>

#include "core/api/cipher.h"
#include "core/text/date_time.h"

namespace kelvari::api {
namespace {

TEST(FormDecodeTest, UndoesFormEncodeAndRefusesBrokenEscapes) {
    const std::string text = "a b/收~%+&=";
    EXPECT_EQ(FormDecode(FormEncode(text, FormBytes::Utf8)), text);
    EXPECT_EQ(FormDecode("%e6%94%b6"), "收");  // lower-case hex too
    // A lone %, a single hex digit, a non-hex digit and an escape cut short at the end each give
    // no value.
    for (const char* broken : {"%", "%4", "%G0", "a%2"})
        EXPECT_FALSE(FormDecode(broken).has_value()) << broken;
}

TEST(ParseFormTextTest, ReadsWhatBuildParamsWrites) {
    Params sent = {
        {"name", "张三 李四"}, {"parcel[0][receivers][10][phone]", "138"}, {"empty", ""}};
    std::string signature;
    std::string text = BuildParams(sent, signature, 1700000000);
    Params read;
    ASSERT_TRUE(ParseFormText(text, read));
    EXPECT_EQ(read, sent);  // BuildParams put the timestamp into `sent` as well
    // The signature is recomputed from the read params, which must sort and encode to the same
    // text.
    EXPECT_TRUE(VerifySignature(read, signature));

    read["name"] = "张三";
    // Changing one value changes the encoded text, so the old signature no longer matches.
    EXPECT_FALSE(VerifySignature(read, signature));
}

TEST(ParseFormTextTest, RefusesMalformedTexts) {
    Params out;
    // An empty text is a valid form with no fields, not an error.
    EXPECT_TRUE(ParseFormText("", out));
    EXPECT_TRUE(out.empty());
    // A repeated key, a pair without '=', an empty key, bad or undecodable escapes and an empty
    // pair are each refused, and the reason is filled in.
    for (const char* bad : {"a=1&a=2", "a", "=1", "a=%ZZ", "a=%FF", "a=1&&b=2"}) {
        std::string why;
        EXPECT_FALSE(ParseFormText(bad, out, &why)) << bad;
        EXPECT_FALSE(why.empty()) << bad;
    }
}

TEST(ParseFormTextTest, KeysComeFromLocalBytes) {
    Params sent = {{"名称", "x"}};
    Params read;
    // Keys arrive as escaped local bytes and must come back as the same UTF-8 text that was sent.
    ASSERT_TRUE(ParseFormText(EncodeSortedParams(sent), read));
    EXPECT_EQ(read, sent);
}

TEST(ParamsTimestampTest, OnlyAPlainNumber) {
    EXPECT_EQ(ParamsTimestamp({{"timestamp", "1700000000"}}), 1700000000);
    // A sign, an exponent, a leading blank and a 20-digit value beyond the signed 64-bit range are
    // each refused.
    for (const char* bad : {"", "-5", "17e8", " 1", "12345678901234567890"})
        EXPECT_FALSE(ParamsTimestamp({{"timestamp", bad}}).has_value()) << bad;
    EXPECT_FALSE(ParamsTimestamp({}).has_value());
}

TEST(OpenSessionFieldTest, OpensWithThisHourOrThePrevious) {
    // A request made at 10:59:59 is read at 11:00:00 and at 11:59:59, but not an hour later.
    std::tm made{};
    made.tm_year = 2024 - 1900;
    // Months count from zero, so 5 is June. tm_isdst of -1 lets mktime work out daylight saving.
    made.tm_mon = 5;
    made.tm_mday = 1;
    made.tm_hour = 10;
    made.tm_min = 59;
    made.tm_sec = 59;
    made.tm_isdst = -1;
    std::time_t sent = std::mktime(&made);
    std::string token;
    std::string key = NewSessionKey(token, true, text::LocalDateTime(sent));
    std::string envelope = EncryptText("密码abc123", key);

    EXPECT_EQ(OpenSessionField(envelope, token, sent), "密码abc123");
    EXPECT_EQ(OpenSessionField(envelope, token, sent + 1), "密码abc123");
    // sent+3600 is 11:59:59; the previous hour, 10, still gives the right key.
    EXPECT_EQ(OpenSessionField(envelope, token, sent + 3600), "密码abc123");
    // At 12:00:00 the two hours tried are 12 and 11, neither the hour it was sealed in.
    EXPECT_FALSE(OpenSessionField(envelope, token, sent + 3601).has_value());
    // Any change to the token changes the key, and the field does not open.
    EXPECT_FALSE(OpenSessionField(envelope, token + "x", sent).has_value());
    EXPECT_FALSE(OpenSessionField("", token, sent).has_value());
}

TEST(QueryValueTest, FindsAndDecodes) {
    EXPECT_EQ(QueryValue("email=ab***@example.com&x=1", "email"), "ab***@example.com");
    // Without the third argument a '+' stays '+', while percent escapes are still decoded.
    EXPECT_EQ(QueryValue("name=a+b%E6%98%9F", "name"), "a+b星");
    // Passing true turns '+' into a space, as in form text.
    EXPECT_EQ(QueryValue("product=Kel+vari", "product", true), "Kel vari");
    EXPECT_EQ(QueryValue("a=1&name=", "name"), "");
    // A key with no '=' yields an empty value, not a missing one.
    EXPECT_EQ(QueryValue("name", "name"), "");
    // The whole key must match: "names" is not "name".
    EXPECT_FALSE(QueryValue("names=1", "name").has_value());
    EXPECT_FALSE(QueryValue("name=%4", "name").has_value());
}

}  // namespace
}  // namespace kelvari::api
