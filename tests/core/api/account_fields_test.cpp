/*
 * Checks the account-form validators, each of which returns an error message for a bad value or an
 * empty string for a valid one, and the order in which their rules fire. User names show that a
 * blank is caught before length and that an all-digit name is refused. Passwords, the
 * confirmation, QQ numbers and e-mail addresses follow the same message-or-empty pattern.
 */
#include "core/api/account_fields.h"

#include <gtest/gtest.h>

namespace kelvari::api {
namespace {

// One input and the message expected for it; an empty message means the value passes.
struct Case {
    const char* text;
    const char* message;
};

TEST(AccountFieldsTest, UserNameRulesInOrder) {
    // The cases set the user-name bounds: 4 bytes is too short and 26 letters too long, while the
    // 5-byte "demo1" passes.
    const Case cases[] = {
        {"", "不能为空"},
        {"ab cd", "包含空格键"},  // a blank fails even when the length is fine
        {"abcd", "用户名过短"},
        {"abcdefghijklmnopqrstuvwxyz", "用户名过长"},
        {"12345", "不能全为数字"},
        {"张三丰", ""},  // three Chinese characters are 6 bytes
        {"demo1", ""},
        {"十三个汉字的用户名字很长啊", "用户名过长"},  // 26 bytes
    };
    for (const Case& c : cases)
        EXPECT_EQ(CheckUserName(c.text), c.message) << c.text;
}

TEST(AccountFieldsTest, PasswordRulesInOrder) {
    // Five characters are too short and 17 too long, so 6 and 7 lie inside the range. A password
    // of one kind only (all digits, all letters or all symbols) is refused, while letters mixed
    // with digits pass.
    const Case cases[] = {
        {"", "不能为空"},
        {"abc12", "密码过短"},
        {"abcdefgh123456789", "密码过长"},
        {"123456", "不能全为数字"},
        {"abcdef", "不能全为字母"},
        {"!@#$%^", "不能全为字符"},
        {"abc123", ""},
        {"Ab1!xyz", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CheckPassword(c.text), c.message) << c.text;
    // The confirmation compares the two texts exactly, so one differing character gives the
    // mismatch message.
    EXPECT_EQ(CheckConfirmation("abc123", "abc124"), "密码不一致");
    EXPECT_EQ(CheckConfirmation("abc123", "abc123"), "");
}

TEST(AccountFieldsTest, QqAndEmail) {
    EXPECT_EQ(CheckQqNumber(""), "不能为空");
    // A QQ number may not start with 0 and needs at least 5 digits, so 01234 and 1234 fail and
    // 12345 passes.
    EXPECT_EQ(CheckQqNumber("01234"), "号码有误");
    EXPECT_EQ(CheckQqNumber("1234"), "号码有误");
    EXPECT_EQ(CheckQqNumber("12345"), "");
    EXPECT_EQ(CheckEmail(""), "不能为空");
    // The refused forms are a domain without a dot, a blank, an empty local part, an empty domain
    // label and a trailing newline. The last one shows that the match must cover the whole text.
    for (const char* bad : {"a@b", "a b@c.com", "@c.com", "a@c..com", "a@c.com\n"})
        EXPECT_EQ(CheckEmail(bad), "邮箱有误") << bad;
    // Dots and plus signs in the local part, an underscore, and a hyphen in the domain are all
    // accepted.
    for (const char* good : {"12345@qq.com", "first.last+tag@mail.example.com", "a_b@c-d.cn"})
        EXPECT_EQ(CheckEmail(good), "") << good;
}

}  // namespace
}  // namespace kelvari::api
