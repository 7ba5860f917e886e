/*
 * Turns raw name text into the NFKC form kept for accounts. It refuses new names holding
 * ill-formed UTF-8 or hidden characters, and derives a look-alike key from the case-folded NFKC
 * form through an ICU spoof checker's TR39 skeleton. Any step ICU cannot complete falls back to
 * the text it was given instead of failing, so callers get a string in every case.
 */
#include "service/user_names.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/uspoof.h>
#include <unicode/utf8.h>

#include <cstdint>

namespace kelvari::service {
namespace {

bool IsUtf8(std::string_view text) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    // Text longer than an int32 can count is refused here, since U8_NEXT works on int32 offsets.
    if (static_cast<std::size_t>(length) != text.size())
        return false;
    for (std::int32_t i = 0; i < length;) {
        UChar32 c = 0;
        U8_NEXT(bytes, i, length, c);
        // U8_NEXT yields a negative code point for an ill-formed or truncated sequence.
        if (c < 0)
            return false;
    }
    return true;
}

bool IsHidden(UChar32 c) {
    switch (u_charType(c)) {
        case U_CONTROL_CHAR:
        case U_FORMAT_CHAR:
        case U_LINE_SEPARATOR:
        case U_PARAGRAPH_SEPARATOR:
        case U_PRIVATE_USE_CHAR:
        case U_SURROGATE:
        case U_UNASSIGNED:
            return true;
        default:
            return u_hasBinaryProperty(c, UCHAR_DEFAULT_IGNORABLE_CODE_POINT);
    }
}

bool HasHidden(std::string_view text) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    for (std::int32_t i = 0; i < length;) {
        UChar32 c = 0;
        U8_NEXT(bytes, i, length, c);
        // A malformed sequence also counts as hidden, so this check holds even without IsUtf8
        // before it.
        if (c < 0 || IsHidden(c))
            return true;
    }
    return false;
}

// One checker for the process; ICU allows its skeleton function from many threads at once.
const USpoofChecker* Checker() {
    // Built once, thread-safely, on first use. It is null when ICU cannot open a checker, which
    // makes Skeleton fail and its callers fall back.
    static USpoofChecker* const checker = [] {
        UErrorCode status = U_ZERO_ERROR;
        USpoofChecker* made = uspoof_open(&status);
        return U_SUCCESS(status) ? made : nullptr;
    }();
    return checker;
}

bool Skeleton(const icu::UnicodeString& text, icu::UnicodeString& out) {
    const USpoofChecker* checker = Checker();
    if (!checker)
        return false;
    UErrorCode status = U_ZERO_ERROR;
    uspoof_getSkeletonUnicodeString(checker, 0, text, out, &status);
    return U_SUCCESS(status);
}

}  // namespace

std::string NormalizedUserName(std::string_view text) {
    if (!IsUtf8(text))
        return std::string(text);
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfkc = icu::Normalizer2::getNFKCInstance(status);
    if (U_FAILURE(status))
        return std::string(text);
    icu::UnicodeString normal =
        nfkc->normalize(icu::UnicodeString::fromUTF8(
                            icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size()))),
                        status);
    if (U_FAILURE(status))
        return std::string(text);
    std::string out;
    normal.toUTF8String(out);
    return out;
}

NewUserName ReadNewUserName(std::string_view text) {
    if (!IsUtf8(text))
        return {{}, "用户名包含无效字符"};
    if (HasHidden(text))
        return {{}, "用户名不能包含控制字符或不可见字符"};
    return {NormalizedUserName(text), {}};
}

std::string UserNameSkeleton(std::string_view name) {
    const std::string normal = NormalizedUserName(name);
    // Non-UTF-8 input comes back unchanged from NormalizedUserName and is caught here.
    if (!IsUtf8(normal))
        return normal;
    icu::UnicodeString folded = icu::UnicodeString::fromUTF8(
        icu::StringPiece(normal.data(), static_cast<std::int32_t>(normal.size())));
    icu::UnicodeString key;
    // Case folding comes before the skeleton so that names differing only in case share a key.
    // Without a checker, the NFKC form serves as the key.
    if (!Skeleton(folded.foldCase(), key))
        return normal;
    std::string out;
    key.toUTF8String(out);
    return out;
}

}  // namespace kelvari::service
