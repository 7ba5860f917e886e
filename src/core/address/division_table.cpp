/*
 * Builds the table of administrative divisions from lines holding a code, a tab, a name and an
 * optional tab-separated mark, and answers lookups by index. Rows are read first, then placed
 * under their parents by code prefix (two digits a province, four a city, six a county, nine a
 * town), so parents must come before their children. Former names are attached afterwards, once
 * every code of today is known. Each division's written forms are then indexed in two
 * open-addressing hash tables, keyed by the bytes of a name's first two characters, with all names
 * kept in one string addressed by offset and length.
 */
#include "core/address/division_table.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstdlib>
#include <set>
#include <unordered_map>

#include "core/text/encoding.h"

namespace kelvari::parcel {
namespace {

// The code point at the start of `s` and its length in bytes; a stray byte counts as itself.
std::pair<char32_t, std::size_t> DecodeFirst(std::string_view s) {
    // Expects a non-empty s; an undecodable start counts as one byte, so loops over text always
    // advance.
    char32_t cp = 0;
    const std::size_t length = text::DecodeUtf8At(s, 0, cp);
    if (length == 0)
        return {static_cast<unsigned char>(s[0]), 1};
    return {cp, length};
}

// The bytes of the first two characters of a name, as the key of its group; 0 when there are
// not two or the first is ASCII (no name begins so). Text and names are keyed alike, so invalid
// UTF-8 only finds nothing.
std::uint64_t PairKey(std::string_view s) {
    // The length comes from the lead byte; a continuation byte (0x80–0xBF) counts as one.
    const auto length = [](unsigned char lead) -> std::size_t {
        return lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    };
    if (s.empty() || static_cast<unsigned char>(s[0]) < 0x80)
        return 0;
    const std::size_t first = length(static_cast<unsigned char>(s[0]));
    if (first >= s.size())
        return 0;
    const std::size_t both = first + length(static_cast<unsigned char>(s[first]));
    if (both > s.size())
        return 0;
    // Both characters are packed big-endian: two three-byte characters such as 深圳 fill 48 bits,
    // and two four-byte ones exactly 64. The first byte is at least 0x80, so a key is never 0.
    std::uint64_t key = 0;
    for (std::size_t i = 0; i < both; ++i)
        key = (key << 8) | static_cast<unsigned char>(s[i]);
    return key;
}

std::size_t CharCount(std::string_view s) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < s.size(); i += DecodeFirst(s.substr(i)).second)
        ++count;
    return count;
}

// Ethnic names that autonomous divisions carry before 自治州, 自治县, 自治旗
// (恩施土家族苗族自治州): people leave them out (恩施州). Longer names first, so 土家族 goes before
// 土族 could.
constexpr std::array<std::string_view, 52> kEthnicNames = {
    "柯尔克孜族", "达斡尔族", "鄂温克族", "鄂伦春族", "柯尔克孜", "哈萨克族", "塔吉克族", "土家族",
    "布依族",     "哈尼族",   "景颇族",   "傈僳族",   "蒙古族",   "朝鲜族",   "仫佬族",   "毛南族",
    "仡佬族",     "纳西族",   "拉祜族",   "布朗族",   "独龙族",   "普米族",   "裕固族",   "保安族",
    "东乡族",     "撒拉族",   "锡伯族",   "哈萨克",   "塔吉克",   "鄂伦春",   "维吾尔",   "苗族",
    "藏族",       "羌族",     "彝族",     "侗族",     "壮族",     "傣族",     "白族",     "回族",
    "蒙古",       "满族",     "畲族",     "瑶族",     "各族",     "黎族",     "水族",     "佤族",
    "怒族",       "土族",     "锡伯",     "京族",
};

// `base` without the ethnic names at its end, keeping at least two characters; a base that is
// one ethnic name alone (东乡族 of 东乡族自治县) keeps the name without 族.
std::string_view WithoutEthnicNames(std::string_view base) {
    // Strips repeatedly and restarts the list after each strip, so list order decides. 恩施土家族苗族
    // loses 苗族, then 土家族 (met before 土族), leaving 恩施; at two characters it stops.
    for (bool stripped = true; stripped;) {
        stripped = false;
        for (std::string_view ethnic : kEthnicNames) {
            if (base.ends_with(ethnic) && CharCount(base) >= CharCount(ethnic) + 2) {
                base.remove_suffix(ethnic.size());
                stripped = true;
                break;
            }
        }
    }
    // Only a base that is itself a listed name ending in 族 loses it: 东乡族 gives 东乡, while a base of
    // 蒙古 stays.
    if (std::find(kEthnicNames.begin(), kEthnicNames.end(), base) != kEthnicNames.end() &&
        base.ends_with("族")) {
        base.remove_suffix(std::string_view("族").size());
    }
    return base;
}

struct Suffix {
    std::string_view text;
    bool ethnic;     // the ethnic names before it go too
    bool shortForm;  // whether the name without it is a short form people write
};

// Official suffixes by level, longer first; a name with none of them is used as it stands.
constexpr std::array<Suffix, 4> kProvinceSuffixes = {{
    {"特别行政区", false, true},
    {"自治区", true, true},
    {"省", false, true},
    {"市", false, true},
}};
// As with every suffix list here, the first ending that matches wins.
constexpr std::array<Suffix, 4> kCitySuffixes = {{
    {"自治州", true, true},
    {"地区", false, true},
    {"盟", false, true},
    {"市", false, true},
}};
// 自治县 is met before 县 and 新区 before 区. 阿拉善左旗 meets 左旗 before 旗, so it gets no short form.
constexpr std::array<Suffix, 16> kDistrictSuffixes = {{
    {"行政委员会", false, false},
    {"自治县", true, true},
    {"自治旗", true, true},
    {"群岛", false, false},
    {"左旗", false, false},  // 阿拉善左旗: without 旗 no one writes it
    {"右旗", false, false},
    {"前旗", false, false},
    {"后旗", false, false},
    {"中旗", false, false},
    {"新区", false, true},
    {"林区", false, true},
    {"特区", false, true},
    {"区", false, true},
    {"县", false, true},
    {"市", false, true},
    {"旗", false, true},
}};
// Used for the names KindOfName calls towns, which include the districts of a city without
// districts.
constexpr std::array<Suffix, 5> kTownSuffixes = {{
    {"街道", false, true},
    {"苏木", false, true},
    {"地区", false, true},
    {"镇", false, true},
    {"乡", false, true},
}};

struct WrittenForms {
    bool bare = false;  // no official suffix: the full name takes one like a short form
    // A prefix of the full name, so AddNames stores it as a shorter length at the same offset.
    std::optional<std::string_view> shortForm;    // a prefix of the name
    std::optional<std::string> autonomousRegion;  // 广西自治区 for 广西壮族自治区
};

// A short form that reads as a street (人民路 of 人民路街道) is left out: the street named
// after the town is far more often meant.
bool EndsLikeAStreet(std::string_view base) {
    constexpr std::array<std::string_view, 4> kStreetWords = {"路", "街", "道", "巷"};
    return std::any_of(kStreetWords.begin(), kStreetWords.end(),
                       [&](std::string_view w) { return base.ends_with(w); });
}

// Takes the first suffix, in array order, that ends the name. A name ending in none is bare; a
// suffix without a short form yields neither. A short form needs two characters and must not end
// like a street, so 沛县 gives none. 广西壮族自治区 gives the short form 广西 and, since 壮族 was removed, also
// 广西自治区; 西藏自治区 loses nothing and gets only 西藏.
WrittenForms FormsOf(std::string_view name, std::span<const Suffix> suffixes) {
    WrittenForms forms;
    const auto suffix = std::find_if(suffixes.begin(), suffixes.end(),
                                     [&](const Suffix& s) { return name.ends_with(s.text); });
    if (suffix == suffixes.end()) {
        forms.bare = true;
        return forms;
    }
    if (!suffix->shortForm)
        return forms;
    std::string_view base = name.substr(0, name.size() - suffix->text.size());
    const std::string_view withEthnic = base;
    if (suffix->ethnic)
        base = WithoutEthnicNames(base);
    if (CharCount(base) >= 2 && !EndsLikeAStreet(base))
        forms.shortForm = base;
    if (suffix->text == "自治区" && base != withEthnic)
        forms.autonomousRegion = std::string(base) + "自治区";
    return forms;
}

// The kinds of zone whose names people shorten, by the end of the name, longer first: the
// forms written in their place, and whether the zone's own name before it also takes a bare 区
// (新站区 for 合肥新站高新技术产业开发区).
struct ZoneKind {
    std::string_view suffix;
    std::array<std::string_view, 3> shorter;
    bool ownNameWithQu;
};
// Order matters because AddZoneNames takes the first suffix that ends the name. 高新技术产业园区 also ends
// in 产业园区, so it must come first. Empty strings pad the shorter forms and are skipped.
constexpr std::array<ZoneKind, 9> kZoneKinds = {{
    {"高新技术产业开发区", {"高新技术开发区", "高新开发区", "高新区"}, true},
    {"高新技术产业园区", {"高新园区", "高新区", ""}, true},
    {"高技术产业开发区", {"高新技术产业开发区", "高新区", ""}, true},
    {"高新技术开发区", {"高新技术产业开发区", "高新开发区", "高新区"}, true},
    {"经济技术开发区", {"经济开发区", "经开区", "开发区"}, true},
    {"经济开发区", {"经济技术开发区", "经开区", "开发区"}, true},
    {"工业园区", {"工业园", "园区", ""}, true},
    {"产业园区", {"产业园", "", ""}, false},
    {"综合保税区", {"综保区", "保税区", ""}, false},
}};

}  // namespace

// Builds a table row by row; see DivisionTable::Parse.
class DivisionTableBuilder {
public:
    DivisionTableLoad Run(std::string_view text);

private:
    // The marks a county row can carry; rows marked former or former-zone are held back until
    // every current row is placed.
    enum class Mark { kNone, kZone, kFormer, kFormerZone };
    // name views the input text, which must outlive Run; AddDivision copies it into the table's
    // name string.
    struct Row {
        std::uint32_t code;
        std::size_t digits;
        std::string_view name;
        std::size_t line;
        Mark mark = Mark::kNone;
        std::uint32_t today = 0;  // former names: the code of today's county or city
        std::size_t todayDigits = 0;
    };

    // digits is at most 9, so it fits below 16, and one number written with different digit counts
    // (leading zeros) never shares a key. A nine-digit code still fits in 32 bits.
    static std::uint64_t Key(std::uint32_t code, std::size_t digits) {
        return static_cast<std::uint64_t>(code) * 16 + digits;
    }
    std::optional<std::string> ReadRows(std::string_view text);
    static bool ParseCode(std::string_view text, std::uint32_t& code, std::size_t& digits);
    static std::optional<std::string> ReadMark(std::string_view mark, Row& row);
    std::optional<std::string> AddRow(const Row& row);
    std::optional<std::string> AddFormer(const Row& row);
    void AddZoneNames(std::int32_t zone);
    void DropZoneNamesOfDistricts();
    void IndexChildren();
    std::int32_t AddDivision(const Row& row, DivisionLevel level, std::int32_t parent,
                             std::optional<std::uint32_t> nameOffset = std::nullopt,
                             bool registerCode = true);
    void AddNames();
    void AddName(std::vector<DivisionName>& to, std::int32_t division, std::uint32_t offset,
                 std::size_t length, bool shortForm, bool takesSuffix);

    DivisionTable table_;
    std::vector<Row> rows_;
    // Where a row's children go: the division it became, or a placeholder's province.
    std::unordered_map<std::uint64_t, std::int32_t> divisionOf_;
    // Four-digit 直辖县级行政区划 rows: they make no division, only the province that their six-digit
    // children go under.
    std::unordered_map<std::uint64_t, std::int32_t> placeholderProvince_;
    // Unmarked six-digit rows per four-digit prefix, counted while reading so that AddRow knows a
    // city's final count before placing its first county.
    std::unordered_map<std::uint32_t, std::size_t> countiesOfCity_;
    std::vector<Row> formerRows_;
    std::vector<DivisionName> mainNames_;
    std::vector<DivisionName> townNames_;
};

bool DivisionTableBuilder::ParseCode(std::string_view text, std::uint32_t& code,
                                     std::size_t& digits) {
    // from_chars must consume the whole text; digits counts characters, leading zeros included,
    // and is set even on failure.
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), code);
    digits = text.size();
    return ec == std::errc() && ptr == text.data() + text.size() && !text.empty() &&
           text.front() != '-' && text.front() != '+' &&
           (digits == 2 || digits == 4 || digits == 6 || digits == 9);
}

// Accepts zone alone, or former or former-zone followed by a blank and the code of today. A
// former-zone must name a four-digit city; a former may name a county or a city.
std::optional<std::string> DivisionTableBuilder::ReadMark(std::string_view mark, Row& row) {
    if (row.digits != 6)
        return "only a county-level row takes a mark";
    if (mark == "zone") {
        row.mark = Mark::kZone;
        return std::nullopt;
    }
    const std::size_t blank = mark.find(' ');
    const std::string_view kind = mark.substr(0, blank);
    // With no blank, today is empty and ParseCode rejects it.
    const std::string_view today = blank == mark.npos ? std::string_view() : mark.substr(blank + 1);
    if (kind != "former" && kind != "former-zone")
        return "unknown mark";
    row.mark = kind == "former" ? Mark::kFormer : Mark::kFormerZone;
    if (!ParseCode(today, row.today, row.todayDigits) ||
        (row.todayDigits != 6 && row.todayDigits != 4) ||
        (row.mark == Mark::kFormerZone && row.todayDigits != 4))
        return "a former name needs the code of its county or city of today";
    return std::nullopt;
}

std::optional<std::string> DivisionTableBuilder::ReadRows(std::string_view text) {
    const std::size_t lines = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
    rows_.reserve(lines + 1);
    divisionOf_.reserve(lines + 1);
    table_.divisions_.reserve(lines + 1);
    table_.municipalCity_.reserve(lines + 1);
    table_.names_.reserve(text.size());
    std::size_t lineNumber = 0;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == text.npos ? text.size() : end + 1);
        ++lineNumber;
        // Lines ending in CRLF read like LF lines.
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        // Blank lines are skipped but still counted, so error line numbers match the file.
        if (line.empty())
            continue;
        const std::size_t tab = line.find('\t');
        const std::string_view code = line.substr(0, tab);
        std::string_view name = tab == line.npos ? std::string_view() : line.substr(tab + 1);
        const std::size_t markTab = name.find('\t');
        const std::string_view mark =
            markTab == name.npos ? std::string_view() : name.substr(markTab + 1);
        name = name.substr(0, markTab);
        Row row{0, code.size(), name, lineNumber};
        const auto failure = [&](std::string_view why) {
            return "line " + std::to_string(lineNumber) + ": " + std::string(why);
        };
        if (!ParseCode(code, row.code, row.digits))
            return failure("the code is not 2, 4, 6 or 9 digits");
        // Name lengths are kept in 16 bits.
        if (row.name.empty() || row.name.size() > 0xFFFF)
            return failure("no name");
        if (!mark.empty()) {
            if (std::optional<std::string> error = ReadMark(mark, row))
                return failure(*error);
        }
        // Former rows are neither placed now nor counted as counties.
        if (row.mark == Mark::kFormer || row.mark == Mark::kFormerZone) {
            formerRows_.push_back(row);
            continue;
        }
        // Zones are not counted, so a city with one county and a zone still counts one.
        if (row.digits == 6 && row.mark == Mark::kNone)
            ++countiesOfCity_[row.code / 100];
        rows_.push_back(row);
    }
    return std::nullopt;
}

// With nameOffset, the division shares its parent's name (a municipality's city named as the
// province) instead of copying the row's. A province is its own province and a city its own city;
// lower levels inherit both. municipalCity_ grows with divisions_ so the two stay indexed alike.
// registerCode is false for former names, which keeps divisionOf_ to current divisions, as
// AddFormer's lookups rely on.
std::int32_t DivisionTableBuilder::AddDivision(const Row& row, DivisionLevel level,
                                               std::int32_t parent,
                                               std::optional<std::uint32_t> nameOffset,
                                               bool registerCode) {
    Division d;
    d.code = row.code;
    d.level = level;
    d.parent = parent;
    if (nameOffset) {
        d.nameOffset = *nameOffset;
        d.nameLength = table_.divisions_[parent].nameLength;
    } else {
        d.nameOffset = static_cast<std::uint32_t>(table_.names_.size());
        d.nameLength = static_cast<std::uint16_t>(row.name.size());
        table_.names_ += row.name;
    }
    const auto index = static_cast<std::int32_t>(table_.divisions_.size());
    if (parent < 0) {
        d.province = index;
    } else {
        const Division& above = table_.divisions_[parent];
        d.province = above.province;
        d.city = level == DivisionLevel::kCity ? index : above.city;
    }
    d.zone = row.mark == Mark::kZone || row.mark == Mark::kFormerZone;
    d.former = row.mark == Mark::kFormer || row.mark == Mark::kFormerZone;
    table_.divisions_.push_back(d);
    table_.municipalCity_.push_back(-1);
    if (registerCode)
        divisionOf_[Key(row.code, row.digits)] = index;
    return index;
}

std::optional<std::string> DivisionTableBuilder::AddRow(const Row& row) {
    const auto failure = [&](std::string_view why) {
        return "line " + std::to_string(row.line) + ": " + std::string(why);
    };
    if (row.digits == 2) {
        AddDivision(row, DivisionLevel::kProvince, -1);
        return std::nullopt;
    }
    // The parent code drops the last two digits, or three for a town: 110101 is under 1101,
    // 110101001 under 110101. The parent must already be placed, since only earlier rows are in
    // divisionOf_.
    const std::uint32_t parentCode = row.digits == 9 ? row.code / 1000 : row.code / 100;
    const std::size_t parentDigits = row.digits == 9 ? 6 : row.digits - 2;
    const std::uint64_t parentKey = Key(parentCode, parentDigits);
    const auto parentIt = divisionOf_.find(parentKey);
    const auto placeholderIt = placeholderProvince_.find(parentKey);

    if (row.digits == 4) {
        if (parentIt == divisionOf_.end())
            return failure("no province before this city");
        const std::int32_t province = parentIt->second;
        // Both the 市辖区 and 县 rows of a municipality map to one city. The first creates it, named
        // as the province; the second only registers its code.
        if (row.name == "市辖区" || row.name == "县") {
            // A municipality's cities: one city, named as the province.
            if (const std::int32_t city = table_.municipalCity_[province]; city >= 0) {
                divisionOf_[Key(row.code, row.digits)] = city;
            } else {
                const std::int32_t added = AddDivision(row, DivisionLevel::kCity, province,
                                                       table_.divisions_[province].nameOffset);
                table_.municipalCity_[province] = added;
                table_.divisions_[province].municipality = true;
                table_.divisions_[added].municipality = true;
            }
        } else if (row.name.ends_with("直辖县级行政区划")) {
            // No division is made; the placeholder's six-digit rows become cities of its province,
            // without districts.
            placeholderProvince_[Key(row.code, row.digits)] = province;
        } else {
            AddDivision(row, DivisionLevel::kCity, province);
        }
        return std::nullopt;
    }

    if (row.digits == 6) {
        if (placeholderIt != placeholderProvince_.end()) {
            if (row.mark == Mark::kZone)
                return failure("a zone needs a city");
            const std::int32_t city = AddDivision(row, DivisionLevel::kCity, placeholderIt->second);
            table_.divisions_[city].withoutDistricts = true;
            return std::nullopt;
        }
        if (parentIt == divisionOf_.end())
            return failure("no city before this district");
        const std::int32_t city = parentIt->second;
        // A city whose single unmarked county bears the city's own name absorbs it. The county's
        // code then maps to the city, so that county's nine-digit towns become the city's
        // districts below.
        if (row.mark == Mark::kNone && countiesOfCity_[parentCode] == 1 &&
            table_.Name(city) == row.name) {
            table_.divisions_[city].withoutDistricts = true;  // its towns are its districts
            divisionOf_[Key(row.code, row.digits)] = city;
            return std::nullopt;
        }
        AddDivision(row, DivisionLevel::kDistrict, city);
        return std::nullopt;
    }

    if (parentIt == divisionOf_.end())
        return failure("no district before this town");
    // A town row whose parent key maps to a city, through a placeholder or an absorbed county,
    // becomes a district of that city.
    const bool standsForDistrict =
        table_.divisions_[parentIt->second].level == DivisionLevel::kCity;
    AddDivision(row, standsForDistrict ? DivisionLevel::kDistrict : DivisionLevel::kTown,
                parentIt->second);
    return std::nullopt;
}

// A zone is written in full, without the province or city its name begins with (合肥高新技术
// 产业开发区 after 合肥市), and shortened as its kind allows (高新区, 经开区, 园区).
void DivisionTableBuilder::AddZoneNames(std::int32_t zone) {
    // Forms: the full name, and the name without 管委会 when it is longer than five characters. Then
    // the name with a leading province and then city name removed (full name before short form,
    // two characters kept), plus the kind's shorter forms of that rest and its own name with 区.
    // For 合肥高新技术产业开发区 under 合肥市, 合肥 is removed, giving 高新技术产业开发区, 高新技术开发区, 高新开发区 and 高新区; the own
    // name is empty, so there is no 区 form.
    const Division& d = table_.divisions_[zone];
    std::vector<std::string> forms;
    // core views names_, so each form is copied into forms before the loop below appends to
    // names_.
    std::string_view core = table_.Name(d);
    forms.emplace_back(core);
    // More than five characters leaves at least three after 管委会 goes.
    if (core.ends_with("管委会") && CharCount(core) > 5) {
        core.remove_suffix(std::string_view("管委会").size());
        forms.emplace_back(core);
    }
    const auto stripLeading = [&](std::int32_t above, std::span<const Suffix> suffixes) {
        const std::string_view full = table_.Name(above);
        const WrittenForms written = FormsOf(full, suffixes);
        for (const std::optional<std::string_view>& prefix :
             {std::optional<std::string_view>(full), written.shortForm}) {
            if (prefix && core.starts_with(*prefix) && CharCount(core) >= CharCount(*prefix) + 2) {
                core.remove_prefix(prefix->size());
                return;
            }
        }
    };
    stripLeading(d.province, kProvinceSuffixes);
    stripLeading(d.city, kCitySuffixes);
    forms.emplace_back(core);
    for (const ZoneKind& kind : kZoneKinds) {
        if (!core.ends_with(kind.suffix))
            continue;
        const std::string_view own = core.substr(0, core.size() - kind.suffix.size());
        for (std::string_view shorter : kind.shorter) {
            if (!shorter.empty())
                forms.push_back(std::string(own) + std::string(shorter));
        }
        // A 区 form needs an own name of two characters: 合肥新站高新技术产业开发区 gives 新站区. Only the first
        // matching kind is used.
        if (kind.ownNameWithQu && CharCount(own) >= 2)
            forms.push_back(std::string(own) + "区");
        break;
    }
    // Sorting lets unique drop repeats, such as the rest when nothing was removed from the full
    // name.
    std::sort(forms.begin(), forms.end());
    forms.erase(std::unique(forms.begin(), forms.end()), forms.end());
    for (const std::string& form : forms) {
        // A one-character form has no two-character key to be found by.
        if (CharCount(form) < 2)
            continue;
        const std::size_t offset = table_.names_.size();
        table_.names_ += form;
        // Zone forms are neither short forms nor take a suffix; the zone flag lets
        // DropZoneNamesOfDistricts find them.
        AddName(mainNames_, zone, static_cast<std::uint32_t>(offset), form.size(), false, false);
        mainNames_.back().zone = true;
    }
}

// A zone's short form that is also the name of a district of its city (a real 新区, say) is
// the district's.
void DivisionTableBuilder::DropZoneNamesOfDistricts() {
    // Collects (city, text) for every non-zone district name, then removes each zone name whose
    // city has a district written the same way. Zones of other cities keep that name. The views
    // stay valid because names_ does not change here.
    std::set<std::pair<std::int32_t, std::string_view>> districtNames;
    for (const DivisionName& n : mainNames_) {
        const Division& d = table_.divisions_[n.division];
        if (!n.zone && d.level == DivisionLevel::kDistrict)
            districtNames.emplace(d.city, table_.Text(n));
    }
    std::erase_if(mainNames_, [&](const DivisionName& n) {
        return n.zone &&
               districtNames.contains({table_.divisions_[n.division].city, table_.Text(n)});
    });
}

// A counting sort into compressed rows: begin[p + 1] counts p's children, the prefix sum turns
// counts into starts, and children receives indices in division order. With [province 0, city 1,
// districts 2 and 3], begin becomes [0, 1, 3, 3, 3] and children [1, 2, 3], so DistrictsOf(1) is
// {2, 3}. Towns have no parent here and are never listed.
void DivisionTableBuilder::IndexChildren() {
    const std::size_t count = table_.divisions_.size();
    const auto parentOf = [&](const Division& d) -> std::int32_t {
        if (d.level == DivisionLevel::kDistrict)
            return d.city;
        return d.level == DivisionLevel::kCity ? d.province : -1;
    };
    // count + 1 entries, so the range of the last division ends at begin[count].
    std::vector<std::uint32_t> begin(count + 1, 0);
    for (const Division& d : table_.divisions_) {
        if (const std::int32_t p = parentOf(d); p >= 0)
            ++begin[p + 1];
    }
    for (std::size_t i = 0; i < count; ++i)
        begin[i + 1] += begin[i];
    std::vector<std::int32_t> children(begin[count]);
    std::vector<std::uint32_t> next(begin.begin(), begin.end() - 1);
    for (std::size_t i = 0; i < count; ++i) {
        if (const std::int32_t p = parentOf(table_.divisions_[i]); p >= 0)
            children[next[p]++] = static_cast<std::int32_t>(i);
    }
    table_.children_ = std::move(children);
    table_.childBegin_ = std::move(begin);
}

// Hangs a former name under the city of the division its mark names. A city of today takes it
// directly, with today -1. A county passes it to its own city, with today set to the county for a
// former name and -1 for a former zone. A zone, or a county of a city without districts, is
// refused.
std::optional<std::string> DivisionTableBuilder::AddFormer(const Row& row) {
    const auto failure = [&](std::string_view why) {
        return "line " + std::to_string(row.line) + ": " + std::string(why);
    };
    const auto it = divisionOf_.find(Key(row.today, row.todayDigits));
    if (it == divisionOf_.end())
        return failure("no division of today with that code");
    const Division& today = table_.divisions_[it->second];
    std::int32_t city = -1;
    std::int32_t county = -1;
    if (today.level == DivisionLevel::kCity) {
        city = it->second;
    } else if (today.level == DivisionLevel::kDistrict && !today.zone &&
               !table_.divisions_[today.parent].withoutDistricts) {
        city = today.parent;
        county = it->second;
    } else {
        return failure("the division of today is no county or city");
    }
    // It is placed at level District under the city, so DistrictsOf lists it and it reads like a
    // district.
    const std::int32_t added =
        AddDivision(row, DivisionLevel::kDistrict, city, std::nullopt, false);
    table_.divisions_[added].today = row.mark == Mark::kFormer ? county : -1;
    return std::nullopt;
}

void DivisionTableBuilder::AddName(std::vector<DivisionName>& to, std::int32_t division,
                                   std::uint32_t offset, std::size_t length, bool shortForm,
                                   bool takesSuffix) {
    to.push_back(
        {offset, static_cast<std::uint16_t>(length), shortForm, takesSuffix, false, division});
}

// A town gets only its full name, in the town index. A municipality's city gets none, being
// written as its province. A zone gets the forms from AddZoneNames, and a former name only its
// full name. Any other division gets its full name (flagged as taking a suffix when bare), its
// short form at the same offset, and an autonomous-region form where one exists.
void DivisionTableBuilder::AddNames() {
    for (std::int32_t i = 0; i < static_cast<std::int32_t>(table_.divisions_.size()); ++i) {
        const Division& d = table_.divisions_[i];
        const std::string_view name = table_.Name(d);
        if (d.level == DivisionLevel::kTown) {
            AddName(townNames_, i, d.nameOffset, d.nameLength, false, false);
            continue;
        }
        if (d.level == DivisionLevel::kCity && d.municipality)
            continue;  // written as its province
        if (d.zone) {
            AddZoneNames(i);
            continue;
        }
        if (d.former) {
            AddName(mainNames_, i, d.nameOffset, d.nameLength, false, false);
            continue;
        }
        // The suffix list follows KindOfName, not the level: a district of a city without
        // districts is named like a town (南城街道 gives 南城), and a six-digit city like a county.
        const NameKind kind = table_.KindOfName(i);
        const std::span<const Suffix> suffixes =
            kind == NameKind::kProvince ? std::span<const Suffix>(kProvinceSuffixes)
            : kind == NameKind::kCity   ? std::span<const Suffix>(kCitySuffixes)
            : kind == NameKind::kTown   ? std::span<const Suffix>(kTownSuffixes)
                                        : std::span<const Suffix>(kDistrictSuffixes);
        const WrittenForms forms = FormsOf(name, suffixes);
        AddName(mainNames_, i, d.nameOffset, d.nameLength, false, forms.bare);
        if (forms.shortForm)
            AddName(mainNames_, i, d.nameOffset, forms.shortForm->size(), true, true);
        if (forms.autonomousRegion) {
            // The offset is taken before the form is appended, so it points at the form's first
            // byte.
            AddName(mainNames_, i, static_cast<std::uint32_t>(table_.names_.size()),
                    forms.autonomousRegion->size(), false, false);
            table_.names_ += *forms.autonomousRegion;
        }
    }
}

// Reads all rows and places current rows in file order. Former rows follow, once all of today's
// codes exist. Then names are generated, zone names that collide with districts are dropped,
// children are indexed and both name indexes are built. The first error ends the load with no
// table.
DivisionTableLoad DivisionTableBuilder::Run(std::string_view text) {
    DivisionTableLoad load;
    if (std::optional<std::string> error = ReadRows(text)) {
        load.error = std::move(*error);
        return load;
    }
    for (const Row& row : rows_) {
        if (std::optional<std::string> error = AddRow(row)) {
            load.error = std::move(*error);
            return load;
        }
    }
    for (const Row& row : formerRows_) {
        if (std::optional<std::string> error = AddFormer(row)) {
            load.error = std::move(*error);
            return load;
        }
    }
    if (table_.divisions_.empty()) {
        load.error = "no divisions";
        return load;
    }
    AddNames();
    DropZoneNamesOfDistricts();
    IndexChildren();
    table_.main_.Build(mainNames_, table_.names_);
    table_.towns_.Build(townNames_, table_.names_);
    table_.names_.shrink_to_fit();
    table_.children_.shrink_to_fit();
    table_.divisions_.shrink_to_fit();
    table_.municipalCity_.shrink_to_fit();
    load.table.emplace(std::move(table_));
    return load;
}

DivisionTableLoad DivisionTable::Parse(std::string_view text) {
    // A fresh builder per call, so no state carries over between parses.
    return DivisionTableBuilder().Run(text);
}

const DivisionTable& DivisionTable::Builtin() {
    // Parsed once, on first use; a failure aborts, so callers always get a table.
    static const DivisionTable table = [] {
        DivisionTableLoad load = Parse(BuiltinDivisionText());
        if (!load.table)
            std::abort();  // the generated table is broken: caught by any test run
        return std::move(*load.table);
    }();
    return table;
}

// A linear scan that returns the first match in index order; former names have codes and level
// District too, so they can match.
std::optional<std::int32_t> DivisionTable::FindCode(std::uint32_t code, DivisionLevel level) const {
    for (std::size_t i = 0; i < divisions_.size(); ++i) {
        if (divisions_[i].code == code && divisions_[i].level == level)
            return static_cast<std::int32_t>(i);
    }
    return std::nullopt;
}

std::vector<DivisionName> DivisionTable::WrittenNames(std::int32_t division) const {
    std::vector<DivisionName> out;
    // Only names that entered an index appear: those with a two-character key, and no zone name
    // dropped for a district.
    for (const NameIndex* index : {&main_, &towns_}) {
        for (const DivisionName& n : index->names) {
            if (n.division == division)
                out.push_back(n);
        }
    }
    return out;
}

NameKind DivisionTable::KindOfName(std::int32_t index) const {
    const Division& d = divisions_[index];
    switch (d.level) {
        case DivisionLevel::kProvince:
            return NameKind::kProvince;
        case DivisionLevel::kCity:
            // A six-digit city is a county-level unit standing in for one.
            return d.code >= 100000 ? NameKind::kCounty : NameKind::kCity;
        case DivisionLevel::kDistrict:
            // The districts of a city without districts come from its towns' rows, so they are
            // named as towns.
            return divisions_[d.parent].withoutDistricts ? NameKind::kTown : NameKind::kCounty;
        case DivisionLevel::kTown:
            break;
    }
    return NameKind::kTown;
}

std::string_view DivisionTable::ShortName(std::int32_t index) const {
    const std::string_view full = Name(index);
    // A short form is a prefix of at least two characters, so it shares the full name's key and
    // lies in the same group.
    for (const DivisionName& n : NamesStartingLike(full)) {
        if (n.division == index && n.shortForm)
            return Text(n);
    }
    return full;
}

// -1 for a province that is no municipality.
std::int32_t DivisionTable::MunicipalCity(std::int32_t province) const {
    return municipalCity_[province];
}

std::span<const std::int32_t> DivisionTable::DistrictsOf(std::int32_t city) const {
    // Valid for any division index; the range of a town or a district is empty.
    return std::span<const std::int32_t>(children_).subspan(
        childBegin_[city], childBegin_[city + 1] - childBegin_[city]);
}

std::span<const std::int32_t> DivisionTable::CitiesOf(std::int32_t province) const {
    // In the same arrays, a province's children are its cities.
    return DistrictsOf(province);
}

std::span<const DivisionName> DivisionTable::NamesStartingLike(std::string_view text) const {
    // Every name whose first two characters are the text's, longest first; nothing when the text
    // starts with ASCII or has fewer than two characters.
    return main_.Find(PairKey(text));
}

std::span<const DivisionName> DivisionTable::TownNamesStartingLike(std::string_view text) const {
    return towns_.Find(PairKey(text));
}

void DivisionTable::NameIndex::Build(const std::vector<DivisionName>& all,
                                     const std::string& text) {
    std::vector<std::pair<std::uint64_t, DivisionName>> keyed;
    keyed.reserve(all.size());
    for (const DivisionName& n : all) {
        // Names whose key is 0 are left out of the index.
        if (const std::uint64_t key = PairKey(std::string_view(text).substr(n.offset, n.length)))
            keyed.emplace_back(key, n);
    }
    // Sorted by key, then longer first, then a full name before a short form of the same length;
    // the stable sort keeps build order otherwise. A caller scanning a group thus meets longer
    // names first.
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
        if (a.first != b.first)
            return a.first < b.first;
        if (a.second.length != b.second.length)
            return a.second.length > b.second.length;
        return !a.second.shortForm && b.second.shortForm;
    });

    std::size_t groups = 0;
    for (std::size_t i = 0; i < keyed.size(); ++i)
        groups += i == 0 || keyed[i].first != keyed[i - 1].first;
    // A power of two, at least twice the groups and at least 16, so the table is at most half full
    // and every probe reaches an empty slot. 100 groups give 256 slots and a shift of 56 for Slot.
    const std::size_t capacity = std::bit_ceil(std::max<std::size_t>(groups * 2, 16));
    shift = 64 - std::countr_zero(capacity);
    keys.assign(capacity, 0);
    begins.assign(capacity, 0);
    ends.assign(capacity, 0);
    names.clear();
    names.reserve(keyed.size());
    for (std::size_t i = 0; i < keyed.size();) {
        const std::uint64_t key = keyed[i].first;
        std::size_t j = i;
        for (; j < keyed.size() && keyed[j].first == key; ++j)
            names.push_back(keyed[j].second);
        std::size_t slot = Slot(key);
        // Linear probing; key 0 marks an empty slot, which no stored key can be.
        while (keys[slot] != 0)
            slot = (slot + 1) & (capacity - 1);
        keys[slot] = key;
        begins[slot] = static_cast<std::uint32_t>(i);
        ends[slot] = static_cast<std::uint32_t>(j);
        i = j;
    }
}

std::span<const DivisionName> DivisionTable::NameIndex::Find(std::uint64_t key) const {
    // An index that was never built has no slots.
    if (key == 0 || keys.empty())
        return {};
    const std::size_t mask = keys.size() - 1;
    for (std::size_t slot = Slot(key); keys[slot] != 0; slot = (slot + 1) & mask) {
        if (keys[slot] == key)
            return std::span<const DivisionName>(names).subspan(begins[slot],
                                                                ends[slot] - begins[slot]);
    }
    return {};
}

std::size_t DivisionTable::NameIndex::MemoryBytes() const {
    return names.capacity() * sizeof(DivisionName) + keys.capacity() * sizeof(std::uint64_t) +
           (begins.capacity() + ends.capacity()) * sizeof(std::uint32_t);
}

std::size_t DivisionTable::MemoryBytes() const {
    return sizeof(*this) + names_.capacity() + divisions_.capacity() * sizeof(Division) +
           (municipalCity_.capacity() + children_.capacity()) * sizeof(std::int32_t) +
           childBegin_.capacity() * sizeof(std::uint32_t) + main_.MemoryBytes() +
           towns_.MemoryBytes();
}

}  // namespace kelvari::parcel
