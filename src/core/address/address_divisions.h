#pragma once
// Finding the province, city and district an address names, against the division table: full
// names and short forms, with or without blanks, a province left out (深圳市福田区) or a city left
// out (广东省福田区) where the rest names it unambiguously, and only divisions that belong
// together.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "core/address/division_table.h"

namespace kelvari::parcel {

// One reading of an address: the divisions it names.
struct DivisionReading {
    std::int32_t province = -1;  // indices into the table; -1 for none
    std::int32_t city = -1;
    std::int32_t district = -1;
    bool cityIsDistrict = false;
    std::size_t streetBegin = 0;
};

struct DivisionsFound {
    std::int32_t province = -1;  // indices into the table; -1 for not found
    std::int32_t city = -1;
    // A district, a zone or a former name, or the town written in place of the district; -1
    // also for a zone the table does not know (郑东新区), which `districtAsWritten` then gives.
    std::int32_t district = -1;
    bool cityIsDistrict = false;  // a city without districts, and no town of it was written
    // The district is kept as the address writes it (a zone: 高新区, 北戴河新区), in
    // [districtBegin, districtEnd).
    bool districtAsWritten = false;
    std::size_t districtBegin = 0;
    std::size_t districtEnd = 0;
    std::size_t streetBegin = 0;  // byte offset of what follows the last division
    // Where the address names more than one place equally well (铁西区 of 沈阳 and of 鞍山): up
    // to three of them, none of which was taken.
    std::vector<DivisionReading> inDoubt;
    // Where the reading stops short of a district (or of a city): where the text it could not
    // read begins.
    std::size_t unreadBegin = 0;
};

// The divisions at the start of `address` (after anything that names none), the way a person
// reads them: the reading that names the most, where exactly one such reading exists. A short
// form is taken only before a lower division of its own, or before a break (a blank, a comma,
// a digit, the end): 福田 in 深圳福田 华强北路, not 南山 in 深圳南山大道. A name is taken whole:
// 北戴河新区 is no 北戴河区, 岳阳市 no 岳阳县. After a city written out, a word of the kinds
// zones are named with (郑东新区, 高新区, 经开区) is taken as its district when no district of the
// table follows.
DivisionsFound FindDivisions(const DivisionTable& table, std::string_view address);

struct DivisionChoice {
    std::int32_t division = -1;
    std::size_t replaceBegin = 0;  // the text of the address it would replace (empty: insert)
    std::size_t replaceEnd = 0;
};

// The divisions of `parent` (a city's districts, or a province's cities) whose names are
// nearest to the text at `at`, closest first, at most `limit`; none that is far off.
std::vector<DivisionChoice> NearestDivisions(const DivisionTable& table, std::int32_t parent,
                                             std::string_view address, std::size_t at,
                                             std::size_t limit);

}  // namespace kelvari::parcel
