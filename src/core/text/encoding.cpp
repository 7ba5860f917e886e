/*
 * Converts text between UTF-8 and GB18030 through iconv, with a strict UTF-8 decoder used to
 * check, count and walk text. Pure ASCII skips iconv, since its bytes are the same in both
 * encodings. Other text goes through a per-thread Converter, which writes a fallback and steps one
 * byte for each sequence it cannot convert. Imported bytes are kept as UTF-8 when they decode
 * strictly, and are read as GB18030 otherwise.
 */
#include "core/text/encoding.h"

#include <iconv.h>

#include <cerrno>
#include <cstdint>

namespace kelvari::text {
namespace {

// iconv descriptors carry conversion state, so each thread keeps its own pair.
class Converter {
public:
    Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
    ~Converter() {
        if (cd_ != reinterpret_cast<iconv_t>(-1))
            iconv_close(cd_);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    // Converts all of `in`; an unconvertible sequence of `bad` bytes is replaced by `fallback`.
    std::string Run(std::string_view in, std::string_view fallback, std::size_t badStep) {
        std::string out;
        // When iconv_open failed, the input comes back unconverted.
        if (cd_ == reinterpret_cast<iconv_t>(-1))
            return std::string(in);
        // Clears any shift state left on this thread's descriptor by an earlier call.
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        out.reserve(in.size() * 2 + 4);
        char* src = const_cast<char*>(in.data());
        std::size_t srcLeft = in.size();
        char buffer[4096];
        while (srcLeft > 0) {
            char* dst = buffer;
            std::size_t dstLeft = sizeof buffer;
            std::size_t rc = iconv(cd_, &src, &srcLeft, &dst, &dstLeft);
            out.append(buffer, dst - buffer);
            if (rc != static_cast<std::size_t>(-1))
                continue;
            // E2BIG only means the 4096-byte buffer filled; it has just been flushed, so the next
            // round resumes where iconv stopped.
            if (errno == E2BIG)
                continue;
            // EILSEQ or a truncated sequence at the end (EINVAL): replace and move on.
            out.append(fallback);
            // The step is capped at what is left, so a truncated tail never moves src past the
            // end.
            std::size_t step = badStep < srcLeft ? badStep : srcLeft;
            src += step;
            srcLeft -= step;
            iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        }
        char* dst = buffer;
        std::size_t dstLeft = sizeof buffer;
        iconv(cd_, nullptr, nullptr, &dst, &dstLeft);
        out.append(buffer, dst - buffer);
        return out;
    }

private:
    iconv_t cd_;
};

bool IsAscii(std::string_view s) {
    for (unsigned char c : s)
        if (c >= 0x80)
            return false;
    return true;
}

// Decodes one UTF-8 sequence at s[i]; returns its length, or 0 when it is not strictly valid.
std::size_t DecodeUtf8(std::string_view s, std::size_t i, char32_t& cp) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char c = byte(i);
    std::size_t len;
    char32_t min;
    // Lead bytes C0 and C1 only begin overlong two-byte forms, and F5 to FF lead past U+10FFFF, so
    // no branch accepts them.
    if (c < 0x80) {
        cp = c;
        return 1;
    } else if (c >= 0xC2 && c <= 0xDF) {
        len = 2, cp = c & 0x1F, min = 0x80;
    } else if (c >= 0xE0 && c <= 0xEF) {
        len = 3, cp = c & 0x0F, min = 0x800;
    } else if (c >= 0xF0 && c <= 0xF4) {
        len = 4, cp = c & 0x07, min = 0x10000;
    } else {
        return 0;
    }
    if (i + len > s.size())
        return 0;
    for (std::size_t k = 1; k < len; ++k) {
        unsigned char cc = byte(i + k);
        if ((cc & 0xC0) != 0x80)
            return 0;
        // Each continuation byte adds six bits: C3 A9 starts at 0x03, then (0x03 << 6) | 0x29 =
        // 0xE9.
        cp = (cp << 6) | (cc & 0x3F);
    }
    // min rejects overlong forms such as E0 80 80, which decodes to 0, below 0x800.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return len;
}

}  // namespace

std::string Utf8ToLocal(std::string_view utf8) {
    if (IsAscii(utf8))
        return std::string(utf8);
    // Built on first use in each thread and kept for that thread's life, so threads never share a
    // descriptor.
    thread_local Converter converter("GB18030", "UTF-8");
    return converter.Run(utf8, "?", 1);
}

std::string LocalToUtf8(std::string_view local) {
    if (IsAscii(local))
        return std::string(local);
    thread_local Converter converter("UTF-8", "GB18030");
    return converter.Run(local, "\xEF\xBF\xBD", 1);
}

std::size_t DecodeUtf8At(std::string_view s, std::size_t i, char32_t& codePoint) {
    return DecodeUtf8(s, i, codePoint);
}

bool IsValidUtf8(std::string_view bytes) {
    char32_t cp;
    for (std::size_t i = 0; i < bytes.size();) {
        std::size_t len = DecodeUtf8(bytes, i, cp);
        if (len == 0)
            return false;
        i += len;
    }
    return true;
}

std::string DecodeImportedText(std::string_view bytes) {
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF")
        bytes.remove_prefix(3);
    if (IsValidUtf8(bytes))
        return std::string(bytes);
    return LocalToUtf8(bytes);
}

void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        // U+4E2D, for example, becomes E4 B8 AD: 0xE0 | 0x4, then 0x80 | 0x38, then 0x80 | 0x2D.
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

std::size_t LocalByteLength(std::string_view utf8) {
    std::size_t total = 0;
    char32_t cp;
    for (std::size_t i = 0; i < utf8.size();) {
        std::size_t len = DecodeUtf8(utf8, i, cp);
        // Each byte that does not decode counts 1, matching Utf8ToLocal, which writes one '?' per
        // bad byte because it steps one byte at a time.
        if (len == 0) {
            ++total;  // written as '?'
            ++i;
            continue;
        }
        if (cp < 0x80) {
            total += 1;
        } else if ((cp >= 0x4E00 && cp <= 0x9FA5) || (cp >= 0x3000 && cp <= 0x3003) ||
                   (cp >= 0xFF01 && cp <= 0xFF5E)) {
            total += 2;  // common ideographs, 、。 and full-width forms are all GBK
        } else {
            // Characters outside the listed ranges are sized by converting that single sequence,
            // so "a中é" counts 1, then 2, then whatever length the converter gives for é.
            total += Utf8ToLocal(utf8.substr(i, len)).size();
        }
        i += len;
    }
    return total;
}

}  // namespace kelvari::text
