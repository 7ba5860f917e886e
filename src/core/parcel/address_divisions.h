#pragma once
// Finding the province, city and district an address names, against the division table: full
// names and short forms, with or without blanks, a province left out (深圳市福田区) or a city left
// out (广东省福田区) where the rest names it unambiguously, and only divisions that belong
// together.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/parcel/division_table.h"

namespace kelvari::parcel {

struct DivisionsFound {
    std::int32_t province = -1;  // indices into the table; -1 for not found
    std::int32_t city = -1;
    std::int32_t district = -1;   // a district, or the town written in its place
    bool cityIsDistrict = false;  // a city without districts, and no town of it was written
    std::size_t streetBegin = 0;  // byte offset of what follows the last division
};

// The divisions at the start of `address` (after anything that names none), the way a person
// reads them: the reading that names the most, where exactly one such reading exists. A short
// form is taken only before a lower division of its own, or before a break (a blank, a comma,
// a digit, the end): 福田 in 深圳福田 华强北路, not 南山 in 深圳南山大道.
DivisionsFound FindDivisions(const DivisionTable& table, std::string_view address);

}  // namespace kelvari::parcel
