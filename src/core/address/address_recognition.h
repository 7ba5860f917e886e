#pragma once
// Recognition of free-form contact texts: the province, city, district and street of a Chinese
// postal address, and whole-text checks of phone numbers and postcodes. A receiver line is read
// by ParseReceiverLine (receiver_line.h, included here for the callers of this header).
// Pure text logic on UTF-8; safe to call from any thread.

#include <string>
#include <string_view>
#include <vector>

#include "core/address/receiver.h"
#include "core/address/receiver_line.h"
#include "core/address/recognition_code.h"

namespace kelvari::parcel {

struct AddressParts {
    std::string province;
    std::string city;
    std::string district;
    std::string street;

    // The four parts joined with single blanks: the normalised address written back to fields.
    std::string Joined() const;

    friend bool operator==(const AddressParts&, const AddressParts&) = default;
};

struct AddressSplit {
    RecognitionCode code = RecognitionCode::kNoProvince;  // kSuccess .. kNoStreet
    AddressParts parts;  // on failure, the parts found before the missing one
    // A district written under a former name (下城区) keeps it; this is its name of today
    // (拱墅区) where one county holds it now, else "".
    std::string districtToday;
    // On failure, the nearest divisions (at most three), closest first.
    std::vector<AddressSuggestion> suggestions;
};

// Splits an address into its four parts against the table of administrative divisions
// (DivisionTable::Builtin): the parts get their official names (浙江 -> 浙江省, 广西 ->
// 广西壮族自治区, 恩施州 -> 恩施土家族苗族自治州); a municipality (北京, 上海, 天津, 重庆) is
// its own city; a city without districts (东莞市, 济源市) has the town written after it as its
// district, or itself when none is written. A zone (合肥高新技术产业开发区, 高新区, 郑东新区) and
// a former name (下城区) are kept as written. The street is what follows the last division,
// exactly as written. An address naming no division, or divisions that do not belong together,
// fails with the code of the first part that could not be found, and with suggestions where the
// table has near ones.
AddressSplit SplitAddress(std::string_view address);

// "可能是北戴河区、海港区" for a split's suggestions; "" when there are none.
std::string SuggestionText(const std::vector<AddressSuggestion>& suggestions);

// Whole-text checks of a phone number or postcode, exactly as typed (no trimming).
bool IsLandline(std::string_view text);
bool IsMobile(std::string_view text);
bool IsZipCode(std::string_view text);

}  // namespace kelvari::parcel
