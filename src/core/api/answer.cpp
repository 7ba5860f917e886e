/*
 * Builds the log excerpt of an answer that could not be read: its byte count and at most its first
 * 32 bytes.
 */
#include "core/api/answer.h"

#include <algorithm>

namespace kelvari::api {

std::string AnswerExcerpt(std::string_view text) {
    constexpr std::size_t kExcerpt = 32;
    std::size_t end = std::min(text.size(), kExcerpt);
    // Backs the cut off continuation bytes so it never splits a UTF-8 character.
    while (end > 0 && end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    std::string out = std::to_string(text.size()) + " bytes: " + std::string(text.substr(0, end));
    if (end < text.size())
        out += "...";
    return out;
}

}  // namespace kelvari::api
