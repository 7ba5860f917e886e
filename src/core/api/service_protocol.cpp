#include "core/api/service_protocol.h"

#include <algorithm>

#include "core/api/cipher.h"
#include "core/text/encoding.h"

namespace kelvari::api {
namespace {

std::optional<std::string> Decode(std::string_view text, bool plusIsSpace) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '+' && plusIsSpace) {
            out.push_back(' ');
        } else if (c == '%') {
            // A '%' needs two more characters: "%4" at the end (i = 0, size 2) fails, while "%41"
            // gives 'A'.
            if (i + 2 >= text.size())
                return std::nullopt;
            int high = HexDigitValue(text[i + 1]);
            int low = HexDigitValue(text[i + 2]);
            if (high < 0 || low < 0)
                return std::nullopt;
            out.push_back(static_cast<char>(high * 16 + low));
            i += 2;
        } else {
            out.push_back(c);
        }
    }
    return out;
}

bool IsAscii(std::string_view s) {
    return std::all_of(s.begin(), s.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// The reason is written only when the caller passed somewhere to put it.
bool Fail(std::string* error, std::string_view why) {
    if (error)
        *error = why;
    return false;
}

}  // namespace

std::optional<std::string> FormDecode(std::string_view text) {
    return Decode(text, true);
}

bool ParseFormText(std::string_view text, Params& out, std::string* error) {
    out.clear();
    // An empty body is an empty form, not an error.
    if (text.empty())
        return true;
    std::size_t start = 0;
    // The loop runs once past the last '&', so a trailing '&' gives an empty pair, which fails for
    // lacking '='.
    while (start <= text.size()) {
        std::size_t end = text.find('&', start);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view pair = text.substr(start, end - start);
        std::size_t eq = pair.find('=');
        if (eq == std::string_view::npos)
            return Fail(error, "a field without '='");
        auto key = FormDecode(pair.substr(0, eq));
        auto value = FormDecode(pair.substr(eq + 1));
        if (!key || !value)
            return Fail(error, "a malformed escape");
        if (key->empty())
            return Fail(error, "an empty field name");
        if (!text::IsValidUtf8(*value))
            return Fail(error, "a value that is not UTF-8");
        // Keys travel as local bytes; ASCII is the same in both encodings.
        std::string utf8Key = IsAscii(*key) ? *key : text::LocalToUtf8(*key);
        // emplace keeps the first value, so "a=1&a=2" is refused rather than letting one value
        // win.
        if (!out.emplace(std::move(utf8Key), std::move(*value)).second)
            return Fail(error, "a field given twice");
        start = end + 1;
    }
    return true;
}

bool VerifySignature(const Params& params, std::string_view signature) {
    std::string expected = SignParams(EncodeSortedParams(params));
    // An empty expected signature refuses whatever the caller sent.
    return !expected.empty() && EqualInConstantTime(expected, signature);
}

std::optional<std::time_t> ParamsTimestamp(const Params& params) {
    auto it = params.find("timestamp");
    // Eighteen digits stay below 10^18, so value * 10 cannot overflow a 64-bit time_t; a sign or a
    // space is refused.
    if (it == params.end() || it->second.empty() || it->second.size() > 18)
        return std::nullopt;
    std::time_t value = 0;
    for (char c : it->second) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

std::optional<std::string> OpenSessionField(std::string_view envelope, std::string_view xsrfToken,
                                            std::time_t now) {
    if (envelope.empty() || xsrfToken.empty())
        return std::nullopt;
    // It tries the current hour, then the previous one, so a field encrypted just before the hour
    // turned still opens.
    for (std::time_t at : {now, now - 3600}) {
        std::string key = MixKey(xsrfToken, text::LocalDateTime(at));
        std::string plain = DecryptText(envelope, key);
        // An empty result counts as failure, so an empty field never opens.
        if (!plain.empty())
            return IsAscii(plain) ? plain : text::LocalToUtf8(plain);
    }
    return std::nullopt;
}

std::optional<std::string> QueryValue(std::string_view query, std::string_view key,
                                      bool plusIsSpace) {
    std::size_t start = 0;
    while (start <= query.size()) {
        std::size_t end = query.find('&', start);
        if (end == std::string_view::npos)
            end = query.size();
        std::string_view pair = query.substr(start, end - start);
        std::size_t eq = pair.find('=');
        std::string_view name = pair.substr(0, eq);
        // The first pair with that name wins; a bare name with no '=' gives an empty value rather
        // than nullopt.
        if (name == key)
            return Decode(eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1),
                          plusIsSpace);
        start = end + 1;
    }
    // nullopt here means the name does not occur, but a bad escape in the value also gives
    // nullopt.
    return std::nullopt;
}

}  // namespace kelvari::api
