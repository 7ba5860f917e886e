/*
 * Implements the account field checks and the matchers they use. Each matcher compiles its pattern
 * on first call into a function-local static through Pattern and tests the whole text. Each Check
 * function tests its rules in a fixed order and returns the first failing message. Lengths come
 * from text::LocalByteLength.
 */
#include "core/api/account_fields.h"

#include <re2/re2.h>

#include "core/text/encoding.h"

namespace kelvari::api {
namespace {

// The symbol set of the password rules.
#define KELVARI_PASSWORD_SYMBOLS R"(-+=|,!@#$%^&*?_.~+\/\\(){}\[\]<>)"

const RE2& Pattern(const char* pattern) {
    // Patterns are few and fixed; each is compiled once and lives for the process.
    return *new RE2(pattern);
}

// RE2::FullMatch anchors at both ends, so "12a" fails IsAllDigits where a partial match would
// pass.
bool FullMatch(const RE2& re, std::string_view text) {
    return RE2::FullMatch(text, re);
}

}  // namespace

bool IsAllDigits(std::string_view text) {
    static const RE2& re = Pattern(R"(\d+)");
    return FullMatch(re, text);
}

bool IsAllLetters(std::string_view text) {
    static const RE2& re = Pattern(R"([a-zA-Z]+)");
    return FullMatch(re, text);
}

bool IsAllSymbols(std::string_view text) {
    // The symbol macro is pasted into the bracket class by literal concatenation, and its leading
    // - stays a literal rather than starting a range.
    static const RE2& re = Pattern("[" KELVARI_PASSWORD_SYMBOLS "]+");
    return FullMatch(re, text);
}

bool IsEmail(std::string_view text) {
    static const RE2& re = Pattern(R"(\w+([-+\.]\w+)*\@\w+([-\.]\w+)*\.\w+([-\.]\w+)*)");
    return FullMatch(re, text);
}

bool IsQqNumber(std::string_view text) {
    // The first digit must not be zero and there must be at least five digits: "12345" passes,
    // while "01234" and "1234" fail.
    static const RE2& re = Pattern(R"([1-9]\d{4,})");
    return FullMatch(re, text);
}

std::string CheckUserName(std::string_view text) {
    if (text.empty())
        return "不能为空";
    if (text.find(' ') != std::string_view::npos)
        return "包含空格键";
    // Worked count: "张三ab" is 2+2+1+1 = 6 bytes, which passes the minimum of 5.
    std::size_t length = text::LocalByteLength(text);
    if (length < 5)
        return "用户名过短";
    if (length > 25)
        return "用户名过长";
    // The length is checked before the all-digits rule, so "123" reports 用户名过短 rather than 不能全为数字.
    if (IsAllDigits(text))
        return "不能全为数字";
    return {};
}

std::string CheckPassword(std::string_view text) {
    if (text.empty())
        return "不能为空";
    std::size_t length = text::LocalByteLength(text);
    if (length < 6)
        return "密码过短";
    if (length > 16)
        return "密码过长";
    if (IsAllDigits(text))
        return "不能全为数字";
    // Each of these tests needs the whole text to come from one class, so a mixed text such as
    // "abc123" passes all three.
    if (IsAllLetters(text))
        return "不能全为字母";
    if (IsAllSymbols(text))
        return "不能全为字符";
    return {};
}

std::string CheckConfirmation(std::string_view text, std::string_view password) {
    if (text.empty())
        return "不能为空";
    // The texts are compared byte for byte, with no trimming.
    if (text != password)
        return "密码不一致";
    return {};
}

std::string CheckQqNumber(std::string_view text) {
    if (text.empty())
        return "不能为空";
    if (!IsQqNumber(text))
        return "号码有误";
    return {};
}

std::string CheckEmail(std::string_view text) {
    if (text.empty())
        return "不能为空";
    if (!IsEmail(text))
        return "邮箱有误";
    return {};
}

std::string CheckCurrentPassword(std::string_view text) {
    return text.empty() ? "不能为空" : std::string();
}

}  // namespace kelvari::api
