/*
 * Writes and reads the login, heartbeat and resend answers. The login account goes through
 * JsonText and JsonValue. The two plain-text periods are written with std::to_string and parsed
 * back.
 */
#include "core/api/account_protocol.h"

#include <charconv>

#include "core/api/json_text.h"
#include "core/api/json_value.h"
#include "core/text/number_format.h"
#include "core/text/trim.h"

namespace kelvari::api {

std::string WriteLoginAccount(const LoginAccount& account) {
    return JsonText({{"username", account.userName},
                     {"email", account.email},
                     {"qq", account.qq},
                     {"imoney", account.balance},
                     {"commission", account.priceTier}});
}

Answer<LoginAccount> ReadLoginAccount(std::string_view text) {
    JsonValue json;
    // A text that is not JSON returns the parser's message together with the text. After a
    // successful parse, each member is read through the JsonValue accessors without any check that
    // it is present.
    if (!json.Parse(text))
        return Answer<LoginAccount>::Unreadable(json.LastError(), text);
    LoginAccount account;
    account.userName = json.Text("username");
    account.email = json.Text("email");
    account.qq = json.Text("qq");
    account.balance = json.Number("imoney");
    account.priceTier = json.Integer("commission");
    return account;
}

std::string WriteHeartbeatPeriod(int seconds) {
    return std::to_string(seconds);
}

std::optional<int> ReadHeartbeatPeriod(std::string_view text) {
    if (text.empty())
        return std::nullopt;
    return text::LeadingInteger(text);
}

std::string WriteResendSeconds(int seconds) {
    return std::to_string(seconds);
}

std::optional<int> ReadResendSeconds(std::string_view text) {
    text = text::TrimBlanksView(text);
    // std::from_chars does not accept a plus sign, so the sign is dropped first: "+30" reads as
    // 30.
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    int seconds = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
    // This refuses a text that is empty after trimming (" " or "+"), one with no digits at the
    // start, one with text left after the number (in "30s" parsing stops at s), a value out of int
    // range, and a negative value ("-5").
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || seconds < 0)
        return std::nullopt;
    return seconds;
}

}  // namespace kelvari::api
