#pragma once
// Mail of the stand-in service: each message is written as one file into the outbox folder
// (name "<yyyyMMddHHmmss>-<random>.eml", RFC 5322 text in UTF-8), where a mail relay, a person
// or a test picks it up. A file appears whole or not at all.

#include <ctime>
#include <string>
#include <string_view>

namespace kelvari::service {

struct Mail {
    std::string to;
    std::string subject;
    std::string body;
};

// The written file's path, or "" when it could not be written.
std::string WriteMail(const std::string& outbox, const Mail& mail, std::time_t now);

}  // namespace kelvari::service
