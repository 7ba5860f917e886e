/*
 * Splits an address into province, city, district and street through FindDivisions and the
 * built-in division table. It also names the part a failed recognition lacks, and checks phone
 * numbers and postcodes against patterns compiled once and shared. SplitAddress fills the parts
 * top-down, so a failure keeps those found before it.
 */
#include "core/parcel/address_recognition.h"

#include <re2/re2.h>

#include <algorithm>
#include <cstdlib>

#include "core/parcel/address_divisions.h"
#include "core/parcel/division_table.h"
#include "core/text/trim.h"

namespace kelvari::parcel {
namespace {

// The patterns are compiled once per process; RE2 objects are safe to share between threads.
// Matching is RE2's leftmost-first (Perl-like), greedy and linear in the length of the text.
struct Patterns {
    // Optional prefix and hyphen, 3–4 digits, optional hyphen, 5–10 digits, then an optional
    // hyphen and up to 6 digits: 0755-12345678 is 0755, -, 12345678. An 11-digit mobile number
    // fits too, as 3 digits plus 8.
    RE2 landline{"^(\\+?[0-9]{1,3}-)?[0-9]{3,4}-?[0-9]{5,10}-?[0-9]{0,6}$"};
    RE2 mobile{"^(\\+?[0-9]{1,3}-)?1[3-9][0-9]{9}$"};
    RE2 zip{"^[0-9]{6}$"};

    // Aborts on first use if a pattern fails to compile.
    Patterns() {
        for (const RE2* re : {&landline, &mobile, &zip}) {
            if (!re->ok())
                std::abort();  // a typo in a constant above, caught by any test run
        }
    }
};

// Built on first call; C++ runs this initialization once even when threads race to it.
const Patterns& P() {
    static const Patterns patterns;
    return patterns;
}

}  // namespace

std::string_view PartName(RecognitionCode code) {
    switch (code) {
        case RecognitionCode::kSuccess:
            return "";
        case RecognitionCode::kNoProvince:
            return "省份";
        case RecognitionCode::kNoCity:
            return "城市";
        case RecognitionCode::kNoDistrict:
            return "区县";
        case RecognitionCode::kNoStreet:
            return "街道";
        case RecognitionCode::kNoPhone:
            return "联系电话";
        case RecognitionCode::kNoName:
            return "联系人";
        case RecognitionCode::kNoAddress:
            return "地址";
    }
    // Reached only for a value outside the enumerators.
    return "";
}

std::string AddressParts::Joined() const {
    return province + ' ' + city + ' ' + district + ' ' + street;
}

AddressSplit SplitAddress(std::string_view address) {
    const DivisionTable& table = DivisionTable::Builtin();
    const DivisionsFound found = FindDivisions(table, address);
    AddressSplit out;
    AddressParts& parts = out.parts;
    if (found.province < 0) {
        out.code = RecognitionCode::kNoProvince;
        return out;
    }
    parts.province = table.Name(found.province);
    if (found.city < 0) {
        out.code = RecognitionCode::kNoCity;
        return out;
    }
    parts.city = table.Name(found.city);
    // A city without districts is its own district when no town follows it.
    if (found.district < 0 && !found.cityIsDistrict) {
        out.code = RecognitionCode::kNoDistrict;
        return out;
    }
    parts.district = table.Name(found.cityIsDistrict ? found.city : found.district);
    // streetBegin is a byte offset; the rest is trimmed of blanks and stripped of every tab, and
    // is kNoStreet if nothing remains.
    parts.street = text::TrimBlanks(address.substr(found.streetBegin));
    std::erase(parts.street, '\t');
    out.code = parts.street.empty() ? RecognitionCode::kNoStreet : RecognitionCode::kSuccess;
    return out;
}

// Both anchors make PartialMatch a whole-text match; RE2's $ matches only at the end of the text.
bool IsLandline(std::string_view text) {
    return RE2::PartialMatch(text, P().landline);
}
bool IsMobile(std::string_view text) {
    return RE2::PartialMatch(text, P().mobile);
}
bool IsZipCode(std::string_view text) {
    return RE2::PartialMatch(text, P().zip);
}

}  // namespace kelvari::parcel
