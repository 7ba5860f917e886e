/*
 * Plain checks run before routing. CheckSignedFields parses the parameter text, verifies its
 * signature and then its timestamp, stopping at the first failure, and FieldsMessage turns each
 * outcome into the client's text. The rest test a token header's shape, cut the query from a
 * request target, mask an e-mail address and escape request text for the log.
 */
#include "service/request_check.h"

#include <cstdint>

#include "core/api/service_protocol.h"
#include "core/text/encoding.h"

namespace kelvari::service {
namespace {

// Writes exactly `digits` lowercase hex digits, most significant first, dropping higher bits: 0x1B
// with 2 gives "1b", 0x200E with 4 gives "200e".
void AppendHex(std::string& out, std::uint32_t value, int digits) {
    static constexpr char kHex[] = "0123456789abcdef";
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4)
        out += kHex[(value >> shift) & 0xF];
}

// Characters that end a line or reorder what a reader sees, beyond the control characters.
bool IsLayoutMark(std::uint32_t c) {
    return c == 0x061C || c == 0x200E || c == 0x200F || c == 0x2028 || c == 0x2029 ||
           (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

}  // namespace

CheckedFields CheckSignedFields(std::string_view text, std::string_view signature, std::time_t now,
                                int toleranceSeconds) {
    CheckedFields out;
    // Text that parses into no fields counts as malformed.
    if (!api::ParseFormText(text, out.fields) || out.fields.empty()) {
        out.result = FieldsCheck::Malformed;
        return out;
    }
    if (!api::VerifySignature(out.fields, signature)) {
        out.result = FieldsCheck::BadSignature;
        return out;
    }
    auto stamp = api::ParamsTimestamp(out.fields);
    if (!stamp) {
        out.result = FieldsCheck::NoTimestamp;
        return out;
    }
    // Skew counts in both directions: with tolerance 300 and now 1000, stamps 700 through 1300
    // pass, while 699 or 1301 is Stale.
    std::time_t skew = *stamp > now ? *stamp - now : now - *stamp;
    if (skew > toleranceSeconds)
        out.result = FieldsCheck::Stale;
    // The fields are returned even when Stale; callers must go by result.
    return out;
}

std::string FieldsMessage(FieldsCheck result, int toleranceSeconds) {
    switch (result) {
        case FieldsCheck::Ok:
            return {};
        case FieldsCheck::Malformed:
            return "请求参数格式错误";
        case FieldsCheck::BadSignature:
            return "请求签名校验失败";
        case FieldsCheck::NoTimestamp:
            return "请求缺少时间戳";
        case FieldsCheck::Stale:
            return "请求时间与服务器时间相差超过" + std::to_string(toleranceSeconds) +
                   "秒，请校准本机时间后重试";
    }
    // Reached only by a value outside the enum.
    return {};
}

bool IsTokenText(std::string_view value) {
    // Lengths 16 through 128 in the Base64 alphabet; '=' is accepted in any position.
    if (value.size() < 16 || value.size() > 128)
        return false;
    for (char c : value)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
              c == '+' || c == '/' || c == '='))
            return false;
    return true;
}

std::string_view TargetQuery(std::string_view target) {
    std::size_t q = target.find('?');
    if (q == std::string_view::npos)
        return {};
    std::string_view query = target.substr(q + 1);
    std::size_t hash = query.find('#');
    // "/a?x=1#top" gives "x=1"; "/a#b" and "/a?" both give "".
    return hash == std::string_view::npos ? query : query.substr(0, hash);
}

std::string MaskEmail(std::string_view email) {
    std::size_t at = email.find('@');
    if (at == std::string_view::npos)
        return "***";
    // "abc@x" keeps "ab" for "ab***@x", "ab@x" keeps "a" for "a***@x", and "@x" keeps nothing for
    // "***@x".
    std::size_t keep = at >= 3 ? 2 : (at > 0 ? 1 : 0);
    return std::string(email.substr(0, keep)) + "***" + std::string(email.substr(at));
}

std::string LogText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    while (!text.empty()) {
        const unsigned char c = static_cast<unsigned char>(text.front());
        if (c < 0x80) {
            switch (c) {
                case '\\':
                    out += "\\\\";
                    break;
                case '\r':
                    out += "\\r";
                    break;
                case '\n':
                    out += "\\n";
                    break;
                case '\t':
                    out += "\\t";
                    break;
                default:
                    if (c < 0x20 || c == 0x7F) {
                        out += "\\x";
                        AppendHex(out, c, 2);
                    } else {
                        out += static_cast<char>(c);
                    }
            }
            text.remove_prefix(1);
            continue;
        }
        char32_t codePoint = 0;
        const std::size_t length = text::DecodeUtf8At(text, 0, codePoint);
        // Not well-formed UTF-8 at this byte: only that byte is escaped and decoding resumes at
        // the next one.
        if (length == 0) {
            out += "\\x";
            AppendHex(out, c, 2);
            text.remove_prefix(1);
        } else if (codePoint <= 0x9F) {  // C1 controls
            out += "\\x";
            AppendHex(out, codePoint, 2);
            text.remove_prefix(length);
        } else if (IsLayoutMark(codePoint)) {
            out += "\\u";
            AppendHex(out, codePoint, 4);
            text.remove_prefix(length);
        } else {
            // A well-formed sequence is copied as its original bytes.
            out.append(text.substr(0, length));
            text.remove_prefix(length);
        }
    }
    return out;
}

}  // namespace kelvari::service
