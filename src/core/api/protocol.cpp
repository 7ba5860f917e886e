#include "core/api/protocol.h"

#include <algorithm>

#include "core/api/cipher.h"
#include "core/text/encoding.h"

namespace kelvari::api {
namespace {

bool IsDigit(unsigned char c) {
    return c >= '0' && c <= '9';
}

bool IsAscii(std::string_view s) {
    return std::all_of(s.begin(), s.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// ASCII is the same in both encodings; only other text goes through the converter.
std::string LocalBytes(std::string_view utf8) {
    return IsAscii(utf8) ? std::string(utf8) : text::Utf8ToLocal(utf8);
}

bool IsUnreserved(unsigned char c) {
    return IsDigit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-' || c == '.' ||
           c == '_';
}

// One token of a key: a byte, or the significant digits of a run (leading zeros dropped).
struct Token {
    bool isRun = false;
    unsigned char byte = 0;
    std::string_view digits;
};

Token NextToken(std::string_view key, std::size_t& pos) {
    Token token;
    auto c = static_cast<unsigned char>(key[pos]);
    if (!IsDigit(c)) {
        token.byte = c;
        ++pos;
        return token;
    }
    std::size_t start = pos;
    while (pos < key.size() && IsDigit(static_cast<unsigned char>(key[pos])))
        ++pos;
    std::string_view run = key.substr(start, pos - start);
    std::size_t nonZero = run.find_first_not_of('0');
    token.isRun = true;
    token.digits = nonZero == std::string_view::npos ? std::string_view() : run.substr(nonZero);
    if (pos < key.size())
        ++pos;  // the byte that ended the run goes with it
    return token;
}

// Compares two numbers given by their significant digits.
int CompareDigits(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return a.size() < b.size() ? -1 : 1;
    int c = a.compare(b);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

int CompareTokens(const Token& a, const Token& b) {
    if (a.isRun && b.isRun)
        return CompareDigits(a.digits, b.digits);
    if (!a.isRun && !b.isRun)
        return a.byte == b.byte ? 0 : (a.byte < b.byte ? -1 : 1);
    // A run against a byte: the number against the byte value.
    const Token& run = a.isRun ? a : b;
    unsigned value = 256;  // anything over three digits exceeds every byte
    if (run.digits.size() <= 3) {
        value = 0;
        for (char d : run.digits)
            value = value * 10 + static_cast<unsigned>(d - '0');
    }
    unsigned byte = a.isRun ? b.byte : a.byte;
    int c = value == byte ? 0 : (value < byte ? -1 : 1);
    return a.isRun ? c : -c;
}

}  // namespace

namespace {

std::string PercentEncode(std::string_view text, bool spaceAsPlus) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size() * 3);
    for (unsigned char c : text) {
        if (IsUnreserved(c)) {
            out.push_back(static_cast<char>(c));
        } else if (c == ' ' && spaceAsPlus) {
            out.push_back('+');
        } else {
            out.push_back('%');
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 0x0F]);
        }
    }
    return out;
}

}  // namespace

std::string FormEncode(std::string_view text, FormBytes form) {
    if (text.empty())
        return {};
    if (form == FormBytes::Local)
        return PercentEncode(LocalBytes(text), true);
    return PercentEncode(text, true);
}

std::string QueryEncode(std::string_view text) {
    return PercentEncode(text, false);
}

int CompareKeys(std::string_view a, std::string_view b) {
    // Keys of one request share long prefixes ("parcel[12][receivers][0][..."). Tokens whose
    // bytes lie wholly in the common prefix are equal in both keys and are skipped at once.
    std::size_t common = static_cast<std::size_t>(
        std::mismatch(a.begin(),
                      a.begin() + static_cast<std::ptrdiff_t>(std::min(a.size(), b.size())),
                      b.begin())
            .first -
        a.begin());
    std::size_t start = 0;
    while (start < common) {
        if (!IsDigit(static_cast<unsigned char>(a[start]))) {
            ++start;
            continue;
        }
        std::size_t end = start;
        while (end < common && IsDigit(static_cast<unsigned char>(a[end])))
            ++end;
        if (end >= common)
            break;        // the run may go on differently in the two keys
        start = end + 1;  // the run and the byte it swallows
    }
    std::size_t i = start;
    std::size_t j = start;
    while (i < a.size() && j < b.size()) {
        int c = CompareTokens(NextToken(a, i), NextToken(b, j));
        if (c != 0)
            return c;
    }
    if (a.size() == b.size())
        return 0;
    return a.size() < b.size() ? -1 : 1;
}

// A bottom-up merge sort of items[first, first + n): stable, never quadratic, and it stays in
// its range even for the odd keys on which the natural comparison is not a strict weak order.
template <typename T, typename KeyOf>
void MergeSortByKey(std::vector<T>& items, std::size_t first, std::size_t n, KeyOf keyOf) {
    auto begin = items.begin() + static_cast<std::ptrdiff_t>(first);
    std::vector<T> buffer(n);
    auto less = [&](const T& x, const T& y) { return CompareKeys(keyOf(x), keyOf(y)) < 0; };
    for (std::size_t width = 1; width < n; width *= 2) {
        for (std::size_t lo = 0; lo < n; lo += 2 * width) {
            std::size_t mid = std::min(lo + width, n);
            std::size_t hi = std::min(lo + 2 * width, n);
            std::size_t l = lo;
            std::size_t r = mid;
            std::size_t out = lo;
            while (l < mid && r < hi)
                buffer[out++] = std::move(less(begin[r], begin[l]) ? begin[r++] : begin[l++]);
            while (l < mid)
                buffer[out++] = std::move(begin[l++]);
            while (r < hi)
                buffer[out++] = std::move(begin[r++]);
        }
        std::move(buffer.begin(), buffer.end(), begin);
    }
}

void SortKeys(std::vector<std::string>& keys, std::size_t first, std::size_t last) {
    if (keys.empty() || first >= last || last >= keys.size())
        return;
    MergeSortByKey(keys, first, last - first + 1,
                   [](const std::string& k) -> std::string_view { return k; });
}

std::string EncodeSortedParams(const Params& params) {
    // Keys are ordered and encoded as the local bytes they are on the wire.
    struct Field {
        std::string key;
        const std::string* value = nullptr;
    };
    std::vector<Field> fields;
    fields.reserve(params.size());
    for (const auto& [key, value] : params)
        fields.push_back(Field{LocalBytes(key), &value});
    MergeSortByKey(fields, 0, fields.size(),
                   [](const Field& f) -> std::string_view { return f.key; });
    std::string text;
    for (const Field& field : fields) {
        if (!text.empty())
            text.push_back('&');
        text += FormEncode(field.key, FormBytes::Utf8);  // already local bytes: written as they are
        text.push_back('=');
        text += FormEncode(*field.value, FormBytes::Utf8);
    }
    return text;
}

std::string SignParams(std::string_view paramText) {
    return Md5Hex(paramText);
}

std::string BuildParams(Params& params, std::string& signature, std::time_t now) {
    params["timestamp"] = std::to_string(static_cast<long long>(now));
    std::string text = EncodeSortedParams(params);
    signature = SignParams(text);
    return text;
}

std::string MixKey(std::string_view key, const text::DateTime& at) {
    std::size_t half = key.size() / 2;
    std::string out;
    out.reserve(key.size() + 10);
    out.append(key.substr(0, half));
    out += text::FormatDateTime(at, "yyyyMMddHH");
    out.append(key.substr(half));
    return out;
}

std::string NewSessionKey(std::string& token, bool mix, const text::DateTime& at) {
    token = Base64Encode(RandomBytes(32));
    return mix ? MixKey(token, at) : token;
}

}  // namespace kelvari::api
