#pragma once
// The wire form of the account and session answers, written once for the client and the
// stand-in service. The login answer is JSON, read as leniently as the parcel answers (see
// parcel_protocol.h): a text that is not JSON is refused with the parser's message, a member
// that is missing or of another type reads as "" or 0. The other answers are plain text.

#include <optional>
#include <string>
#include <string_view>

#include "core/api/answer.h"

namespace kelvari::api {

// The account a login answers with.
struct LoginAccount {
    std::string userName;  // username
    std::string email;     // email
    std::string qq;        // qq
    double balance = 0;    // imoney, yuan
    int priceTier = 0;     // commission
    friend bool operator==(const LoginAccount&, const LoginAccount&) = default;
};

// POST "login" (200).
std::string WriteLoginAccount(const LoginAccount& account);
Answer<LoginAccount> ReadLoginAccount(std::string_view text);

// POST "heartbeat" (200): the next period in seconds, in decimal. The reader gives nullopt for
// an empty text (the caller keeps its period), else the number the text starts with (0 when
// there is none: no more heartbeats).
std::string WriteHeartbeatPeriod(int seconds);
std::optional<int> ReadHeartbeatPeriod(std::string_view text);

// GET "email/send" (202): the seconds before another code may be asked for, in decimal. The
// reader takes a whole number of at least 0 with blanks around it, and nullopt for anything else
// (the caller waits its own time).
std::string WriteResendSeconds(int seconds);
std::optional<int> ReadResendSeconds(std::string_view text);

// The other account answers are the service's own text: the welcome after "register" (201), the
// masked security address of "password/find" (200), the reset token of "password/verify" (200);
// "password/change" and "password/reset" (201) carry nothing the client reads.

}  // namespace kelvari::api
