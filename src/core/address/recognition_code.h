#pragma once
// The vocabulary of what a receiver line parse or an address split found missing, and of what
// it offers instead.

#include <string>
#include <string_view>

namespace kelvari::parcel {

// The values are part of the program's vocabulary (stored and shown as numbers), so they are
// fixed.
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

// A way to read a refused address: the division offered (北戴河区; 沈阳市 铁西区 where the
// address fits two places), and the address with it, to check again.
struct AddressSuggestion {
    std::string choice;
    std::string address;

    friend bool operator==(const AddressSuggestion&, const AddressSuggestion&) = default;
};

}  // namespace kelvari::parcel
