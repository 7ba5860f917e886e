#include "core/address/address_divisions.h"

#include <algorithm>
#include <array>
#include <tuple>

#include "core/text/encoding.h"

namespace kelvari::parcel {
namespace {

bool IsIdeograph(char32_t c) {
    return (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) ||
           (c >= 0xF900 && c <= 0xFAFF) || (c >= 0x20000 && c <= 0x3FFFF);
}

// What may stand between divisions and before the street: blanks (the ideographic one too),
// commas (、 and the full-width one too), semicolons, hyphens and slashes. The length of the
// one at `pos`, or 0.
std::size_t SeparatorAt(std::string_view text, std::size_t pos) {
    const unsigned char c = static_cast<unsigned char>(text[pos]);
    if (c < 0x80) {
        constexpr std::string_view kAscii = " \t\r\n\v\f,;-/";
        return kAscii.find(static_cast<char>(c)) != kAscii.npos ? 1 : 0;
    }
    if (c != 0xE3 && c != 0xEF)
        return 0;
    constexpr std::array<std::string_view, 4> kWide = {"\u3000", "\u3001", "\uFF0C", "\uFF1B"};
    const std::string_view rest = text.substr(pos);
    for (std::string_view sep : kWide) {
        if (rest.starts_with(sep))
            return sep.size();
    }
    return 0;
}

std::size_t SkipSeparators(std::string_view text, std::size_t pos) {
    while (pos < text.size()) {
        const std::size_t length = SeparatorAt(text, pos);
        if (length == 0)
            break;
        pos += length;
    }
    return pos;
}

// Whether a name may end at `pos`: the next character does not go on writing Chinese.
bool BreakAt(std::string_view text, std::size_t pos) {
    if (pos >= text.size() || static_cast<unsigned char>(text[pos]) < 0x80)
        return true;
    char32_t c = 0;
    return text::DecodeUtf8At(text, pos, c) == 0 || !IsIdeograph(c);
}

// Suffixes people put after a short form, or a different suffix than the official one (恩施州,
// 九龙市, 密云县 for 密云区, 广西省), by what the name is. Longer first.
constexpr std::array<std::string_view, 2> kProvinceTails = {"自治区", "省"};
constexpr std::array<std::string_view, 5> kCityTails = {"自治州", "地区", "州", "盟", "市"};
// No 新区 among them: 北戴河新区 is not 北戴河区 but a zone of its own.
constexpr std::array<std::string_view, 6> kDistrictTails = {"自治县", "自治旗", "区",
                                                            "县",     "市",     "旗"};
constexpr std::array<std::string_view, 5> kTownTails = {"街道", "苏木", "地区", "镇", "乡"};

// A small list on the stack; what does not fit is left out (no real address comes near).
template <typename T, std::size_t N>
struct SmallList {
    std::array<T, N> items;
    std::size_t size = 0;
    void Add(const T& item) {
        if (size < N)
            items[size++] = item;
    }
    const T* begin() const { return items.data(); }
    const T* end() const { return items.data() + size; }
};

// Plain records without initialisers, so that the lists on the stack cost nothing to create.
struct Element {
    std::int32_t division;
    std::size_t begin;
    std::size_t end;  // after the name and the suffix taken with it
    bool shortForm;   // written short (or without its suffix)
    bool open;        // short with no suffix after it: needs a break when nothing follows
    bool zone;        // a zone's written form, kept as written
};

using Elements = SmallList<Element, 32>;

// One reading of the divisions: what was written, and what it names.
struct Chain {
    std::int32_t province, city, district;
    bool cityIsDistrict;
    bool complete;  // down to the district (or a city that is its own)
    int written;    // how many of province, city and district were written
    int fullNames;
    std::size_t end;
    bool cityWritten;
    bool zone;  // the district is a zone, written as [districtBegin, end)
    std::size_t districtBegin;

    // A zone is read from where its name begins (唐山市芦台经济技术开发区 after 唐山市 is no
    // 唐山市 written twice before 芦台经济技术开发区).
    auto Score() const {
        const std::size_t zoneLength = zone ? end - districtBegin : 0;
        return std::make_tuple(complete, written, end, fullNames, zoneLength);
    }
};

using Chains = SmallList<Chain, 64>;

class Reader {
public:
    Reader(const DivisionTable& table, std::string_view text) : table_(table), text_(text) {}

    // Every reading that starts at `start`; away from the start of the address a reading
    // must begin with a province or the full name of a city.
    void ReadAt(std::size_t start, bool atStart, Chains& chains) const;
    std::size_t StreetBegin(const DivisionsFound& found, std::size_t pos) const;

private:
    template <typename Accept>
    void NamesAt(std::size_t pos, DivisionLevel level, Accept accept, Elements& out) const;
    bool IsOtherFullName(std::int32_t division, std::string_view written) const;
    void TownsAt(std::size_t pos, std::int32_t city, Elements& out) const;
    std::size_t SkipRepeats(std::int32_t division, std::size_t pos) const;
    SmallList<std::size_t, 2> After(const Element* e, std::size_t pos) const;
    void ReadDistricts(const Element* p, const Element* c, std::size_t pos, bool atStart,
                       bool citiesFollow, Chains& chains) const;
    std::size_t FullNameAt(std::int32_t division, std::size_t pos) const;
    bool AddChain(const Element* p, const Element* c, const Element* d, bool atStart,
                  bool namesFollow, Chains& chains) const;

    const DivisionTable& table_;
    std::string_view text_;
};

template <typename Accept>
void Reader::NamesAt(std::size_t pos, DivisionLevel level, Accept accept, Elements& out) const {
    const std::string_view rest = text_.substr(pos);
    for (const DivisionName& name : table_.NamesStartingLike(rest)) {
        const Division& d = table_.At(name.division);
        if (d.level != level || !rest.starts_with(table_.Text(name)) || !accept(d, name))
            continue;
        const auto add = [&](const Element& e) {
            const bool seen = std::any_of(out.begin(), out.end(), [&](const Element& x) {
                return x.division == e.division && x.end == e.end;
            });
            if (!seen)
                out.Add(e);
        };
        const Element e{name.division,  pos,      pos + name.length, name.shortForm,
                        name.shortForm, name.zone};
        if (name.takesSuffix) {
            // With the suffix after it, and without: 青岛 in 青岛市南区 is followed by 市南区.
            const NameKind kind = table_.KindOfName(name.division);
            const std::span<const std::string_view> tails =
                kind == NameKind::kProvince ? std::span<const std::string_view>(kProvinceTails)
                : kind == NameKind::kCity   ? std::span<const std::string_view>(kCityTails)
                : kind == NameKind::kTown   ? std::span<const std::string_view>(kTownTails)
                                            : std::span<const std::string_view>(kDistrictTails);
            for (std::string_view tail : tails) {
                if (text_.substr(e.end).starts_with(tail)) {
                    if (!IsOtherFullName(name.division, rest.substr(0, name.length + tail.size())))
                        add({e.division, pos, e.end + tail.size(), e.shortForm, false, false});
                    break;
                }
            }
        }
        add(e);
    }
}

// Whether `written` (a short form with a suffix put after it) is the full name of another
// division: 岳阳市 is the city, never 岳阳县 written with 市; 密云县 is the former name.
bool Reader::IsOtherFullName(std::int32_t division, std::string_view written) const {
    for (const DivisionName& n : table_.NamesStartingLike(written)) {
        if (n.length == written.size() && !n.shortForm && n.division != division &&
            table_.Text(n) == written)
            return true;
    }
    return false;
}

void Reader::TownsAt(std::size_t pos, std::int32_t city, Elements& out) const {
    const std::string_view rest = text_.substr(pos);
    for (const DivisionName& name : table_.TownNamesStartingLike(rest)) {
        if (table_.At(name.division).city == city && rest.starts_with(table_.Text(name)))
            out.Add({name.division, pos, pos + name.length, false, false, false});
    }
}

// The end of the full name of `division` at `pos`; `pos` when there is none. A short form
// does not count: 恩施 with 市 after it is no repeat of 恩施土家族苗族自治州 but 恩施市.
std::size_t Reader::FullNameAt(std::int32_t division, std::size_t pos) const {
    if (division < 0)
        return pos;
    const Division& d = table_.At(division);
    Elements found;
    NamesAt(
        pos, d.level,
        [&](const Division&, const DivisionName& n) { return n.division == division; }, found);
    if (d.level == DivisionLevel::kTown)
        TownsAt(pos, d.city, found);
    std::size_t end = pos;
    for (const Element& e : found) {
        if (e.division == division && !e.shortForm)
            end = std::max(end, e.end);
    }
    return end;
}

// After a division, the same division written again (北京市 北京市 朝阳区).
std::size_t Reader::SkipRepeats(std::int32_t division, std::size_t pos) const {
    const std::size_t next = SkipSeparators(text_, pos);
    const std::size_t end = FullNameAt(division, next);
    return end > next ? end : pos;
}

// `namesFollow`: lower divisions could be read after the last one written (辽宁 in 辽宁铁西区,
// whose 铁西区 is in two cities), so a short form there ends where they begin.
bool Reader::AddChain(const Element* p, const Element* c, const Element* d, bool atStart,
                      bool namesFollow, Chains& chains) const {
    const Element* first = p ? p : c ? c : d;
    const Element* last = d ? d : c ? c : p;
    if (!first)
        return false;
    if (!atStart && !(p || (c && !c->shortForm)))
        return false;
    if (last->open && !namesFollow && !BreakAt(text_, last->end))
        return false;

    Chain chain{-1, -1, -1, false, false, 0, 0, last->end, c != nullptr, false, 0};
    for (const Element* e : {p, c, d}) {
        if (e) {
            ++chain.written;
            chain.fullNames += !e->shortForm;
        }
    }
    if (d) {
        const Division& dd = table_.At(d->division);
        chain.district = d->division;
        chain.city = dd.city;
        chain.province = dd.province;
        chain.zone = d->zone;
        chain.districtBegin = d->begin;
    } else if (c) {
        const Division& cc = table_.At(c->division);
        chain.city = c->division;
        chain.province = cc.province;
        chain.cityIsDistrict = cc.withoutDistricts;
    } else {
        chain.province = p->division;
        chain.city = table_.MunicipalCity(p->division);
    }
    chain.complete = chain.district >= 0 || chain.cityIsDistrict;
    chains.Add(chain);
    return true;
}

void Reader::ReadAt(std::size_t start, bool atStart, Chains& chains) const {
    Elements provinces;
    NamesAt(
        start, DivisionLevel::kProvince, [](const Division&, const DivisionName&) { return true; },
        provinces);
    for (std::size_t pi = 0; pi <= provinces.size; ++pi) {
        const Element* p = pi < provinces.size ? &provinces.items[pi] : nullptr;
        for (const std::size_t afterProvince : After(p, start)) {
            Elements cities;
            NamesAt(
                afterProvince, DivisionLevel::kCity,
                [&](const Division& d, const DivisionName&) {
                    return !p || d.province == p->division;
                },
                cities);
            for (std::size_t ci = 0; ci <= cities.size; ++ci) {
                const Element* c = ci < cities.size ? &cities.items[ci] : nullptr;
                if (!p && !c && !atStart)
                    continue;
                for (const std::size_t afterCity : After(c, afterProvince))
                    ReadDistricts(p, c, afterCity, atStart, !c && cities.size > 0, chains);
            }
        }
    }
}

// Where the next division may begin after `e`: after its separators, or after the same
// division written again (北京市 北京市 朝阳区) unless that is the start of the next one
// (九龙 九龙城区).
SmallList<std::size_t, 2> Reader::After(const Element* e, std::size_t pos) const {
    SmallList<std::size_t, 2> after;
    if (!e) {
        after.Add(pos);
        return after;
    }
    after.Add(SkipSeparators(text_, e->end));
    const std::size_t repeat = SkipRepeats(e->division, e->end);
    if (repeat != e->end)
        after.Add(SkipSeparators(text_, repeat));
    return after;
}

void Reader::ReadDistricts(const Element* p, const Element* c, std::size_t pos, bool atStart,
                           bool citiesFollow, Chains& chains) const {
    // The city a district must belong to, where one is written or is the only one.
    const std::int32_t city = c ? c->division : p ? table_.MunicipalCity(p->division) : -1;
    Elements districts;
    NamesAt(
        pos, DivisionLevel::kDistrict,
        [&](const Division& d, const DivisionName& n) {
            if (city >= 0)
                return d.parent == city;
            // Without its city a district must be written in full, and a town standing in
            // for one needs its city.
            if (n.shortForm || table_.At(d.parent).withoutDistricts)
                return false;
            return !p || d.province == p->division;
        },
        districts);
    // A town written in place of the district (深圳市华强北街道).
    const bool districtWritten =
        std::any_of(districts.begin(), districts.end(),
                    [&](const Element& e) { return !e.open || BreakAt(text_, e.end); });
    if (!districtWritten && city >= 0)
        TownsAt(pos, city, districts);
    AddChain(p, c, nullptr, atStart, districts.size > 0 || citiesFollow, chains);
    for (const Element& d : districts)
        AddChain(p, c, &d, atStart, false, chains);
}

// Where the street begins: after the divisions, and after the same divisions pasted again
// (广东省深圳市福田区 广东省深圳市福田区联合广场B座), where that repeat names two of them and
// ends with the district or a break. A district name alone is the start of the street
// (郫都区产业园 after 郫都区).
std::size_t Reader::StreetBegin(const DivisionsFound& found, std::size_t pos) const {
    const std::int32_t district =
        found.cityIsDistrict || found.districtAsWritten ? -1 : found.district;
    for (;;) {
        const std::size_t from = SkipSeparators(text_, pos);
        std::size_t at = from;
        bool endsWithDistrict = false;
        int named = 0;
        for (const std::int32_t division : {found.province, found.city, district}) {
            const std::size_t end = FullNameAt(division, at);
            if (end > at) {
                at = SkipSeparators(text_, end);
                endsWithDistrict = division == district;
                ++named;
            }
        }
        if (named < 2 || !(endsWithDistrict || BreakAt(text_, at)))
            return from;
        pos = at;
    }
}

// Zone names are kept as written: two zones of one city read from the same words (开发区 of
// two development zones) read the same.
bool SameReading(const DivisionTable& table, const Chain& a, const Chain& b) {
    const auto town = [&](std::int32_t d) {
        return d >= 0 && table.At(d).level == DivisionLevel::kTown;
    };
    const bool sameDistrict = a.district == b.district ||
                              (town(a.district) && town(b.district) &&
                               table.Name(a.district) == table.Name(b.district)) ||
                              (a.zone && b.zone && a.districtBegin == b.districtBegin &&
                               a.end == b.end && a.city == b.city);
    return a.province == b.province && a.city == b.city && sameDistrict &&
           a.cityIsDistrict == b.cityIsDistrict;
}

struct Choice {
    const Chain* best = nullptr;
    // The first group of equally good readings that disagree, skipped for `best`.
    const Chain* doubtBegin = nullptr;
    const Chain* doubtEnd = nullptr;
};

// The best reading, if exactly one reading is best; otherwise the best of those that are
// not in doubt (a reading that names less). Two towns of one name in one city (城关镇 of two
// counties) read the same.
Choice Choose(const DivisionTable& table, Chains& chains) {
    std::sort(chains.items.begin(), chains.items.begin() + chains.size,
              [](const Chain& a, const Chain& b) { return a.Score() > b.Score(); });
    Choice choice;
    for (std::size_t i = 0; i < chains.size;) {
        std::size_t j = i + 1;
        bool agree = true;
        for (; j < chains.size && chains.items[j].Score() == chains.items[i].Score(); ++j)
            agree = agree && SameReading(table, chains.items[i], chains.items[j]);
        if (agree) {
            choice.best = &chains.items[i];
            return choice;
        }
        if (!choice.doubtBegin) {
            choice.doubtBegin = &chains.items[i];
            choice.doubtEnd = &chains.items[0] + j;
        }
        i = j;
    }
    return choice;
}

// Endings of the names zones go by, longer first, and whether the ending alone is a name
// (高新区 after 成都市; never a bare 新区).
struct ZoneEnding {
    std::string_view text;
    bool alone;
};
constexpr std::array<ZoneEnding, 18> kZoneEndings = {{
    {"高新技术产业开发区", true},
    {"经济技术开发区", true},
    {"高新技术开发区", true},
    {"综合保税区", true},
    {"经济开发区", true},
    {"工业园区", true},
    {"产业园区", false},
    {"高新区", true},
    {"经开区", true},
    {"开发区", true},
    {"保税区", true},
    {"示范区", false},
    {"管理区", false},
    {"实验区", false},
    {"试验区", false},
    {"合作区", false},
    {"新区", false},
    {"新城", false},
}};

// Characters that end a street's name, never a zone's own name.
bool StreetCharacter(char32_t c) {
    constexpr std::u32string_view kStreet = U"路街道巷弄号楼栋室门村组";
    return kStreet.find(c) != kStreet.npos;
}

// The end of a zone's name at `pos` (郑东新区, 高新区, 天府新区): up to four Chinese characters
// of its own name and one of the endings; 0 when there is none.
std::size_t ZoneNameEnd(std::string_view text, std::size_t pos) {
    std::size_t at = pos;
    for (int own = 0; own <= 4; ++own) {
        const std::string_view rest = text.substr(at);
        for (const ZoneEnding& ending : kZoneEndings) {
            if (rest.starts_with(ending.text) && (own > 0 || ending.alone))
                return at + ending.text.size();
        }
        char32_t c = 0;
        const std::size_t length = at < text.size() ? text::DecodeUtf8At(text, at, c) : 0;
        if (length == 0 || !IsIdeograph(c) || StreetCharacter(c))
            return 0;
        at += length;
    }
    return 0;
}

// The readings of a group in doubt, each once.
std::vector<DivisionReading> Doubts(const Reader& reader, const Choice& choice) {
    std::vector<DivisionReading> out;
    for (const Chain* c = choice.doubtBegin; c != choice.doubtEnd && out.size() < 3; ++c) {
        if (!c->complete)
            continue;
        const bool seen = std::any_of(out.begin(), out.end(), [&](const DivisionReading& r) {
            return r.province == c->province && r.city == c->city && r.district == c->district;
        });
        if (seen)
            continue;
        DivisionsFound found;
        found.province = c->province;
        found.city = c->city;
        found.district = c->district;
        found.cityIsDistrict = c->cityIsDistrict;
        found.districtAsWritten = c->zone;
        out.push_back({c->province, c->city, c->district, c->cityIsDistrict,
                       reader.StreetBegin(found, c->end)});
    }
    std::sort(out.begin(), out.end(), [](const DivisionReading& a, const DivisionReading& b) {
        return std::tie(a.province, a.city, a.district) < std::tie(b.province, b.city, b.district);
    });
    return out;
}

}  // namespace

DivisionsFound FindDivisions(const DivisionTable& table, std::string_view address) {
    const Reader reader(table, address);
    Chains chains;
    const std::size_t start = SkipSeparators(address, 0);
    reader.ReadAt(start, true, chains);
    // Text that names no division before the address proper (中国广东省…): the first place
    // where a reading starts.
    for (std::size_t pos = start; chains.size == 0 && pos < address.size();) {
        pos += 1;
        while (pos < address.size() && (static_cast<unsigned char>(address[pos]) & 0xC0) == 0x80)
            ++pos;
        reader.ReadAt(pos, false, chains);
    }
    const Choice choice = Choose(table, chains);
    DivisionsFound found;
    if (choice.doubtBegin)
        found.inDoubt = Doubts(reader, choice);
    const Chain* best = choice.best;
    if (!best)
        return found;
    found.province = best->province;
    found.city = best->city;
    found.district = best->district;
    found.cityIsDistrict = best->cityIsDistrict;
    // A city without districts followed by a town's name that two of its towns share (前海 of
    // 前海街道 and 前海镇): no town is taken, and the city does not stand in for one either.
    if (best->cityIsDistrict && !found.inDoubt.empty() &&
        std::all_of(found.inDoubt.begin(), found.inDoubt.end(),
                    [&](const DivisionReading& r) { return r.city == best->city; })) {
        found.cityIsDistrict = false;
        found.unreadBegin = SkipSeparators(address, best->end);
        return found;
    }
    if (best->zone) {
        found.districtAsWritten = true;
        found.districtBegin = best->districtBegin;
        found.districtEnd = best->end;
    }
    std::size_t end = best->end;
    if (!best->complete && best->cityWritten && best->city >= 0 && found.inDoubt.empty()) {
        const std::size_t at = SkipSeparators(address, end);
        if (const std::size_t zoneEnd = ZoneNameEnd(address, at)) {
            found.districtAsWritten = true;
            found.districtBegin = at;
            found.districtEnd = zoneEnd;
            end = zoneEnd;
        }
    }
    found.unreadBegin = SkipSeparators(address, end);
    found.streetBegin = reader.StreetBegin(found, end);
    return found;
}

namespace {

// Up to this many characters of the address are compared with a name.
constexpr std::size_t kComparedCharacters = 16;

std::u32string Characters(std::string_view text, std::size_t limit) {
    std::u32string out;
    for (std::size_t at = 0; at < text.size() && out.size() < limit;) {
        char32_t c = 0;
        const std::size_t length = text::DecodeUtf8At(text, at, c);
        if (length == 0)
            break;
        out.push_back(c);
        at += length;
    }
    return out;
}

std::size_t EditDistance(std::u32string_view a, std::u32string_view b) {
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j)
        row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] != b[j - 1])});
            diagonal = above;
        }
    }
    return row[b.size()];
}

// The byte length of the first `count` characters of `text`.
std::size_t BytesOf(std::string_view text, std::size_t count) {
    std::size_t at = 0;
    for (; count > 0 && at < text.size(); --count) {
        char32_t c = 0;
        const std::size_t length = text::DecodeUtf8At(text, at, c);
        at += length == 0 ? 1 : length;
    }
    return at;
}

struct Scored {
    DivisionChoice choice;
    std::size_t distance;
    std::size_t order;
};

}  // namespace

std::vector<DivisionChoice> NearestDivisions(const DivisionTable& table, std::int32_t parent,
                                             std::string_view address, std::size_t at,
                                             std::size_t limit) {
    const std::string_view rest = address.substr(std::min(at, address.size()));
    const std::u32string written = Characters(rest, kComparedCharacters);
    std::vector<Scored> scored;
    const std::span<const std::int32_t> children =
        table.At(parent).level == DivisionLevel::kProvince ? table.CitiesOf(parent)
                                                           : table.DistrictsOf(parent);
    for (std::size_t order = 0; order < children.size(); ++order) {
        const std::int32_t child = children[order];
        if (table.At(child).former)
            continue;  // today's name is the one to offer
        const std::u32string full = Characters(table.Name(child), kComparedCharacters);
        const std::string_view shortName = table.ShortName(child);
        // Written short and running into the street (南山大道 in 深圳): put the name before it.
        if (shortName.size() < table.Name(child).size() && rest.starts_with(shortName)) {
            scored.push_back({{child, at, at}, 0, order});
            continue;
        }
        // Misspelt (北戴和区): the words it would replace are those that come nearest.
        std::size_t best = full.size() + 1;
        std::size_t bestLength = 0;
        const std::size_t from = full.size() > 1 ? full.size() - 1 : 1;
        for (std::size_t length = from; length <= full.size() + 1 && length <= written.size();
             ++length) {
            const std::size_t distance =
                EditDistance(std::u32string_view(written).substr(0, length), full);
            if (distance < best) {
                best = distance;
                bestLength = length;
            }
        }
        const std::size_t allowed = full.size() <= 3 ? 1 : 2;
        if (bestLength > 0 && best <= allowed)
            scored.push_back({{child, at, at + BytesOf(rest, bestLength)}, best, order});
    }
    std::stable_sort(scored.begin(), scored.end(), [](const Scored& a, const Scored& b) {
        return a.distance != b.distance ? a.distance < b.distance : a.order < b.order;
    });
    std::vector<DivisionChoice> out;
    for (const Scored& s : scored) {
        if (out.size() == limit)
            break;
        out.push_back(s.choice);
    }
    return out;
}

}  // namespace kelvari::parcel
