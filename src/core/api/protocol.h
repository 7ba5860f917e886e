#pragma once
// The request protocol that the client and the stand-in service both speak: form encoding,
// the natural order of parameter keys, the signed parameter text, the hour-mixed key and the
// per-request session key that protects passwords in transit.

#include <cstddef>
#include <ctime>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/text/date_time.h"

namespace kelvari::api {

// Form fields of one request. Their order does not matter: the signed text sorts the keys.
using Params = std::map<std::string, std::string>;

// What a request gives back when no response arrived at all.
inline constexpr std::string_view kNetworkMessage = "网络连接失败，请确认网络后重试！";
// What a request gives back when the answer's body was larger than any answer of the service
// (see http::kDefaultMaxBodyBytes); the status is the one that arrived.
inline constexpr std::string_view kAnswerTooLargeMessage = "服务器返回的数据过大，无法读取！";

// Which bytes FormEncode writes out: keys go as local (GB18030) bytes, values as UTF-8.
enum class FormBytes { Utf8, Local };

// "-", ".", "_", digits and ASCII letters stay; a space becomes "+"; every other byte becomes
// "%" and two upper-case hex digits.
std::string FormEncode(std::string_view text, FormBytes form);

// A value put into a URL path's query by an operation: the UTF-8 bytes with every byte but
// "-", ".", "_", digits and ASCII letters as "%" and two upper-case hex digits (a space too),
// so that a name or address holding "&", "#", "+" or "?" stays one value. Plain ASCII names and
// numbers go through unchanged.
std::string QueryEncode(std::string_view text);

// The natural key order: the keys are read token by token, a token being one non-digit byte
// (its byte value) or a run of digits (the number it spells). A run that stops before the end of
// its key swallows the byte that stopped it. The first differing pair of tokens decides; when
// none differs, the key with fewer bytes comes first and keys of equal length compare equal.
// Returns <0, 0 or >0.
int CompareKeys(std::string_view a, std::string_view b);

// Sorts keys[first..last] (inclusive) into the natural order; keys that compare equal keep their
// order.
void SortKeys(std::vector<std::string>& keys, std::size_t first, std::size_t last);

// key=value pairs of every field in the natural key order, each part form-encoded, joined by "&".
std::string EncodeSortedParams(const Params& params);

// The signature of a parameter text: MD5 of its bytes, 32 lower-case hex digits.
std::string SignParams(std::string_view paramText);

// Puts "timestamp" (now, seconds since 1970 UTC) into params, replacing any the caller set,
// and returns the signed text and its signature.
std::string BuildParams(Params& params, std::string& signature, std::time_t now);

// The first half of the key (rounded down), the local date and hour of `at` as yyyyMMddHH, then
// the rest of the key.
std::string MixKey(std::string_view key, const text::DateTime& at);

// A fresh 44-character session token (Base64 of 32 random bytes) into `token`; returns the key
// to encrypt with: the token mixed with the hour of `at` when mix is set, else the token.
std::string NewSessionKey(std::string& token, bool mix, const text::DateTime& at);

}  // namespace kelvari::api
