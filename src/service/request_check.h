#pragma once
// What the service checks on every request before a route sees it, as plain functions: the
// signed parameter set (SIGN header, timestamp window) and the form of the token headers (the
// messages are the texts the client shows), and how request text is written into the log.

#include <ctime>
#include <string>
#include <string_view>

#include "core/api/protocol.h"

namespace kelvari::service {

// How far a request's timestamp may be from the service's clock.
inline constexpr int kTimestampToleranceSeconds = 300;

enum class FieldsCheck { Ok, Malformed, BadSignature, NoTimestamp, Stale };

struct CheckedFields {
    FieldsCheck result = FieldsCheck::Ok;
    api::Params fields;
};

// Reads the parameter text (a body, or the query of a GET), verifies the signature over the
// fields exactly as the client builds it, and the timestamp within the tolerance of `now`.
CheckedFields CheckSignedFields(std::string_view text, std::string_view signature, std::time_t now,
                                int toleranceSeconds = kTimestampToleranceSeconds);

// The message a refused parameter set answers with (status 400).
std::string FieldsMessage(FieldsCheck result, int toleranceSeconds = kTimestampToleranceSeconds);

// Whether a header value can be a token of ours (Base64 text of a sane length); anything else is
// treated as absent and never echoed.
bool IsTokenText(std::string_view value);

// The query of a request target ("/v2/agent?name=x" -> "name=x"), "" when it has none.
std::string_view TargetQuery(std::string_view target);

// Text taken from a request, made safe for the service's log: whatever a request holds, its
// log entry stays one line and cannot pass for another line or steer the terminal that shows
// it. A backslash is written "\\", CR, LF and tab as "\r", "\n" and "\t", every other control
// character (C0, DEL, C1) as "\xHH", the line, paragraph and text-direction marks as "\uHHHH",
// and every byte that is not part of well-formed UTF-8 as "\xHH"; all other text stays as it is.
std::string LogText(std::string_view text);

// ab***@example.com: the first two characters of the local part (one when it is shorter than
// three), three stars, the domain.
std::string MaskEmail(std::string_view email);

}  // namespace kelvari::service
