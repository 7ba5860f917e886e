#include "core/address/receiver_line.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/address/address_recognition.h"
#include "core/text/encoding.h"
#include "core/text/trim.h"
#include "core/text/width.h"

namespace kelvari::parcel {
namespace {

// The line is read once, left to right, by hand: a pattern library would cost more than the
// address split the order table runs on every row.

using std::string_view;
constexpr std::size_t kNone = string_view::npos;

// A lone text longer than this many local-text bytes (ten Chinese characters) is taken for an
// address, a shorter one for a name.
constexpr std::size_t kLoneAddressBytes = 20;

// ---- Characters of the half-width line ----

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}
bool DigitAt(string_view s, std::size_t i) {
    return i < s.size() && IsDigit(s[i]);
}
bool DigitBefore(string_view s, std::size_t i) {
    return i > 0 && IsDigit(s[i - 1]);
}
std::size_t DigitRun(string_view s, std::size_t i) {
    std::size_t n = 0;
    while (DigitAt(s, i + n))
        ++n;
    return n;
}
std::size_t SkipBlanks(string_view s, std::size_t i) {
    while (i < s.size() && s[i] == ' ')
        ++i;
    return i;
}
bool StartsWithAt(string_view s, std::size_t i, string_view what) {
    return s.substr(i).starts_with(what);
}

// Bytes of the UTF-8 character whose first byte is `c` (1 for a stray byte).
std::size_t CharLength(unsigned char c) {
    return c < 0xC0 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
}

constexpr string_view kEnumerationComma = "、";
constexpr string_view kExtensionWord = "转";  // 0571-88886666转123

// Bytes of the field separator at s[i], 0 when there is none. Separators count as blanks; only
// the name split asks whether a gap held one.
std::size_t SeparatorAt(string_view s, std::size_t i) {
    const char c = s[i];
    if (c == ',' || c == ';' || c == '|')
        return 1;
    return StartsWithAt(s, i, kEnumerationComma) ? kEnumerationComma.size() : 0;
}

struct Bracket {
    int pair = -1;  // -1: no bracket
    bool opens = false;
    std::size_t length = 0;
};

// Full-width round brackets are half-width by now.
Bracket BracketAt(string_view s, std::size_t i) {
    switch (s[i]) {
        case '(':
            return {0, true, 1};
        case ')':
            return {0, false, 1};
        case '[':
            return {1, true, 1};
        case ']':
            return {1, false, 1};
        default:
            break;
    }
    static constexpr std::array<string_view, 4> kWide = {"【", "】", "〔", "〕"};
    if (static_cast<unsigned char>(s[i]) == 0xE3) {
        for (std::size_t k = 0; k < kWide.size(); ++k) {
            if (StartsWithAt(s, i, kWide[k]))
                return {static_cast<int>(2 + k / 2), k % 2 == 0, kWide[k].size()};
        }
    }
    return {};
}

// Full-width forms become ASCII, and every blank a plain space; the byte offsets stay those of
// this copy, which all spans below point into.
std::string NormalisedLine(string_view line) {
    std::string s = text::ToHalfWidth(line);
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        if (c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f') {
            s[i] = ' ';
        } else if (c == '\xC2' && i + 1 < s.size() && s[i + 1] == '\xA0') {
            s[i] = ' ';  // a no-break space from a web page: two blanks, one once collapsed
            s[i + 1] = ' ';
        }
    }
    return s;
}

// ---- Phone numbers ----

struct Number {
    std::size_t begin = 0, end = 0;  // bytes of the line
    bool mobile = false;
    bool phone = false;  // false: a long run of digits that is no phone, dropped beside a mobile
    std::string value;   // the phone as written into the order
};

bool IsNumberJoint(char c) {
    return c == '-' || c == ' ' || c == '.';
}

// Digits glued on through a dash or dot: "0571-88886666-" before "9" is no number end.
bool GluedOnAfter(string_view s, std::size_t end) {
    return DigitAt(s, end) ||
           (end < s.size() && (s[end] == '-' || s[end] == '.') && DigitAt(s, end + 1));
}

// The 11 digits of a mobile number from `i`, written whole or grouped 3-4-4, 3-8 or 7-4 with one
// blank, dash or dot between the groups. Sets `end` after the last digit.
bool ReadMobileDigits(string_view s, std::size_t i, std::string& digits, std::size_t& end) {
    std::array<std::size_t, 3> groups{};
    std::size_t count = 0, total = 0, at = i;
    for (;;) {
        const std::size_t run = DigitRun(s, at);
        if (run == 0 || count == groups.size())
            return false;
        groups[count++] = run;
        total += run;
        at += run;
        if (total >= 11)
            break;
        if (at + 1 >= s.size() || !IsNumberJoint(s[at]) || !IsDigit(s[at + 1]))
            return false;
        ++at;
    }
    const bool grouped = (count == 1 && groups[0] == 11) ||
                         (count == 2 && groups[0] == 3 && groups[1] == 8) ||
                         (count == 2 && groups[0] == 7 && groups[1] == 4) ||
                         (count == 3 && groups[0] == 3 && groups[1] == 4 && groups[2] == 4);
    if (total != 11 || !grouped || s[i] != '1' || s[i + 1] < '3' || GluedOnAfter(s, at))
        return false;
    digits.clear();
    for (std::size_t k = i; k < at; ++k) {
        if (IsDigit(s[k]))
            digits += s[k];
    }
    end = at;
    return true;
}

// After China's country code at `i` ("+86", "0086", "(+86)", "86-", each with a blank or dash
// after it or none), where the number starts; kNone when there is no country code. A bare "86"
// needs the dash, or the 11 digits right after it ("8613698765432").
std::size_t AfterCountryCode(string_view s, std::size_t i, bool& bare) {
    std::size_t j = i;
    const bool bracketed = s[j] == '(';
    if (bracketed)
        ++j;
    bare = false;
    if (j < s.size() && s[j] == '+') {
        ++j;
    } else if (StartsWithAt(s, j, "0086")) {
        j += 2;
    } else {
        bare = !bracketed;
    }
    if (!StartsWithAt(s, j, "86"))
        return kNone;
    j += 2;
    if (bracketed) {
        if (j >= s.size() || s[j] != ')')
            return kNone;
        ++j;
    }
    if (j < s.size() && (s[j] == '-' || (s[j] == ' ' && !bare))) {
        bare = false;
        ++j;
    }
    return j;
}

bool ReadMobile(string_view s, std::size_t i, Number& n) {
    bool bare = false;
    const std::size_t body = AfterCountryCode(s, i, bare);
    std::size_t end = 0;
    if (body != kNone && DigitAt(s, body) && ReadMobileDigits(s, body, n.value, end) &&
        (!bare || end - body == 11)) {
        n.end = end;
        return true;
    }
    if (DigitAt(s, i) && ReadMobileDigits(s, i, n.value, end)) {
        n.end = end;
        return true;
    }
    // Another country's code keeps the form the number had before: "+1-13800138000".
    std::size_t j = i + (s[i] == '+' ? 1 : 0);
    const std::size_t code = DigitRun(s, j);
    if (code >= 1 && code <= 3 && j + code < s.size() && s[j + code] == '-' &&
        ReadMobileDigits(s, j + code + 1, n.value, end)) {
        n.value.insert(0, s.substr(i, j + code + 1 - i));
        n.end = end;
        return true;
    }
    return false;
}

// A landline with its area code apart: "(0571)88886666", "(0571) 88886666", "0571-88886666",
// "0571 88886666", with an extension after "-" or 转; written area-number[-extension].
bool ReadAreaLandline(string_view s, std::size_t i, Number& n) {
    std::size_t j = i;
    const bool bracketed = s[j] == '(';
    if (bracketed)
        ++j;
    const std::size_t area = DigitRun(s, j);
    if (area < 3 || area > 4 || s[j] != '0')
        return false;
    std::size_t k = j + area;
    if (bracketed) {
        if (k >= s.size() || s[k] != ')')
            return false;
        ++k;
        if (k < s.size() && (s[k] == ' ' || s[k] == '-'))
            ++k;
    } else {
        if (k >= s.size() || (s[k] != '-' && s[k] != ' '))
            return false;
        ++k;
    }
    const std::size_t local = DigitRun(s, k);
    if (local < 7 || local > 8)
        return false;
    std::string value(s.substr(j, area));
    value += '-';
    value += s.substr(k, local);
    std::size_t end = k + local;
    std::size_t extension = kNone;
    if (end + 1 < s.size() && s[end] == '-' && IsDigit(s[end + 1])) {
        extension = end + 1;
    } else if (StartsWithAt(s, end, kExtensionWord) && DigitAt(s, end + kExtensionWord.size())) {
        extension = end + kExtensionWord.size();
    }
    if (extension != kNone) {
        const std::size_t digits = DigitRun(s, extension);
        if (digits > 6)
            return false;
        value += '-';
        value += s.substr(extension, digits);
        end = extension + digits;
    }
    if (GluedOnAfter(s, end))
        return false;
    n.value = std::move(value);
    n.end = end;
    return true;
}

// Digits joined by dashes, with an optional "+" in front, taken as they are when the old
// whole-text rule calls them a landline ("62345678", "0755-83451234-123"). `digits` counts them.
bool ReadPlainLandline(string_view s, std::size_t i, Number& n, std::size_t& digits) {
    std::size_t j = i + (s[i] == '+' ? 1 : 0);
    digits = 0;
    std::size_t groups = 0;
    for (;;) {
        const std::size_t run = DigitRun(s, j);
        if (run == 0)
            return false;
        digits += run;
        ++groups;
        j += run;
        if (j + 1 < s.size() && s[j] == '-' && IsDigit(s[j + 1])) {
            ++j;
            continue;
        }
        break;
    }
    n.end = j;
    // No local number starts with 1: a run of digits that does (1381234567, 138123456789) is a
    // mobile number typed with a digit too few or too many, and no phone at all.
    if (s[i] == '1' && groups == 1)
        return false;
    // The whole-text pattern needs eight digits at least; most runs are shorter.
    if (digits < 8 || !IsLandline(s.substr(i, j - i)))
        return false;
    n.value = std::string(s.substr(i, j - i));
    return true;
}

// Every phone-like number of the line, left to right, none overlapping.
std::vector<Number> FindNumbers(string_view s) {
    std::vector<Number> numbers;
    for (std::size_t i = 0; i < s.size();) {
        const char c = s[i];
        const bool digitStart = IsDigit(c) && !DigitBefore(s, i);
        if (!digitStart && c != '+' && c != '(') {
            ++i;
            continue;
        }
        Number n;
        n.begin = i;
        std::size_t digits = 0;
        if (ReadMobile(s, i, n)) {
            n.mobile = n.phone = true;
        } else if (ReadAreaLandline(s, i, n)) {
            n.phone = true;
        } else if (ReadPlainLandline(s, i, n, digits)) {
            n.phone = true;
        } else if (digits < 8) {
            i += digitStart ? DigitRun(s, i) : 1;
            continue;
        }
        i = n.end;
        numbers.push_back(std::move(n));
    }
    return numbers;
}

// Texts of digits, for the reason of a line without a phone: digit groups joined by a dash or
// dot, or by a blank where a group of four digits or fewer stands beside it ("021 1234 567").
// A lone group of six digits reads as a postcode and is left out.
std::vector<string_view> NumberTexts(string_view s) {
    std::vector<string_view> texts;
    for (std::size_t i = 0; i < s.size();) {
        if (!IsDigit(s[i])) {
            ++i;
            continue;
        }
        const std::size_t begin = i;
        std::size_t digits = 0, groups = 0, run = DigitRun(s, i);
        for (;;) {
            digits += run;
            ++groups;
            i += run;
            if (i + 1 >= s.size() || !IsNumberJoint(s[i]) || !IsDigit(s[i + 1]))
                break;
            const std::size_t next = DigitRun(s, i + 1);
            if (s[i] == ' ' && run > 4 && next > 4)
                break;
            ++i;
            run = next;
        }
        if (digits >= 5 && !(groups == 1 && digits == 6))
            texts.push_back(s.substr(begin, i - begin));
    }
    return texts;
}

std::string NoPhoneReason(string_view s) {
    const std::vector<string_view> texts = NumberTexts(s);
    if (texts.empty())
        return {};
    std::string reason = "号码";
    for (std::size_t k = 0; k < texts.size() && k < 3; ++k) {
        reason += "“";
        reason += texts[k];
        reason += "”";
    }
    reason += texts.size() == 1 ? "不是手机号或固话" : "都不是手机号或固话";
    return reason;
}

// ---- Field labels ----

enum class FieldKind : std::uint8_t { kText, kName, kPhone, kAddress, kZip };

struct Label {
    string_view text;
    FieldKind kind;
};

// Where one label begins another, the longer comes first.
constexpr std::array<Label, 21> kLabels = {{
    {"收货人姓名", FieldKind::kName},  {"收件人姓名", FieldKind::kName},
    {"收货人", FieldKind::kName},      {"收件人", FieldKind::kName},
    {"姓名", FieldKind::kName},        {"联系人", FieldKind::kName},
    {"手机号码", FieldKind::kPhone},   {"手机号", FieldKind::kPhone},
    {"手机", FieldKind::kPhone},       {"联系电话", FieldKind::kPhone},
    {"电话号码", FieldKind::kPhone},   {"电话", FieldKind::kPhone},
    {"联系方式", FieldKind::kPhone},   {"收货地址", FieldKind::kAddress},
    {"收件地址", FieldKind::kAddress}, {"详细地址", FieldKind::kAddress},
    {"联系地址", FieldKind::kAddress}, {"所在地区", FieldKind::kAddress},
    {"地址", FieldKind::kAddress},     {"邮政编码", FieldKind::kZip},
    {"邮编", FieldKind::kZip},
}};

// Every label starts with a three-byte character whose first byte is one of these.
bool MayStartLabel(unsigned char c) {
    return c >= 0xE5 && c <= 0xE9;
}

const Label* LabelAt(string_view s, std::size_t i) {
    for (const Label& label : kLabels) {
        if (s[i] == label.text[0] && StartsWithAt(s, i, label.text))
            return &label;
    }
    return nullptr;
}

// Where the value of `label` at `i` begins; kNone when the text there is no label after all.
// After a colon (or the closing bracket of 【收货人】) anything is a value. Without one the label
// must begin a word (`wordStart`), and a phone or postcode label needs digits after it, so that
// an address reading "华强北 手机市场" keeps its words.
std::size_t LabelValue(string_view s, std::size_t i, const Label& label, bool wordStart) {
    std::size_t j = SkipBlanks(s, i + label.text.size());
    bool marked = false;
    if (j < s.size()) {
        if (const Bracket b = BracketAt(s, j); b.pair >= 0 && !b.opens) {
            j = SkipBlanks(s, j + b.length);
            marked = true;
        }
    }
    if (j < s.size() && s[j] == ':') {
        j = SkipBlanks(s, j + 1);
        marked = true;
    }
    if (marked)
        return j;
    if (!wordStart)
        return kNone;
    if (label.kind == FieldKind::kPhone || label.kind == FieldKind::kZip) {
        if (j >= s.size() || !(IsDigit(s[j]) || s[j] == '+' || s[j] == '('))
            return kNone;
    }
    return j;
}

// ---- Fields ----

// Pieces of the line cut out before the fields are read: the phone and postcode end a field; a
// dropped number is a blank.
struct Cut {
    std::size_t begin = 0, end = 0;
    bool endsField = false;
};

// A word: bytes of the line between blanks, separators, cuts and labels.
struct Word {
    std::size_t begin = 0, end = 0;
    bool separatorBefore = false;  // the gap before it held a comma or another separator
};

struct Field {
    FieldKind kind = FieldKind::kText;
    std::size_t firstWord = 0, endWord = 0;
    bool Empty() const { return firstWord == endWord; }
};

struct LineFields {
    std::vector<Word> words;
    std::vector<Field> fields;
};

bool WordStartAt(string_view s, std::size_t i, std::span<const Cut> cuts) {
    if (i == 0)
        return true;
    const char before = s[i - 1];
    if (before == ' ' || before == ',' || before == ';' || before == '|' || before == ':' ||
        before == '(' || before == ')' || before == '[' || before == ']')
        return true;
    for (const string_view wide : {kEnumerationComma, string_view("【"), string_view("】"),
                                   string_view("〔"), string_view("〕")}) {
        if (i >= wide.size() && s.substr(i - wide.size(), wide.size()) == wide)
            return true;
    }
    for (const Cut& cut : cuts) {
        if (cut.end == i)
            return true;
    }
    return false;
}

// The postcode: the value of a 邮编 label, else the first run of exactly six digits outside the
// cuts. Adds its cut; "000000" when there is none.
// Whether the character before `begin` and the one at `end` both go on writing words (a
// letter or a Chinese character): six digits between them are a house number (深南大道100001号),
// never a postcode.
bool InsideWords(string_view s, std::size_t begin, std::size_t end) {
    const auto wordChar = [&](std::size_t at) {
        if (at >= s.size())
            return false;
        const unsigned char c = static_cast<unsigned char>(s[at]);
        if (c < 0x80)
            return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        char32_t cp = 0;
        if (text::DecodeUtf8At(s, at, cp) == 0)
            return false;
        return (cp >= 0x3400 && cp <= 0x9FFF) || (cp >= 0xF900 && cp <= 0xFAFF) ||
               (cp >= 0x20000 && cp <= 0x3FFFF);
    };
    if (begin == 0)
        return false;
    std::size_t before = begin - 1;
    while (before > 0 && (static_cast<unsigned char>(s[before]) & 0xC0) == 0x80)
        --before;
    return wordChar(before) && wordChar(end);
}

std::string TakeZip(string_view s, std::vector<Cut>& cuts) {
    auto outsideCuts = [&](std::size_t i) {
        for (const Cut& cut : cuts) {
            if (i >= cut.begin && i < cut.end)
                return false;
        }
        return true;
    };
    std::size_t zip = kNone;
    for (const string_view word : {string_view("邮编"), string_view("邮政编码")}) {
        for (std::size_t at = s.find(word); at != kNone && zip == kNone;
             at = s.find(word, at + 1)) {
            const std::size_t value = LabelValue(s, at, *LabelAt(s, at), WordStartAt(s, at, cuts));
            if (value != kNone && DigitRun(s, value) == 6 && outsideCuts(value))
                zip = value;
        }
    }
    for (std::size_t i = 0; i < s.size() && zip == kNone;) {
        const std::size_t run = DigitRun(s, i);
        if (run == 6 && outsideCuts(i) && !InsideWords(s, i, i + 6))
            zip = i;
        i += run == 0 ? 1 : run;
    }
    if (zip == kNone)
        return "000000";
    const Cut cut{zip, zip + 6, true};
    auto place = cuts.begin();
    while (place != cuts.end() && place->begin < zip)
        ++place;
    cuts.insert(place, cut);
    return std::string(s.substr(zip, 6));
}

// Takes brackets, colons and dashes off the edges of a field, and brackets wrapped around it
// whole ("(张三)"); brackets inside that are balanced stay ("联合广场(B座)").
class EdgeCleaner {
public:
    EdgeCleaner(string_view s, std::vector<Word>& words, Field& f) : s_(s), words_(words), f_(f) {}

    void Clean() {
        for (bool changed = true; changed && !f_.Empty();)
            changed = DropEmptyWords() || TrimFront() || TrimBack() || Unwrap();
    }

private:
    Word& First() { return words_[f_.firstWord]; }
    Word& Last() { return words_[f_.endWord - 1]; }

    bool DropEmptyWords() {
        if (First().begin == First().end) {
            ++f_.firstWord;
            return true;
        }
        if (Last().begin == Last().end) {
            --f_.endWord;
            return true;
        }
        return false;
    }

    bool TrimFront() {
        Word& w = First();
        const char c = s_[w.begin];
        if (c == ':' || c == '-') {
            ++w.begin;
            return true;
        }
        const Bracket b = BracketAt(s_, w.begin);
        if (b.pair >= 0 && (!b.opens || MatchAfter(w.begin, b) == kNone)) {
            w.begin += b.length;
            return true;
        }
        return false;
    }

    bool TrimBack() {
        Word& w = Last();
        const char c = s_[w.end - 1];
        if (c == ':' || c == '-') {
            --w.end;
            return true;
        }
        const std::size_t at = BracketStartingBefore(w.end);
        if (at == kNone)
            return false;
        const Bracket b = BracketAt(s_, at);
        if (b.opens || !HasOpenerBefore(at, b)) {
            w.end = at;
            return true;
        }
        return false;
    }

    bool Unwrap() {
        Word& first = First();
        const Bracket b = BracketAt(s_, first.begin);
        if (b.pair < 0 || !b.opens)
            return false;
        const std::size_t close = MatchAfter(first.begin, b);
        if (close == kNone || close + BracketAt(s_, close).length != Last().end)
            return false;
        first.begin += b.length;
        Last().end = close;
        return true;
    }

    // The bracket of the last word that ends right at its end, kNone when none does.
    std::size_t BracketStartingBefore(std::size_t end) const {
        for (std::size_t length : {std::size_t{1}, std::size_t{3}}) {
            if (end >= words_[f_.endWord - 1].begin + length &&
                BracketAt(s_, end - length).length == length)
                return end - length;
        }
        return kNone;
    }

    // The closing bracket that matches the opening one at `open`, within the field.
    std::size_t MatchAfter(std::size_t open, const Bracket& b) const {
        int depth = 0;
        for (std::size_t w = f_.firstWord; w < f_.endWord; ++w) {
            for (std::size_t i = std::max(words_[w].begin, open); i < words_[w].end; ++i) {
                const Bracket here = BracketAt(s_, i);
                if (here.pair != b.pair)
                    continue;
                depth += here.opens ? 1 : -1;
                if (depth == 0)
                    return i;
            }
        }
        return kNone;
    }

    bool HasOpenerBefore(std::size_t close, const Bracket& b) const {
        int depth = 0;
        for (std::size_t w = f_.firstWord; w < f_.endWord; ++w) {
            for (std::size_t i = words_[w].begin; i < words_[w].end && i <= close; ++i) {
                const Bracket here = BracketAt(s_, i);
                if (here.pair == b.pair)
                    depth += here.opens ? 1 : -1;
            }
        }
        return depth >= 0;
    }

    string_view s_;
    std::vector<Word>& words_;
    Field& f_;
};

// Reads the line into fields: a phone or postcode cut ends one, a label begins one of its kind.
LineFields ReadFields(string_view s, std::span<const Cut> cuts) {
    LineFields out;
    out.words.reserve(16);
    const bool hasColon = s.find(':') != kNone || s.find("】") != kNone;
    Field current;
    std::size_t wordBegin = kNone;
    bool separator = false;
    bool wordStart = true;
    std::size_t nextCut = 0;
    std::size_t i = 0;
    auto endWord = [&] {
        if (wordBegin != kNone) {
            out.words.push_back({wordBegin, i, separator});
            separator = false;
            wordBegin = kNone;
        }
    };
    auto endField = [&](FieldKind next) {
        endWord();
        current.endWord = out.words.size();
        if (!current.Empty())
            out.fields.push_back(current);
        current = {next, out.words.size(), out.words.size()};
        separator = false;
    };
    while (i < s.size()) {
        if (nextCut < cuts.size() && i >= cuts[nextCut].begin) {
            if (cuts[nextCut].endsField) {
                endField(FieldKind::kText);
            } else {
                endWord();
            }
            i = std::max(i, cuts[nextCut++].end);
            wordStart = true;
            continue;
        }
        const auto c = static_cast<unsigned char>(s[i]);
        if (c == ' ') {
            endWord();
            wordStart = true;
            ++i;
            continue;
        }
        if (const std::size_t length = SeparatorAt(s, i)) {
            endWord();
            separator = true;
            wordStart = true;
            i += length;
            continue;
        }
        if (MayStartLabel(c) && (wordStart || hasColon)) {
            if (const Label* label = LabelAt(s, i)) {
                const std::size_t value = LabelValue(s, i, *label, wordStart);
                if (value != kNone) {
                    endField(label->kind);
                    i = value;
                    wordStart = true;
                    continue;
                }
            }
        }
        if (wordBegin == kNone)
            wordBegin = i;
        wordStart = c == ':' || BracketAt(s, i).pair >= 0;
        i += std::min(CharLength(c), s.size() - i);
    }
    endField(FieldKind::kText);
    for (Field& f : out.fields)
        EdgeCleaner(s, out.words, f).Clean();
    std::erase_if(out.fields, [](const Field& f) { return f.Empty(); });
    return out;
}

std::string Joined(string_view s, std::span<const Word> words) {
    std::string text;
    for (const Word& w : words) {
        if (!text.empty())
            text += ' ';
        text += s.substr(w.begin, w.end - w.begin);
    }
    return text;
}

// ---- Names ----

// Common Chinese surnames. Left out are the few that as often begin a place or a building
// (东, 南, 中, 新, 华, 万, 国, 海, 云, 平, 公, 门, 楼, 区, 苑 and the like).
constexpr string_view kSurnames =
    "王李张刘陈杨黄赵吴周徐孙马朱胡郭何高林罗郑梁谢宋唐许韩冯邓曹彭曾肖田董袁潘于蒋蔡余杜叶程"
    "苏魏吕丁任沈姚卢姜崔钟谭陆汪范金石廖贾夏韦付傅方白邹孟熊秦邱江尹薛闫阎段雷侯龙史陶黎贺顾"
    "毛郝龚邵钱严覃武戴莫孔向汤常温康施文牛樊葛邢安齐易乔伍庞颜倪庄聂章鲁岳翟殷詹申欧耿关兰焦"
    "俞左柳甘祝包宁尚符舒阮柯纪梅童凌毕单季裴霍涂成苗谷盛曲翁冉骆蓝路游辛靳管柴蒙鲍喻祁蒲房滕"
    "屈饶解牟艾尤阳穆农司卓古吉缪简车项连芦麦褚娄窦戚岑景党宫费卜冷晏席卫米柏宗瞿桂全佟应臧闵"
    "苟邬边卞姬师仇栾隋商刁沙荣巫寇桑郎甄丛仲虞敖巩佘池查麻迟邝官封谈匡鞠惠荆乐冀郁胥班储栗"
    "燕楚鄢劳谌奚粟冼蔺闻厉伊仝郜阚权帅屠朴练廉禹漆巴丰卿狄晋芮扈晁雍辜裘亓邰赫况逯茹慕戎宓"
    "湛嵇揭斯檀阴昝幸衡尧";

constexpr std::array<string_view, 21> kCompoundSurnames = {
    "欧阳", "司马", "上官", "诸葛", "东方", "皇甫", "尉迟", "公孙", "慕容", "长孙", "宇文",
    "司徒", "夏侯", "轩辕", "令狐", "端木", "独孤", "南宫", "西门", "呼延", "万俟"};

// Words that end the name of a place, never a person's.
constexpr string_view kPlaceEndings =
    "门楼栋座室层号苑园村组店厂场院站路街道巷弄城府厦区县市省镇乡庄屯湾港桥馆寓";
constexpr std::array<string_view, 7> kPlaceEndingWords = {"中心", "公司", "超市", "学校",
                                                          "大学", "仓库", "宿舍"};

// A Chinese character of the ranges names are written in.
bool IsHan(char32_t c) {
    return (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0x3400 && c <= 0x4DBF) ||
           (c >= 0xF900 && c <= 0xFAFF) || (c >= 0x20000 && c <= 0x3134F) || c == 0x3007;
}

bool IsAsciiLetter(char32_t c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// A Latin name for the name split: two or more ASCII letters, not all capitals (CBD and SOHO
// name buildings).
bool LooksLikeLatinName(string_view word) {
    bool lower = false;
    for (const char c : word) {
        if (!IsAsciiLetter(static_cast<unsigned char>(c)))
            return false;
        lower = lower || (c >= 'a' && c <= 'z');
    }
    return word.size() >= 2 && lower;
}

// Whether the word split off a lone text can be a person's name: two to four Chinese
// characters after a common surname, not ending like a place and not the name of a division
// (金华, 江苏); or a Latin name.
bool LooksLikePersonName(string_view word) {
    if (LooksLikeLatinName(word))
        return true;
    std::size_t chars = 0;
    for (std::size_t i = 0; i < word.size();) {
        char32_t c = 0;
        const std::size_t length = text::DecodeUtf8At(word, i, c);
        if (length != 3 || !IsHan(c))
            return false;
        ++chars;
        i += length;
    }
    if (chars < 2 || chars > 4 || word == "中国")
        return false;
    const string_view first = word.substr(0, 3);
    const bool compound = std::find(kCompoundSurnames.begin(), kCompoundSurnames.end(),
                                    word.substr(0, 6)) != kCompoundSurnames.end();
    if (!compound && kSurnames.find(first) == kNone)
        return false;
    if (compound && chars < 3)
        return false;
    if (kPlaceEndings.find(word.substr(word.size() - 3)) != kNone)
        return false;
    for (const string_view ending : kPlaceEndingWords) {
        if (word.ends_with(ending))
            return false;
    }
    return SplitAddress(word).code == RecognitionCode::kNoProvince;
}

struct NameSplit {
    bool found = false;
    std::string name, address;
    AddressSplit split;
    // Not found, but a word looked like a name and the rest failed the split with this code.
    RecognitionCode nearMiss = RecognitionCode::kSuccess;
};

// Splits a lone text into a name (its last word, or its first) and the address that the rest
// must be. Only a gap of blanks sets them apart: a separator there keeps the text whole.
NameSplit SplitOffName(string_view s, std::span<const Word> words, bool tryLast, bool tryFirst) {
    NameSplit out;
    if (words.size() < 2)
        return out;
    auto attempt = [&](const Word& nameWord, const Word& gapAfter, std::span<const Word> rest) {
        if (out.found || gapAfter.separatorBefore)
            return;
        const string_view name = s.substr(nameWord.begin, nameWord.end - nameWord.begin);
        if (!LooksLikePersonName(name))
            return;
        std::string address = Joined(s, rest);
        AddressSplit split = SplitAddress(address);
        if (split.code != RecognitionCode::kSuccess) {
            if (out.nearMiss == RecognitionCode::kSuccess)
                out.nearMiss = split.code;
            return;
        }
        out.found = true;
        out.name = std::string(name);
        out.address = std::move(address);
        out.split = std::move(split);
    };
    if (tryLast)
        attempt(words.back(), words.back(), words.first(words.size() - 1));
    if (tryFirst)
        attempt(words.front(), words[1], words.subspan(1));
    return out;
}

// ---- The name check ----

enum class NameChar { kLetter, kLatinLetter, kMark, kMiddleDot, kBlank, kLatinJoiner, kOther };

NameChar ClassifyNameChar(char32_t c) {
    if (IsAsciiLetter(c) || (c >= 0xC0 && c <= 0x24F && c != 0xD7 && c != 0xF7) ||
        (c >= 0x1E00 && c <= 0x1EFF))
        return NameChar::kLatinLetter;
    if (c == ' ')
        return NameChar::kBlank;
    if (c == '\'' || c == 0x2019 || c == '-' || c == '.')
        return NameChar::kLatinJoiner;
    if (c == 0xB7 || c == 0x2022 || c == 0x30FB)
        return NameChar::kMiddleDot;
    if ((c >= 0x300 && c <= 0x36F))
        return NameChar::kMark;
    const bool letter =
        IsHan(c) || (c >= 0x370 && c <= 0x3FF && c != 0x37E && c != 0x387) ||  // Greek
        (c >= 0x400 && c <= 0x52F) ||                                          // Cyrillic
        (c >= 0x531 && c <= 0x587) ||                                          // Armenian
        (c >= 0x5D0 && c <= 0x5EA) ||                                          // Hebrew
        (c >= 0x620 && c <= 0x64A) || (c >= 0x671 && c <= 0x6D3) ||            // Arabic, Uyghur
        (c >= 0xE01 && c <= 0xE3A) || (c >= 0xE40 && c <= 0xE4E) ||            // Thai
        (c >= 0xF40 && c <= 0xF6C) ||                                          // Tibetan
        (c >= 0x1820 && c <= 0x1878) ||                                        // Mongolian
        (c >= 0x3041 && c <= 0x3096) || (c >= 0x30A1 && c <= 0x30FA) || c == 0x30FC ||  // kana
        (c >= 0x1100 && c <= 0x11FF) || (c >= 0x3131 && c <= 0x318E) ||
        (c >= 0xAC00 && c <= 0xD7A3);  // Hangul
    return letter ? NameChar::kLetter : NameChar::kOther;
}

std::string NameReason(string_view name, string_view what) {
    std::string reason = "联系人“";
    reason += name;
    reason += "”";
    reason += what;
    return reason;
}

// The phone of the line: the first mobile number, else the first landline, each as the
// whole-text checks accept it. Adds the cuts: the phone's, and beside a mobile number every other
// number, or beside a landline the same number written again.
bool TakePhone(const std::vector<Number>& numbers, std::string& phone, std::vector<Cut>& cuts) {
    const Number* chosen = nullptr;
    for (const bool mobile : {true, false}) {
        for (const Number& n : numbers) {
            if (chosen == nullptr && n.phone && n.mobile == mobile &&
                (mobile ? IsMobile(n.value) : IsLandline(n.value)))
                chosen = &n;
        }
    }
    if (chosen == nullptr)
        return false;
    phone = chosen->value;
    for (const Number& n : numbers) {
        if (&n == chosen) {
            cuts.push_back({n.begin, n.end, true});
        } else if (chosen->mobile || (n.phone && n.value == chosen->value)) {
            cuts.push_back({n.begin, n.end, false});
        }
    }
    return true;
}

struct Assigned {
    std::string name, address;
    RecognitionCode code = RecognitionCode::kSuccess;  // kNoName or kNoAddress: a lone text
    std::string reason;
    bool hasSplit = false;  // `split` is that of `address`
    AddressSplit split;
};

// The lone text rule: a name split off where one is found, else by its length. With
// `keepRefusedName` a labelled name stays the name even when it cannot be ordered.
Assigned FromLoneText(string_view s, std::span<const Word> words, bool nameFirst,
                      bool addressLabelled, bool keepRefusedName) {
    Assigned out;
    NameSplit found = SplitOffName(s, words, !nameFirst, true);
    if (found.found) {
        out.name = std::move(found.name);
        out.address = std::move(found.address);
        out.split = std::move(found.split);
        out.hasSplit = true;
        return out;
    }
    const std::string lone = Joined(s, words);
    const bool address =
        addressLabelled || (!nameFirst && text::LocalByteLength(lone) > kLoneAddressBytes);
    if (!address) {
        out.reason = ContactNameProblem(lone);
        if (out.reason.empty() || (keepRefusedName && nameFirst)) {
            out.code = out.reason.empty() ? RecognitionCode::kNoAddress : RecognitionCode::kNoName;
            out.name = lone;
            return out;
        }
    }
    out.code = RecognitionCode::kNoName;
    if (!nameFirst)
        out.address = lone;  // a labelled name is never taken for an address
    if (out.reason.empty() && found.nearMiss != RecognitionCode::kSuccess)
        out.reason = "地址中未找到" + std::string(PartName(found.nearMiss));
    return out;
}

Assigned AssignFields(string_view s, const LineFields& line, bool keepRefusedName) {
    auto wordsOf = [&](const Field& f) {
        return std::span<const Word>(line.words).subspan(f.firstWord, f.endWord - f.firstWord);
    };
    const Field* nameField = nullptr;
    const Field* otherName = nullptr;  // a second labelled name that differs from the first
    std::vector<Word> addressWords;    // of every address field, each field's first word set apart
    std::array<const Field*, 2> texts{};
    std::size_t textCount = 0;
    for (const Field& f : line.fields) {
        switch (f.kind) {
            case FieldKind::kName:
                if (nameField == nullptr) {
                    nameField = &f;
                } else if (otherName == nullptr &&
                           Joined(s, wordsOf(f)) != Joined(s, wordsOf(*nameField))) {
                    otherName = &f;
                }
                break;
            case FieldKind::kAddress:
                for (std::size_t w = f.firstWord; w < f.endWord; ++w) {
                    addressWords.push_back(line.words[w]);
                    addressWords.back().separatorBefore |= w == f.firstWord;
                }
                break;
            case FieldKind::kText:
                if (textCount < texts.size())
                    texts[textCount] = &f;
                ++textCount;
                break;
            case FieldKind::kPhone:  // what stands beside the number (微信同号) is no name
            case FieldKind::kZip:
                break;
        }
    }
    Assigned out;
    if (otherName != nullptr) {
        out.code = RecognitionCode::kNoName;
        out.reason = "联系人有两个：“" + Joined(s, wordsOf(*nameField)) + "”“" +
                     Joined(s, wordsOf(*otherName)) + "”";
        out.address = Joined(s, addressWords);
        if (keepRefusedName)
            out.name = Joined(s, wordsOf(*nameField));
    } else if (nameField != nullptr && !addressWords.empty()) {
        out.name = Joined(s, wordsOf(*nameField));
        out.address = Joined(s, addressWords);
    } else if (nameField != nullptr) {
        if (textCount > 0) {
            out.name = Joined(s, wordsOf(*nameField));
            out.address = Joined(s, wordsOf(*texts[0]));
        } else {
            out = FromLoneText(s, wordsOf(*nameField), true, false, keepRefusedName);
        }
    } else if (!addressWords.empty()) {
        if (textCount > 0) {
            out.name = Joined(s, wordsOf(*texts[0]));
            out.address = Joined(s, addressWords);
        } else {
            out = FromLoneText(s, addressWords, false, true, keepRefusedName);
        }
    } else if (textCount >= 2) {
        // The shorter of the first two texts is the name, on equal length the first one.
        out.name = Joined(s, wordsOf(*texts[0]));
        out.address = Joined(s, wordsOf(*texts[1]));
        if (text::LocalByteLength(out.address) < text::LocalByteLength(out.name))
            std::swap(out.name, out.address);
    } else if (textCount == 1) {
        out = FromLoneText(s, wordsOf(*texts[0]), false, false, keepRefusedName);
    } else {
        out.code = RecognitionCode::kNoAddress;
    }
    return out;
}

// The cell as the order table writes it, name,phone,address,zip with a six-digit postcode, read
// by its places: there a shop name with digits, a six-digit house number or a label word in the
// address stays where it was written, where the reader would guess. A line that begins with an
// address is left to the reader, as is one whose second place holds more than a number.
std::optional<Receiver> ReadTableLayout(string_view cell) {
    std::vector<std::size_t> commas;
    for (std::size_t at = cell.find(','); at != kNone; at = cell.find(',', at + 1))
        commas.push_back(at);
    if (commas.size() < 3)
        return std::nullopt;
    auto between = [&](std::size_t begin, std::size_t end) {
        return text::TrimBlanksView(cell.substr(begin, end - begin));
    };
    const string_view zip = between(commas.back() + 1, cell.size());
    if (zip.size() != 6 || !std::all_of(zip.begin(), zip.end(), IsDigit))
        return std::nullopt;
    const string_view phone = between(commas[0] + 1, commas[1]);
    if (phone.find_first_not_of("0123456789+-() ") != kNone)
        return std::nullopt;
    // A phone the reader knows is written as it writes it ("+86 138-1234-5678" is 13812345678).
    std::string phoneText(phone);
    std::vector<Cut> cuts;
    TakePhone(FindNumbers(phoneText), phoneText, cuts);
    const string_view name = between(0, commas[0]);
    if (!name.empty() && SplitAddress(name).code != RecognitionCode::kNoProvince)
        return std::nullopt;
    // Commas typed into the address come back with it.
    const string_view address = between(commas[1] + 1, commas.back());
    return Receiver{std::string(name), std::move(phoneText), std::string(address),
                    std::string(zip)};
}

// In a line without a phone, the number meant for one: the text of digits with the most of them
// (the first on a tie); empty when there is none.
string_view NumberMeantForPhone(string_view s) {
    string_view best;
    std::size_t bestDigits = 0;
    for (const string_view text : NumberTexts(s)) {
        const auto digits =
            static_cast<std::size_t>(std::count_if(text.begin(), text.end(), IsDigit));
        if (digits > bestDigits) {
            best = text;
            bestDigits = digits;
        }
    }
    return best;
}

}  // namespace

std::string ContactNameProblem(string_view name, ContactKind contact) {
    if (name.empty())
        return "联系人为空";
    const bool sender = contact == ContactKind::kSender;
    for (const string_view word : {"收货人", "收件人", "姓名", "联系人", "电话", "手机", "地址",
                                   "地区", "邮编", "邮政编码", "联系方式"}) {
        if (name.find(word) != kNone)
            return NameReason(name, "含有“" + std::string(word) + "”");
    }
    bool nonLatin = false, blank = false, joiner = false;
    NameChar before = NameChar::kBlank;
    for (std::size_t i = 0; i < name.size();) {
        char32_t c = 0;
        const std::size_t length = text::DecodeUtf8At(name, i, c);
        NameChar kind = length == 0 ? NameChar::kOther : ClassifyNameChar(c);
        // A sender may be a shop (3C数码店, 星河 旗舰店2号): digits count as letters there.
        if (sender && c >= '0' && c <= '9')
            kind = NameChar::kLatinLetter;
        const bool edge = i == 0 || i + length >= name.size();
        const bool afterLetter = before == NameChar::kLetter || before == NameChar::kLatinLetter ||
                                 before == NameChar::kMark;
        switch (kind) {
            case NameChar::kOther:
                return NameReason(name, "含有数字或符号");
            case NameChar::kMark:
                if (!afterLetter)
                    return NameReason(name, "含有数字或符号");
                break;
            case NameChar::kMiddleDot:
            case NameChar::kLatinJoiner:
                if (edge || !afterLetter)
                    return NameReason(name, "含有数字或符号");
                joiner = joiner || kind == NameChar::kLatinJoiner;
                break;
            case NameChar::kBlank:
                if (edge)
                    return NameReason(name, "首尾有空格");
                blank = true;
                break;
            case NameChar::kLetter:
                nonLatin = true;
                break;
            case NameChar::kLatinLetter:
                break;
        }
        before = kind;
        i += length == 0 ? 1 : length;
    }
    if (before == NameChar::kMiddleDot)
        return NameReason(name, "含有数字或符号");
    if (nonLatin && blank && !sender)
        return NameReason(name, "含有空格");
    if (nonLatin && joiner)
        return NameReason(name, "含有数字或符号");
    return {};
}

ReceiverParse ParseReceiverLine(std::string_view line, bool splitAddress, ContactKind contact) {
    ReceiverParse out;
    Receiver& r = out.receiver;
    const std::string s = NormalisedLine(line);

    std::vector<Number> numbers = FindNumbers(s);
    std::vector<Cut> cuts;
    cuts.reserve(numbers.size() + 1);
    if (!TakePhone(numbers, r.phone, cuts)) {
        out.code = RecognitionCode::kNoPhone;
        out.reason = NoPhoneReason(s);
        return out;
    }
    r.zip = TakeZip(s, cuts);

    Assigned found = AssignFields(s, ReadFields(s, cuts), false);
    if (found.code == RecognitionCode::kSuccess && !found.name.empty()) {
        found.reason = ContactNameProblem(found.name, contact);
        if (!found.reason.empty()) {
            found.code = RecognitionCode::kNoName;
            found.name.clear();
        }
    }
    r.name = std::move(found.name);
    r.address = std::move(found.address);
    out.reason = std::move(found.reason);
    if (found.code != RecognitionCode::kSuccess || !splitAddress) {
        out.code = found.code;
        return out;
    }
    AddressSplit split = found.hasSplit ? std::move(found.split) : SplitAddress(r.address);
    if (split.code == RecognitionCode::kSuccess)
        r.address = split.parts.Joined();
    out.code = split.code;
    out.districtToday = std::move(split.districtToday);
    if (out.reason.empty())
        out.reason = SuggestionText(split.suggestions);
    out.suggestions = std::move(split.suggestions);
    return out;
}

std::string ReadPhone(std::string_view text) {
    const std::string s = NormalisedLine(text::TrimBlanksView(text));
    const std::vector<Number> numbers = FindNumbers(s);
    std::string phone;
    std::vector<Cut> cuts;
    if (numbers.size() != 1 || numbers[0].begin != 0 || numbers[0].end != s.size() ||
        !TakePhone(numbers, phone, cuts))
        return {};
    return phone;
}

Receiver ReadContactFields(std::string_view cell) {
    const std::string_view trimmed = text::TrimBlanksView(cell);
    if (std::optional<Receiver> placed = ReadTableLayout(trimmed))
        return *std::move(placed);
    Receiver r;
    const std::string s = NormalisedLine(trimmed);
    std::vector<Cut> cuts;
    if (!TakePhone(FindNumbers(s), r.phone, cuts)) {
        const string_view number = NumberMeantForPhone(s);
        if (!number.empty()) {
            r.phone = std::string(number);
            const auto begin = static_cast<std::size_t>(number.data() - s.data());
            cuts.push_back({begin, begin + number.size(), true});
        }
    }
    r.zip = TakeZip(s, cuts);
    Assigned found = AssignFields(s, ReadFields(s, cuts), true);
    r.name = std::move(found.name);
    r.address = std::move(found.address);
    if (r.name.empty() && r.phone.empty() && r.address.empty())
        r.address = std::string(trimmed);
    return r;
}

}  // namespace kelvari::parcel
