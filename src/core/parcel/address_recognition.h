#pragma once
// Recognition of free-form contact texts: the phone number, postcode, name and address of a
// receiver line, and the province, city, district and street of a Chinese postal address.
// Pure text logic on UTF-8; safe to call from any thread.

#include <string>
#include <string_view>
#include <vector>

#include "core/parcel/receiver.h"

namespace kelvari::parcel {

// What a split or a line parse found missing. The values are part of the program's vocabulary
// (stored and shown as numbers), so they are fixed.
enum class RecognitionCode : int {
    kSuccess = 0,
    kNoProvince = 1,
    kNoCity = 2,
    kNoDistrict = 3,
    kNoStreet = 4,
    kNoPhone = 5,
    kNoName = 6,
    kNoAddress = 7,
};

// The name of the missing part that messages insert: "省份", "城市", "区县", "街道", "联系电话",
// "联系人", "地址"; "" for success.
std::string_view PartName(RecognitionCode code);

struct AddressParts {
    std::string province;
    std::string city;
    std::string district;
    std::string street;

    // The four parts joined with single blanks: the normalised address written back to fields.
    std::string Joined() const;

    friend bool operator==(const AddressParts&, const AddressParts&) = default;
};

// A way to read a refused address: the division offered (北戴河区; 沈阳市 铁西区 where the
// address fits two places), and the address with it, to check again.
struct AddressSuggestion {
    std::string choice;
    std::string address;

    friend bool operator==(const AddressSuggestion&, const AddressSuggestion&) = default;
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

struct ReceiverParse {
    RecognitionCode code = RecognitionCode::kNoPhone;  // any of the eight codes
    // On failure the fields found so far: the phone and zip once found; for kNoName with a lone
    // text the address, for kNoAddress with a lone text the name.
    Receiver receiver;
};

// Finds phone, postcode, name and address in a receiver line such as
// "张三,18888888888,广东省 深圳市 福田区 联合广场B座,000000", in any order of the fields. With
// `splitAddress` the address must also split, and on success it is replaced by its normalised
// form; the code is then the split's.
ReceiverParse ParseReceiverLine(std::string_view line, bool splitAddress);

}  // namespace kelvari::parcel
