/*
 * Header lookups and target-path decoding for HttpRequest. Header and HasHeader walk the header
 * list in order with an ASCII case-insensitive name comparison, so when a name repeats, the first
 * value wins. DecodeTargetPath cuts the target at its first '?' and turns each complete, valid %XX
 * escape into one byte.
 */
#include "service/http_request.h"

#include <algorithm>
#include <cctype>

namespace kelvari::service {
namespace {

// Sizes are compared first, so names of different lengths fail before any per-character pass; each
// char is cast to unsigned char because std::tolower is undefined for negative values, such as
// UTF-8 bytes.
bool SameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

int HexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

}  // namespace

std::string HttpRequest::Header(std::string_view name) const {
    for (const auto& [key, value] : headers)
        if (SameName(key, name))
            return value;
    return {};
}

bool HttpRequest::HasHeader(std::string_view name) const {
    return std::any_of(headers.begin(), headers.end(),
                       [&](const auto& header) { return SameName(header.first, name); });
}

std::string DecodeTargetPath(std::string_view target) {
    std::string_view path = target.substr(0, target.find('?'));
    std::string out;
    out.reserve(path.size());
    for (std::size_t i = 0; i < path.size(); ++i) {
        // An escape is decoded only when two characters follow the '%' and both are hex digits;
        // "/a%2Fb?x" gives "/a/b", while "%zz" or a trailing "%4" is copied as it stands.
        if (path[i] == '%' && i + 2 < path.size()) {
            int high = HexValue(path[i + 1]);
            int low = HexValue(path[i + 2]);
            if (high >= 0 && low >= 0) {
                out += static_cast<char>(high * 16 + low);
                i += 2;
                continue;
            }
        }
        out += path[i];
    }
    return out;
}

}  // namespace kelvari::service
