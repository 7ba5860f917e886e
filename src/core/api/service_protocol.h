#pragma once
// The receiving end of the request protocol, for the stand-in service: reading a form-encoded
// field text back into fields, checking its signature and timestamp, and opening a password
// field with the key derived from the request's X-XSRF-TOKEN. Each is the reverse of a step in
// protocol.h, so that both ends share one definition of the wire format.

#include <ctime>
#include <optional>
#include <string>
#include <string_view>

#include "core/api/protocol.h"

namespace kelvari::api {

// Undoes FormEncode: "+" is a space, "%" and two hex digits (either case) a byte. nullopt for a
// "%" not followed by two hex digits.
std::optional<std::string> FormDecode(std::string_view text);

// Reads "k1=v1&k2=v2" into fields. Keys are decoded as local (GB18030) bytes and stored as UTF-8,
// values must decode to valid UTF-8. An empty text gives no fields. False (with a reason in
// `error` when given) for a malformed escape, a value that is not UTF-8, a pair without "=", an
// empty key or a key given twice.
bool ParseFormText(std::string_view text, Params& out, std::string* error = nullptr);

// True when `signature` is the signature the sender computed over these fields: the MD5 of
// their sorted, encoded text (EncodeSortedParams). Compared in constant time.
bool VerifySignature(const Params& params, std::string_view signature);

// The "timestamp" field as seconds, nullopt when it is missing or not a plain decimal number.
std::optional<std::time_t> ParamsTimestamp(const Params& params);

// Opens a field sent under the password pattern: the key is the X-XSRF-TOKEN value mixed with
// the local hour of `now`, or, failing that, of the hour before (a request sent at 10:59:59 may
// be read at 11:00:00). Returns the plain text as UTF-8; nullopt when neither key opens it.
std::optional<std::string> OpenSessionField(std::string_view envelope, std::string_view xsrfToken,
                                            std::time_t now);

// The value of `key` in a URL query ("a=1&b=2", without "?"), "%XX" escapes decoded. A "+"
// stays a "+" unless plusIsSpace (form-encoded queries). nullopt when the key is absent or its
// value has a malformed escape.
std::optional<std::string> QueryValue(std::string_view query, std::string_view key,
                                      bool plusIsSpace = false);

}  // namespace kelvari::api
