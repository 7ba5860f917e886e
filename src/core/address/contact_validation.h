#pragma once
// Validation of contact texts with the program's messages: an order table cell, the sender
// address book form, and the inline checks of the single parcel editor's boxes.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/address/address_recognition.h"
#include "core/address/receiver.h"

namespace kelvari::parcel {

// Titles of the order table's contact columns, inserted into validation messages.
inline constexpr std::string_view kSenderColumnTitle = "发货信息";
inline constexpr std::string_view kReceiverColumnTitle = "收货信息";

// "<what>中未找到<part name>", for example 收货信息中未找到联系电话; with a reason
// "<what>中未找到<part name>：<reason>", for example
// 收货信息中未找到联系人：联系人“+86”含有数字或符号.
std::string NotFoundMessage(std::string_view what, RecognitionCode code,
                            std::string_view reason = {});
// "无效的<column title>", for example 无效的发货信息.
std::string InvalidCellMessage(std::string_view columnTitle);

struct ContactCellCheck {
    bool valid = false;
    RecognitionCode code = RecognitionCode::kSuccess;  // meaningful for a non-empty cell
    Receiver receiver;   // as ParseReceiverLine found it, the address normalised when valid
    std::string cell;    // valid: the normalised cell text, name,phone,address,zip
    std::string status;  // invalid: the text for the row's status column, with the parse's reason
    std::string districtToday;                   // see ReceiverParse
    std::vector<AddressSuggestion> suggestions;  // see ReceiverParse
};

// Checks the text of a contact cell of the order table (address split included); the column
// title goes into the status message.
ContactCellCheck ValidateContactCell(std::string_view cellText, std::string_view columnTitle);

// The four entry boxes of the sender address book form.
struct SenderFormFields {
    std::string contact;
    std::string address;
    std::string phone;
    std::string postcode;  // may be empty
};

struct SenderFormCheck {
    SenderFormFields fields;  // each text trimmed
    std::string message;      // the first failing check's message; "" when all is valid
};

SenderFormCheck ValidateSenderForm(const SenderFormFields& typed);

// Inline field checks run when a box loses the focus. Before a check the box's label shows the
// field's hint in kHintColour and the tick is hidden; afterwards either the label shows an
// error in kErrorColour, or the label is hidden and the tick shown.
inline constexpr std::string_view kPhoneFieldHint = "手机号或固话";
inline constexpr std::string_view kAddressFieldHint = "详细的地址";
inline constexpr std::uint32_t kHintColour = 0x8C8C8C;   // 0xRRGGBB, grey
inline constexpr std::uint32_t kErrorColour = 0xFF0000;  // 0xRRGGBB, red

struct FieldCheck {
    std::string text;  // to write back into the box: trimmed; an address also normalised
    bool valid = false;
    std::string error;  // the label text when not valid
    // An address that does not split: the divisions it may mean, to offer as choices.
    std::vector<AddressSuggestion> suggestions;
    // An address that splits with a former district name: "下城区今为拱墅区"; else "".
    std::string note;
};

// A phone as the cell's check reads it (see ReadPhone), written back in the form it writes.
FieldCheck CheckPhoneField(std::string_view boxText);
FieldCheck CheckAddressField(std::string_view boxText);

}  // namespace kelvari::parcel
