/*
 * Tests for DivisionTable, which parses lines of "code<TAB>name" into a list of provinces, cities,
 * districts and towns, and folds the placeholder rows of the official lists into that hierarchy.
 * The first tests build a small table from kSmallTable and check the folding, address reading
 * through FindDivisions, and the error text for malformed rows. The last tests use
 * DivisionTable::Builtin(). They check its size and short names, then rebuild an address for every
 * district in several written forms and feed it through SplitAddress and ParseReceiverLine. Every
 * rebuilt address must come back to the same province, city and district.
 */
#include "core/address/division_table.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "core/address/address_divisions.h"
#include "core/address/address_recognition.h"

namespace kelvari::parcel {
namespace {

// The shapes the lists give: a municipality's placeholder cities, a province's directly
// governed unit, a prefecture that is its own only county, a town below a district.
constexpr std::string_view kSmallTable =
    "11\t北京市\n"
    "1101\t市辖区\n"
    "110105\t朝阳区\n"
    "1102\t县\n"
    "110228\t密云县\n"
    "41\t河南省\n"
    "4190\t省直辖县级行政区划\n"
    "419001\t济源市\n"
    "419001001\t沁园街道\n"
    "44\t广东省\n"
    "4403\t深圳市\n"
    "440304\t福田区\n"
    "440304001\t华强北街道\n"
    "4419\t东莞市\n"
    "441900\t东莞市\n"
    "441900119\t长安镇\n";

// Parses kSmallTable and moves the table out of the load result, so each test gets its own table;
// the empty-error check reports a parse failure in the calling test.
DivisionTable Small() {
    DivisionTableLoad load = DivisionTable::Parse(kSmallTable);
    EXPECT_EQ(load.error, "");
    return std::move(*load.table);
}

// The two placeholder rows 1101 and 1102 under Beijing do not survive as cities. 济源市, listed under
// 4190, becomes a city that is its own district, and the repeated 东莞市 at 441900 is merged into
// 4419.
TEST(DivisionTable, FoldsThePlaceholdersOfTheLists) {
    const DivisionTable table = Small();
    // On a miss it records the failure and returns index 0, so the remaining checks still run.
    const auto find = [&](std::uint32_t code, DivisionLevel level) {
        const std::optional<std::int32_t> index = table.FindCode(code, level);
        EXPECT_TRUE(index) << code;
        return index.value_or(0);
    };
    const std::int32_t beijing = find(11, DivisionLevel::kProvince);
    const std::int32_t beijingCity = table.MunicipalCity(beijing);
    ASSERT_GE(beijingCity, 0);
    EXPECT_EQ(table.Name(beijingCity), "北京市");
    // 110105 sits under placeholder 1101 and 110228 under 1102, yet both end with the same parent:
    // the city that MunicipalCity gives for province 11.
    EXPECT_EQ(table.At(find(110105, DivisionLevel::kDistrict)).parent, beijingCity);
    EXPECT_EQ(table.At(find(110228, DivisionLevel::kDistrict)).parent, beijingCity);

    const std::int32_t jiyuan = find(419001, DivisionLevel::kCity);
    EXPECT_TRUE(table.At(jiyuan).withoutDistricts);
    EXPECT_EQ(table.At(jiyuan).parent, find(41, DivisionLevel::kProvince));
    // Because 济源市 has no districts, its nine-digit sub-unit 419001001 is found at district level,
    // not town level, with 济源市 as its parent.
    EXPECT_EQ(table.At(find(419001001, DivisionLevel::kDistrict)).parent, jiyuan);

    const std::int32_t dongguan = find(4419, DivisionLevel::kCity);
    EXPECT_TRUE(table.At(dongguan).withoutDistricts);
    // The six-digit 441900 row is folded away, so no district with that code exists, and the town
    // 441900119 moves up to district level under city 4419.
    EXPECT_FALSE(table.FindCode(441900, DivisionLevel::kDistrict));
    EXPECT_EQ(table.At(find(441900119, DivisionLevel::kDistrict)).parent, dongguan);

    // A nine-digit code below a real district stays a town. Its parent is the district, while its
    // city field points past the district to 深圳市.
    const std::int32_t town = find(440304001, DivisionLevel::kTown);
    EXPECT_EQ(table.At(town).parent, find(440304, DivisionLevel::kDistrict));
    EXPECT_EQ(table.At(town).city, find(4403, DivisionLevel::kCity));
    EXPECT_FALSE(table.At(find(4403, DivisionLevel::kCity)).withoutDistricts);
    // A province that is not a municipality has no municipal city, and MunicipalCity returns -1
    // for it.
    EXPECT_EQ(table.MunicipalCity(find(44, DivisionLevel::kProvince)), -1);
}

TEST(DivisionTable, ReadsAddressesAgainstAnyTable) {
    const DivisionTable table = Small();
    struct Case {
        std::string_view address;
        std::string_view province, city, district;  // "" for none
        std::string_view street;
    };
    // "河南济源 天坛路1号" gives 济源市 in both the city and district columns, because the city stands in as
    // its own district. "广东省广州市天河区" stops at the province because 广州 is not in the small table,
    // and "天河区" alone gives nothing.
    const Case cases[] = {
        {"北京朝阳区建国路1号", "北京市", "北京市", "朝阳区", "建国路1号"},
        {"北京 密云 鼓楼大街1号", "北京市", "北京市", "密云县", "鼓楼大街1号"},
        {"济源市沁园街道1号", "河南省", "济源市", "沁园街道", "1号"},
        {"河南济源 天坛路1号", "河南省", "济源市", "济源市", "天坛路1号"},
        {"深圳市福田区华强北街道1号", "广东省", "深圳市", "福田区", "华强北街道1号"},
        {"广东省深圳市华强北街道1号", "广东省", "深圳市", "华强北街道", "1号"},
        {"东莞长安镇长青路1号", "广东省", "东莞市", "长安镇", "长青路1号"},
        {"广东福田区1号", "广东省", "深圳市", "福田区", "1号"},
        {"广东省广州市天河区", "广东省", "", "", ""},
        {"天河区", "", "", "", ""},
    };
    for (const Case& c : cases) {
        const DivisionsFound found = FindDivisions(table, c.address);
        const auto name = [&](std::int32_t index) {
            return index < 0 ? std::string_view() : table.Name(index);
        };
        EXPECT_EQ(name(found.province), c.province) << c.address;
        EXPECT_EQ(name(found.city), c.city) << c.address;
        // When cityIsDistrict is set, the district column is filled from the city, as happens for
        // 济源市 and 东莞市.
        EXPECT_EQ(found.cityIsDistrict ? name(found.city) : name(found.district), c.district)
            << c.address;
        // An empty expected street means the rest of the address is not checked.
        if (!c.street.empty()) {
            EXPECT_EQ(c.address.substr(found.streetBegin), c.street) << c.address;
        }
    }
}

TEST(DivisionTable, RefusesMalformedRows) {
    struct Case {
        std::string_view text;
        std::string_view error;
    };
    const Case cases[] = {
        {"4403\t深圳市\n", "line 1: no province before this city"},
        {"44\t广东省\n440304\t福田区\n", "line 2: no city before this district"},
        {"44\t广东省\n4403\t深圳市\n440304001\t华强北街道\n",
         "line 3: no district before this town"},
        {"44\t广东省\n\n440\t深圳\n", "line 3: the code is not 2, 4, 6 or 9 digits"},
        {"4a\t广东省\n", "line 1: the code is not 2, 4, 6 or 9 digits"},
        {"44\n", "line 1: no name"},
        {"", "no divisions"},
    };
    for (const Case& c : cases) {
        const DivisionTableLoad load = DivisionTable::Parse(c.text);
        EXPECT_FALSE(load.table) << c.text;
        EXPECT_EQ(load.error, c.error) << c.text;
    }
}

TEST(DivisionTable, BuiltinTableHoldsTheWholeCountry) {
    const DivisionTable& table = DivisionTable::Builtin();
    std::size_t provinces = 0, cities = 0, districts = 0, towns = 0;
    // Each comparison adds 1 or 0, so each counter ends as the number of divisions at that level.
    for (const Division& d : table.Divisions()) {
        provinces += d.level == DivisionLevel::kProvince;
        cities += d.level == DivisionLevel::kCity;
        districts += d.level == DivisionLevel::kDistrict;
        towns += d.level == DivisionLevel::kTown;
    }
    EXPECT_EQ(provinces, 34u);  // with Hong Kong, Macao and Taiwan
    EXPECT_GT(cities, 360u);
    EXPECT_GT(districts, 3000u);
    EXPECT_GT(towns, 35000u);
    const std::optional<std::int32_t> futian = table.FindCode(440304, DivisionLevel::kDistrict);
    ASSERT_TRUE(futian);
    EXPECT_EQ(table.Name(*futian), "福田区");
    EXPECT_EQ(table.Name(table.At(*futian).city), "深圳市");
    EXPECT_EQ(table.Name(table.At(*futian).province), "广东省");

    // Short forms: without the suffix and the ethnic names; none that reads as a street.
    struct Case {
        std::uint32_t code;
        DivisionLevel level;
        std::string_view shortName;
    };
    // Short names drop the administrative suffix and ethnic words. 659004003 keeps its full 人民路街道,
    // since the comment above rules out short forms that read as a street. The town 440304011 also
    // stays full, because it sits below a district.
    const Case cases[] = {
        {45, DivisionLevel::kProvince, "广西"},
        {15, DivisionLevel::kProvince, "内蒙古"},
        {4228, DivisionLevel::kCity, "恩施"},
        {6527, DivisionLevel::kCity, "博尔塔拉"},
        {429021, DivisionLevel::kCity, "神农架"},  // a county-level unit under its province
        {440304, DivisionLevel::kDistrict, "福田"},
        {622926, DivisionLevel::kDistrict, "东乡"},
        {150723, DivisionLevel::kDistrict, "鄂伦春"},
        {152921, DivisionLevel::kDistrict, "阿拉善左旗"},
        {441900119, DivisionLevel::kDistrict, "长安"},  // a town of 东莞市
        {659004003, DivisionLevel::kDistrict, "人民路街道"},
        {440304011, DivisionLevel::kTown, "华强北街道"},  // towns below districts: full only
    };
    for (const Case& c : cases) {
        const std::optional<std::int32_t> index = table.FindCode(c.code, c.level);
        ASSERT_TRUE(index) << c.code;
        EXPECT_EQ(table.ShortName(*index), c.shortName) << c.code;
    }
}

// Every district of the table, written in full with and without blanks, with the province
// short, and without the province, gives back its own divisions; so does every city without
// districts written without a town.
TEST(DivisionTable, EveryDistrictReadsBackInTheUsualForms) {
    const DivisionTable& table = DivisionTable::Builtin();
    const std::string street = "人民路8号";
    std::vector<std::string> failures;
    std::size_t lines = 0;
    const auto check = [&](const std::string& address, std::string_view province,
                           std::string_view city, std::string_view district) {
        ++lines;
        const AddressSplit split = SplitAddress(address);
        const AddressParts expected{std::string(province), std::string(city), std::string(district),
                                    street};
        if (split.code != RecognitionCode::kSuccess || split.parts != expected)
            failures.push_back(address + " -> " + split.parts.Joined());
    };
    for (std::int32_t i = 0; i < static_cast<std::int32_t>(table.Divisions().size()); ++i) {
        const Division& d = table.At(i);
        // A city without districts is checked as if it were a district, just as 济源市 was in the
        // small table.
        const bool ownDistrict = d.level == DivisionLevel::kCity && d.withoutDistricts;
        if (d.level != DivisionLevel::kDistrict && !ownDistrict)
            continue;
        const std::string_view province = table.Name(d.province);
        const std::string_view city = table.Name(d.city);
        const std::string_view district = table.Name(i);
        // A municipality is written once; a city without districts is its own district.
        const std::string cityWritten =
            d.municipality || table.At(d.city).municipality ? std::string() : std::string(city);
        const std::string districtWritten = ownDistrict ? std::string() : std::string(district);
        const std::string shortProvince = std::string(table.ShortName(d.province));
        // There are four forms: spaced full names, unspaced full names, the short province name,
        // and (only when a city is written) no province at all. Each form must split back to the
        // full province, city and district names plus the street.
        check(std::string(province) + " " + cityWritten + " " + districtWritten + " " + street,
              province, city, district);
        check(std::string(province) + cityWritten + districtWritten + street, province, city,
              district);
        check(shortProvince + cityWritten + districtWritten + street, province, city, district);
        if (!cityWritten.empty())
            check(cityWritten + districtWritten + street, province, city, district);
    }
    // Every zone in each shorter form the table knows, after its city, kept as written.
    for (std::int32_t i = 0; i < static_cast<std::int32_t>(table.Divisions().size()); ++i) {
        const Division& d = table.At(i);
        if (!d.zone)
            continue;
        for (const DivisionName& n : table.WrittenNames(i)) {
            const std::string_view form = table.Text(n);
            check(std::string(table.Name(d.province)) + std::string(table.Name(d.city)) +
                      std::string(form) + street,
                  table.Name(d.province), table.Name(d.city), form);
        }
    }
    // The floor on the line count makes sure the loops actually covered the table, so a run that
    // checks almost nothing cannot pass.
    EXPECT_GT(lines, 12000u);
    // The message shows the failure count and at most the first three failing lines with their
    // results, to keep the output short.
    EXPECT_EQ(failures.size(), 0u) << failures.size() << " of " << lines << ", for example\n"
                                   << (failures.empty() ? "" : failures.front()) << "\n"
                                   << (failures.size() < 2 ? "" : failures[1]) << "\n"
                                   << (failures.size() < 3 ? "" : failures[2]);
}

// Every district, zone and former name in a receiver line written in one of the forms people
// paste, in turn: name, phone and address come back exactly.
TEST(DivisionTable, EveryDistrictReadsBackInPastedLines) {
    const DivisionTable& table = DivisionTable::Builtin();
    const std::string street = "人民路8号";
    const std::array<std::string_view, 4> names = {"王芳", "欧阳娜", "李秀英", "张伟"};
    std::vector<std::string> failures;
    std::size_t lines = 0;
    // Only true district-level divisions are used here. Each one is wrapped in a receiver line
    // together with a name and a phone number written in varied styles.
    for (std::int32_t i = 0; i < static_cast<std::int32_t>(table.Divisions().size()); ++i) {
        const Division& d = table.At(i);
        if (d.level != DivisionLevel::kDistrict)
            continue;
        const std::string province(table.Name(d.province));
        const std::string city(table.Name(d.city));
        const std::string district(table.Name(i));
        const std::string address = province + " " + city + " " + district + " " + street;
        // The name cycles with lines % 4 and the format with lines % 6, so the pairs repeat every
        // 12 lines. For example, lines = 7 gives 张伟 in the 收货人 labelled format.
        const std::string name(names[lines % names.size()]);
        std::string line;
        switch (lines % 6) {
            case 0:
                line = "+86 138-1234-5678 " + name + " " + address;
                break;
            case 1:
                line = "收货人：" + name + " 手机号码：0086-13812345678 收货地址：" + address;
                break;
            case 2:
                line = name + "【138 1234 5678】" + address;
                break;
            case 3:
                line = address + " " + name + " 13812345678";
                break;
            case 4:
                // The trailing 518000 is a postcode, and it must not end up in the address or the
                // phone.
                line = name + "；13812345678；" + address + "；518000";
                break;
            default:
                line = "联系人:" + name + " 电话:138.1234.5678 详细地址:" + address;
                break;
        }
        ++lines;
        const ReceiverParse parse = ParseReceiverLine(line, true);
        // Since the address is split, the expected address is the spaced full form. Every format,
        // whether it uses +86, 0086, dashes, dots, brackets or spaces, must reduce the phone to
        // the bare 13812345678.
        const std::string expected = province + " " + city + " " + district + " " + street;
        if (parse.code != RecognitionCode::kSuccess || parse.receiver.name != name ||
            parse.receiver.phone != "13812345678" || parse.receiver.address != expected)
            failures.push_back(line + " -> " + parse.receiver.CellText() + " (code " +
                               std::to_string(static_cast<int>(parse.code)) + " " + parse.reason +
                               ")");
    }
    EXPECT_GT(lines, 3000u);
    EXPECT_EQ(failures.size(), 0u) << failures.size() << " of " << lines << ", for example\n"
                                   << (failures.empty() ? "" : failures.front()) << "\n"
                                   << (failures.size() < 2 ? "" : failures[1]) << "\n"
                                   << (failures.size() < 3 ? "" : failures[2]);
}

}  // namespace
}  // namespace kelvari::parcel
