#include "core/parcel/address_divisions.h"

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
constexpr std::array<std::string_view, 7> kDistrictTails = {"自治县", "自治旗", "新区", "区",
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
    std::size_t end;  // after the name and the suffix taken with it
    bool shortForm;   // written short (or without its suffix)
    bool open;        // short with no suffix after it: needs a break when nothing follows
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

    auto Score() const { return std::make_tuple(complete, written, end, fullNames); }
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
        const Element e{name.division, pos + name.length, name.shortForm, name.shortForm};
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
                    add({e.division, e.end + tail.size(), e.shortForm, false});
                    break;
                }
            }
        }
        add(e);
    }
}

void Reader::TownsAt(std::size_t pos, std::int32_t city, Elements& out) const {
    const std::string_view rest = text_.substr(pos);
    for (const DivisionName& name : table_.TownNamesStartingLike(rest)) {
        if (table_.At(name.division).city == city && rest.starts_with(table_.Text(name)))
            out.Add({name.division, pos + name.length, false, false});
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

    Chain chain{-1, -1, -1, false, false, 0, 0, last->end};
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
// (广东省深圳市福田区 广东省深圳市福田区联合广场B座), where that repeat ends with the district or
// a break.
std::size_t Reader::StreetBegin(const DivisionsFound& found, std::size_t pos) const {
    const std::int32_t district = found.cityIsDistrict ? -1 : found.district;
    for (;;) {
        const std::size_t from = SkipSeparators(text_, pos);
        std::size_t at = from;
        bool endsWithDistrict = false;
        for (const std::int32_t division : {found.province, found.city, district}) {
            const std::size_t end = FullNameAt(division, at);
            if (end > at) {
                at = SkipSeparators(text_, end);
                endsWithDistrict = division == district;
            }
        }
        if (at == from || !(endsWithDistrict || BreakAt(text_, at)))
            return from;
        pos = at;
    }
}

// The best reading, if exactly one reading is best; otherwise the best of those that are
// not in doubt (a reading that names less). Two towns of one name in one city (城关镇 of two
// counties) read the same.
const Chain* Choose(const DivisionTable& table, Chains& chains) {
    std::sort(chains.items.begin(), chains.items.begin() + chains.size,
              [](const Chain& a, const Chain& b) { return a.Score() > b.Score(); });
    const auto same = [&](const Chain& a, const Chain& b) {
        const bool sameDistrict =
            a.district == b.district || (a.district >= 0 && b.district >= 0 &&
                                         table.At(a.district).level == DivisionLevel::kTown &&
                                         table.At(b.district).level == DivisionLevel::kTown &&
                                         table.Name(a.district) == table.Name(b.district));
        return a.province == b.province && a.city == b.city && sameDistrict &&
               a.cityIsDistrict == b.cityIsDistrict;
    };
    for (std::size_t i = 0; i < chains.size;) {
        std::size_t j = i + 1;
        bool agree = true;
        for (; j < chains.size && chains.items[j].Score() == chains.items[i].Score(); ++j)
            agree = agree && same(chains.items[i], chains.items[j]);
        if (agree)
            return &chains.items[i];
        i = j;
    }
    return nullptr;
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
    const Chain* best = Choose(table, chains);
    if (!best)
        return {};
    DivisionsFound found{best->province, best->city, best->district, best->cityIsDistrict, 0};
    found.streetBegin = reader.StreetBegin(found, best->end);
    return found;
}

}  // namespace kelvari::parcel
