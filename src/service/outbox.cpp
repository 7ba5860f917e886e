#include "service/outbox.h"

#include <ctime>

#include "core/api/cipher.h"
#include "core/platform/files.h"
#include "core/text/date_time.h"
#include "service/secrets.h"

namespace kelvari::service {
namespace {

std::string RfcDate(std::time_t now) {
    std::tm utc{};
    gmtime_r(&now, &utc);
    char buffer[64];
    std::strftime(buffer, sizeof buffer, "%a, %d %b %Y %H:%M:%S +0000", &utc);
    return buffer;
}

// Header texts beyond ASCII go as RFC 2047 encoded words.
std::string HeaderText(std::string_view text) {
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x80)
            return "=?UTF-8?B?" + api::Base64Encode(text) + "?=";
    return std::string(text);
}

}  // namespace

std::string WriteMail(const std::string& outbox, const Mail& mail, std::time_t now) {
    // The address comes from our own records, already checked; a line break would still end
    // the header, so it never goes in.
    if (mail.to.find_first_of("\r\n") != std::string::npos)
        return {};
    std::string id = RandomDigits(12);
    if (id.empty())
        return {};
    std::string name =
        text::FormatDateTime(text::LocalDateTime(now), "yyyyMMddHHmmss") + "-" + id + ".eml";
    std::string text;
    text += "From: Kelvari <no-reply@kelvari.invalid>\r\n";
    text += "To: <" + mail.to + ">\r\n";
    text += "Subject: " + HeaderText(mail.subject) + "\r\n";
    text += "Date: " + RfcDate(now) + "\r\n";
    text += "Message-ID: <" + id + "@kelvari.invalid>\r\n";
    text += "MIME-Version: 1.0\r\n";
    text += "Content-Type: text/plain; charset=UTF-8\r\n";
    text += "Content-Transfer-Encoding: 8bit\r\n\r\n";
    text += mail.body;
    std::string path = platform::JoinPath(outbox, name);
    return platform::WriteFileAtomically(path, text, 0600) ? path : std::string();
}

}  // namespace kelvari::service
