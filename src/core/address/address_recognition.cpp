/*
 * Splits a free-form address by calling FindDivisions once on the built-in table, then checking
 * province, city, district and street in that order. A failure therefore reports the first level
 * missing and keeps the parts found before it. On failure Suggest offers the readings left in
 * doubt or, when the parent of the missing level is known, that parent's children with the nearest
 * names. Phone and postcode checks match three anchored patterns that are built once, on first
 * use.
 */
#include "core/address/address_recognition.h"

#include <re2/re2.h>

#include <algorithm>
#include <cstdlib>

#include "core/address/address_divisions.h"
#include "core/address/division_table.h"
#include "core/text/trim.h"

namespace kelvari::parcel {
namespace {

// The patterns are compiled once per process; RE2 objects are safe to share between threads.
// Matching is RE2's leftmost-first (Perl-like), greedy and linear in the length of the text.
struct Patterns {
    // An optional country prefix and hyphen, a 3–4 digit area code, an optional hyphen, 5–10
    // digits, then an optional hyphen and up to six extension digits. 010-12345678 matches, and so
    // does an eleven-digit mobile such as 13812345678 (area 1381, number 2345678).
    RE2 landline{"^(\\+?[0-9]{1,3}-)?[0-9]{3,4}-?[0-9]{5,10}-?[0-9]{0,6}$"};
    // A 1, a digit from 3 to 9 and nine more: eleven digits, as 13812345678, optionally after a
    // prefix such as +86-.
    RE2 mobile{"^(\\+?[0-9]{1,3}-)?1[3-9][0-9]{9}$"};
    RE2 zip{"^[0-9]{6}$"};

    Patterns() {
        for (const RE2* re : {&landline, &mobile, &zip}) {
            if (!re->ok())
                std::abort();  // a typo in a constant above, caught by any test run
        }
    }
};

// Built on first use, and only once even when several callers arrive together.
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
    return "";
}

// Blanks are written around empty parts too, so an empty district gives two blanks in a row.
std::string AddressParts::Joined() const {
    return province + ' ' + city + ' ' + district + ' ' + street;
}

namespace {

// {"广东省", "", "福田区"} gives "广东省 福田区": an empty part adds no separator.
std::string JoinNonEmpty(std::initializer_list<std::string_view> parts) {
    std::string out;
    for (std::string_view part : parts) {
        if (part.empty())
            continue;
        if (!out.empty())
            out += ' ';
        out += part;
    }
    return out;
}

std::string StreetOf(std::string_view address, std::size_t begin) {
    // begin is clamped, so an offset past the end gives an empty street instead of an exception
    // from substr.
    std::string street = text::TrimBlanks(address.substr(std::min(begin, address.size())));
    std::erase(street, '\t');
    return street;
}

// The places an ambiguous address fits, or the divisions nearest to what the address wrote
// where it names none.
std::vector<AddressSuggestion> Suggest(const DivisionTable& table, std::string_view address,
                                       const DivisionsFound& found, RecognitionCode code) {
    constexpr std::size_t kMost = 3;
    std::vector<AddressSuggestion> out;
    if (code == RecognitionCode::kNoStreet)
        return out;
    for (const DivisionReading& r : found.inDoubt) {
        const std::int32_t district = r.cityIsDistrict ? r.city : r.district;
        const bool municipal = table.At(r.city).municipality;
        AddressSuggestion s;
        // A municipality's city carries its province's name, so the choice leaves it out; the full
        // address keeps it, as SplitAddress's parts do.
        s.choice = JoinNonEmpty({table.Name(r.province), municipal ? "" : table.Name(r.city),
                                 district >= 0 ? table.Name(district) : ""});
        s.address = JoinNonEmpty({table.Name(r.province), table.Name(r.city),
                                  district >= 0 ? table.Name(district) : "",
                                  StreetOf(address, r.streetBegin)});
        out.push_back(std::move(s));
    }
    if (!out.empty())
        return out;
    // A missing district needs a found city, and a missing city needs a found province; a missing
    // province gets no suggestion.
    const bool noDistrict = code == RecognitionCode::kNoDistrict && found.city >= 0;
    const bool noCity = code == RecognitionCode::kNoCity && found.province >= 0;
    if (!noDistrict && !noCity)
        return out;
    const std::int32_t parent = noDistrict ? found.city : found.province;
    for (const DivisionChoice& c :
         NearestDivisions(table, parent, address, found.unreadBegin, kMost)) {
        AddressSuggestion s;
        s.choice = table.Name(c.division);
        // The street starts after the text the choice replaces, so the misread name is not
        // repeated in the suggested address.
        const std::string rest = StreetOf(address, c.replaceEnd);
        s.address =
            noDistrict
                ? JoinNonEmpty({table.Name(found.province), table.Name(found.city), s.choice, rest})
                : JoinNonEmpty({table.Name(found.province), s.choice, rest});
        out.push_back(std::move(s));
    }
    return out;
}

}  // namespace

AddressSplit SplitAddress(std::string_view address) {
    const DivisionTable& table = DivisionTable::Builtin();
    const DivisionsFound found = FindDivisions(table, address);
    AddressSplit out;
    AddressParts& parts = out.parts;
    // Returns a copy of out, so the parts filled before the failure stay in the result.
    const auto fail = [&](RecognitionCode code) {
        out.code = code;
        out.suggestions = Suggest(table, address, found, code);
        return out;
    };
    if (found.province < 0)
        return fail(RecognitionCode::kNoProvince);
    parts.province = table.Name(found.province);
    if (found.city < 0)
        return fail(RecognitionCode::kNoCity);
    parts.city = table.Name(found.city);
    if (found.districtAsWritten) {
        parts.district =
            address.substr(found.districtBegin, found.districtEnd - found.districtBegin);
    } else if (found.district >= 0 || found.cityIsDistrict) {
        const std::int32_t district = found.cityIsDistrict ? found.city : found.district;
        parts.district = table.Name(district);
        // AddFormer leaves today at -1 for a former zone and for a former name of a city, so only
        // a former county yields districtToday.
        if (const Division& d = table.At(district); d.former && d.today >= 0)
            out.districtToday = table.Name(d.today);
    } else {
        return fail(RecognitionCode::kNoDistrict);
    }
    parts.street = StreetOf(address, found.streetBegin);
    if (parts.street.empty())
        return fail(RecognitionCode::kNoStreet);
    out.code = RecognitionCode::kSuccess;
    return out;
}

std::string SuggestionText(const std::vector<AddressSuggestion>& suggestions) {
    if (suggestions.empty())
        return {};
    std::string text = "可能是";
    for (std::size_t i = 0; i < suggestions.size(); ++i) {
        if (i > 0)
            text += "、";
        text += suggestions[i].choice;
    }
    return text;
}

bool IsLandline(std::string_view text) {
    // The pattern's anchors make PartialMatch check the whole text; nothing is trimmed, so a
    // leading blank fails.
    return RE2::PartialMatch(text, P().landline);
}
bool IsMobile(std::string_view text) {
    return RE2::PartialMatch(text, P().mobile);
}
bool IsZipCode(std::string_view text) {
    return RE2::PartialMatch(text, P().zip);
}

}  // namespace kelvari::parcel
