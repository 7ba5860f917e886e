/*
 * Copies UTF-8 text byte by byte, replacing each three-byte full-width ASCII form and the
 * ideographic space with its single ASCII byte; invalid or other sequences pass through untouched.
 */
#include "core/text/width.h"

namespace kelvari::text {

std::string ToHalfWidth(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        const auto c0 = static_cast<unsigned char>(s[i]);
        if ((c0 == 0xEF || c0 == 0xE3) && i + 2 < s.size()) {
            const auto c1 = static_cast<unsigned char>(s[i + 1]);
            const auto c2 = static_cast<unsigned char>(s[i + 2]);
            if (c0 == 0xE3 && c1 == 0x80 && c2 == 0x80) {  // U+3000
                out.push_back(' ');
                i += 3;
                continue;
            }
            if (c0 == 0xEF && (c1 == 0xBC || c1 == 0xBD) && (c2 & 0xC0) == 0x80) {
                // EF BC A1, for example, gives 0xF000 | (0x3C << 6) | 0x21 = U+FF21, and minus
                // 0xFEE0 that is 0x41, 'A'.
                const char32_t cp = 0xF000 | ((c1 & 0x3F) << 6) | (c2 & 0x3F);
                if (cp >= 0xFF01 && cp <= 0xFF5E) {
                    out.push_back(static_cast<char>(cp - 0xFEE0));
                    i += 3;
                    continue;
                }
            }
        }
        out.push_back(s[i]);
        ++i;
    }
    return out;
}

}  // namespace kelvari::text
