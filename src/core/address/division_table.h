#pragma once
// China's administrative divisions as address recognition needs them: provinces, prefecture-level
// cities, county-level districts and towns, each with the names people write for it (the full
// name and, where one exists, the short form: 广东, 深圳, 福田, 内蒙古, 恩施). Immutable once
// built, so one table serves every thread.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kelvari::parcel {

enum class DivisionLevel : std::uint8_t {
    kProvince = 1,
    kCity = 2,
    // A county-level division, or a town where it stands in for one: the units without
    // districts (东莞市, 中山市, 儋州市, 嘉峪关市, and the county-level cities and counties a
    // province governs directly, such as 济源市 and 仙桃市) are cities whose districts are towns.
    kDistrict = 3,
    kTown = 4,  // below a county-level district
};

struct Division {
    std::uint32_t code = 0;  // 2, 4, 6 or 9 digits as the source gives it
    DivisionLevel level = DivisionLevel::kProvince;
    bool withoutDistricts = false;  // a city whose next level is its towns
    bool municipality = false;      // 北京市, 天津市, 上海市, 重庆市 and their one city
    // A zone the statistics count as a county (合肥高新技术产业开发区, 北戴河新区): people write
    // it as the district, in full or short (高新区), and it is kept as written.
    bool zone = false;
    // A county-level name of an earlier release (下城区, 会理县): still written and understood,
    // kept as written; `today` is the county that holds the place now, where one does.
    bool former = false;
    std::int32_t parent = -1;      // index of the division above; -1 for a province
    std::int32_t province = -1;    // index of its province (its own for a province)
    std::int32_t city = -1;        // index of its city, for cities and below
    std::int32_t today = -1;       // for a former name: the county of today, or -1
    std::uint32_t nameOffset = 0;  // in the table's name text
    std::uint16_t nameLength = 0;
};

// What a division's name is made of, which decides the suffixes it takes: 省 or 自治区; 市, 州
// or 盟; 区, 县, 市 or 旗 (also for the county-level units a province governs directly, such as
// 神农架林区); 街道, 镇 or 乡.
enum class NameKind : std::uint8_t { kProvince, kCity, kCounty, kTown };

// One written form of a division's name.
struct DivisionName {
    std::uint32_t offset = 0;  // in the table's name text
    std::uint16_t length = 0;  // bytes
    bool shortForm = false;    // 深圳 for 深圳市
    // A short form, or a name without a division suffix of its own (九龙): people may add one
    // (九龙市, 恩施州, 密云县).
    bool takesSuffix = false;
    bool zone = false;  // a written form of a zone (高新区 of 合肥高新技术产业开发区)
    std::int32_t division = -1;
};

struct DivisionTableLoad;

class DivisionTable {
public:
    // Builds a table from lines "code<TAB>name", parents before their children. A 4-digit city
    // named 市辖区 or 县 is the single city of a municipality and takes the province's name; one
    // named 省直辖县级行政区划 (or 自治区直辖县级行政区划) stands for the county-level units under
    // it, which become cities without districts; a city whose only county-level entry is itself
    // (东莞市) is a city without districts. A third field marks a county-level row: "zone" (a
    // zone of the statistics), "former TODAY" (a former name; TODAY is the code of the county, 4
    // digits of only the city, that holds it now) or "former-zone CITY"; former names may come
    // anywhere and are placed after the other rows.
    static DivisionTableLoad Parse(std::string_view text);

    // The table built into the program, parsed on first use.
    static const DivisionTable& Builtin();

    DivisionTable(DivisionTable&&) = default;
    DivisionTable& operator=(DivisionTable&&) = default;

    const std::vector<Division>& Divisions() const { return divisions_; }
    const Division& At(std::int32_t index) const { return divisions_[index]; }
    std::string_view Name(const Division& d) const { return Text(d.nameOffset, d.nameLength); }
    std::string_view Name(std::int32_t index) const { return Name(divisions_[index]); }
    std::string_view Text(const DivisionName& n) const { return Text(n.offset, n.length); }
    // The division with a code (a scan of the table, for tests and tools).
    std::optional<std::int32_t> FindCode(std::uint32_t code, DivisionLevel level) const;
    // Every written form the table knows of a division (a scan, for tests and tools).
    std::vector<DivisionName> WrittenNames(std::int32_t division) const;
    NameKind KindOfName(std::int32_t index) const;
    // The short form people write (深圳 for 深圳市, 恩施 for 恩施土家族苗族自治州), or the full
    // name where there is none.
    std::string_view ShortName(std::int32_t index) const;
    // The one city of a municipality; -1 for other provinces.
    std::int32_t MunicipalCity(std::int32_t province) const;
    // The county-level divisions of a city (districts, zones, former names; for a city without
    // districts its towns), in table order.
    std::span<const std::int32_t> DistrictsOf(std::int32_t city) const;
    // The cities of a province, in table order.
    std::span<const std::int32_t> CitiesOf(std::int32_t province) const;

    // The names that could begin at the start of `text` (those sharing its first two
    // characters), longest first; the caller checks which of them `text` starts with.
    // Provinces, cities and districts; towns below districts are kept apart.
    std::span<const DivisionName> NamesStartingLike(std::string_view text) const;
    std::span<const DivisionName> TownNamesStartingLike(std::string_view text) const;

    std::size_t MemoryBytes() const;

private:
    DivisionTable() = default;
    std::string_view Text(std::uint32_t offset, std::uint16_t length) const {
        return std::string_view(names_).substr(offset, length);
    }

    struct NameIndex {
        std::vector<DivisionName> names;  // grouped by their first two characters
        // Open addressing on the first two characters: key, and where their group begins.
        std::vector<std::uint64_t> keys;
        std::vector<std::uint32_t> begins;
        std::vector<std::uint32_t> ends;
        int shift = 60;  // 64 less the bits of the slot count
        std::size_t Slot(std::uint64_t key) const {
            return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> shift);
        }
        std::span<const DivisionName> Find(std::uint64_t key) const;
        void Build(const std::vector<DivisionName>& all, const std::string& text);
        std::size_t MemoryBytes() const;
    };

    friend class DivisionTableBuilder;
    std::string names_;  // every name and written form, referred to by offset
    std::vector<Division> divisions_;
    std::vector<std::int32_t> municipalCity_;  // by division index; -1 but for municipalities
    // Children lists for suggestions: `children_[childBegin_[i] .. childBegin_[i + 1])` are the
    // districts of city i or the cities of province i.
    std::vector<std::int32_t> children_;
    std::vector<std::uint32_t> childBegin_;
    NameIndex main_;
    NameIndex towns_;
};

struct DivisionTableLoad {
    std::optional<DivisionTable> table;
    std::string error;  // on failure: which line and why
};

// The built-in rows and where they come from (package and version).
std::string_view BuiltinDivisionText();
std::string_view BuiltinDivisionSource();

}  // namespace kelvari::parcel
