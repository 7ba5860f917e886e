#pragma once
// One receiver (or sender) contact as found in a contact text: the four fields of an order
// table cell.

#include <string>

namespace kelvari::parcel {

struct Receiver {
    std::string name;     // contact person
    std::string phone;    // mobile or landline number
    std::string address;  // after validation: province, city, district and street, blank-joined
    std::string zip;      // six digits, "000000" when the text has none

    // The text a cell holds: the four fields joined with ",".
    std::string CellText() const { return name + ',' + phone + ',' + address + ',' + zip; }

    friend bool operator==(const Receiver&, const Receiver&) = default;
};

}  // namespace kelvari::parcel
