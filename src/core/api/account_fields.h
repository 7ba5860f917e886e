#pragma once
// The rules of the account entry fields (user name, password, password confirmation, QQ number,
// e-mail), shared by the account windows, which check them as the user types, and the stand-in
// service, which checks what it is sent. Each check returns the first failing rule's message,
// or "" when the text passes. Lengths are counted in local (GB18030) bytes: an ASCII character
// counts 1, a Chinese character 2.

#include <string>
#include <string_view>

namespace kelvari::api {

// The grey hints of the validated fields.
inline constexpr std::string_view kUserNameHint = "5～25个字符";
inline constexpr std::string_view kPasswordHint = "6～16个字符";
inline constexpr std::string_view kConfirmationHint = "再输一次密码";
inline constexpr std::string_view kQqNumberHint = "填写常用QQ";
inline constexpr std::string_view kEmailHint = "用作找回密码";
inline constexpr std::string_view kCurrentPasswordHint = "现在用的密码";

// The mail domain that completes a QQ number into an e-mail address.
inline constexpr std::string_view kQqMailDomain = "qq.com";

bool IsAllDigits(std::string_view text);   // ^\d+$
bool IsAllLetters(std::string_view text);  // ^[a-zA-Z]+$
bool IsAllSymbols(std::string_view text);  // only the password symbols
bool IsEmail(std::string_view text);
bool IsQqNumber(std::string_view text);  // ^[1-9]\d{4,}$

// "不能为空", "包含空格键", "用户名过短", "用户名过长", "不能全为数字".
std::string CheckUserName(std::string_view text);
// "不能为空", "密码过短", "密码过长", "不能全为数字", "不能全为字母", "不能全为字符".
std::string CheckPassword(std::string_view text);
// "不能为空", "密码不一致".
std::string CheckConfirmation(std::string_view text, std::string_view password);
// "不能为空", "号码有误".
std::string CheckQqNumber(std::string_view text);
// "不能为空", "邮箱有误".
std::string CheckEmail(std::string_view text);
// "不能为空".
std::string CheckCurrentPassword(std::string_view text);

}  // namespace kelvari::api
