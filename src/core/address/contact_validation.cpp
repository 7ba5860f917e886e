/*
 * Turns recognition results into the program's messages and the texts to write back. A table cell
 * is parsed with ParseReceiverLine as a sender or a person, according to its column title. The
 * sender form stops at its first failing field. The editor's boxes are trimmed, checked, and
 * replaced by their normalised form.
 */
#include "core/address/contact_validation.h"

#include "core/address/receiver_line.h"
#include "core/text/trim.h"

namespace kelvari::parcel {

std::string NotFoundMessage(std::string_view what, RecognitionCode code, std::string_view reason) {
    std::string message(what);
    message += "中未找到";
    message += PartName(code);
    // The full-width colon and the reason are added only when a reason is given.
    if (!reason.empty()) {
        message += "：";
        message += reason;
    }
    return message;
}

std::string InvalidCellMessage(std::string_view columnTitle) {
    return "无效的" + std::string(columnTitle);
}

ContactCellCheck ValidateContactCell(std::string_view cellText, std::string_view columnTitle) {
    ContactCellCheck check;
    // An empty cell is not parsed, and code keeps its default kSuccess.
    if (cellText.empty()) {
        check.status = InvalidCellMessage(columnTitle);
        return check;
    }
    // Only the exact sender title parses as a sender; every other title, the receiver's included,
    // parses as a person.
    ReceiverParse parse = ParseReceiverLine(
        cellText, true,
        columnTitle == kSenderColumnTitle ? ContactKind::kSender : ContactKind::kPerson);
    check.code = parse.code;
    check.receiver = std::move(parse.receiver);
    check.districtToday = std::move(parse.districtToday);
    check.suggestions = std::move(parse.suggestions);
    if (check.code != RecognitionCode::kSuccess) {
        check.status = NotFoundMessage(columnTitle, check.code, parse.reason);
        return check;
    }
    check.valid = true;
    // A valid cell is rewritten from the parsed receiver, so the table shows its normalised text.
    check.cell = check.receiver.CellText();
    return check;
}

SenderFormCheck ValidateSenderForm(const SenderFormFields& typed) {
    SenderFormCheck check;
    SenderFormFields& f = check.fields;
    f.contact = text::TrimBlanks(typed.contact);
    f.address = text::TrimBlanks(typed.address);
    // Trimming matters here, because IsLandline, IsMobile and IsZipCode do not trim.
    f.phone = text::TrimBlanks(typed.phone);
    f.postcode = text::TrimBlanks(typed.postcode);

    // The checks run in this order: contact, address, split, phone, phone format, postcode. Only
    // the first failure's message is kept, and the fields come back trimmed either way.
    if (f.contact.empty()) {
        check.message = "联系人不能为空！";
    } else if (f.address.empty()) {
        check.message = "联系地址不能为空！";
    } else if (const AddressSplit split = SplitAddress(f.address);
               split.code != RecognitionCode::kSuccess) {
        check.message = NotFoundMessage("发货地址", split.code);
    } else if (f.phone.empty()) {
        check.message = "联系电话不能为空！";
    } else if (!IsLandline(f.phone) && !IsMobile(f.phone)) {
        check.message = "联系电话错误！";
    } else if (!f.postcode.empty() && !IsZipCode(f.postcode)) {
        check.message = "邮政编码错误！";
    }
    return check;
}

FieldCheck CheckPhoneField(std::string_view boxText) {
    FieldCheck check;
    check.text = text::TrimBlanks(boxText);
    if (check.text.empty()) {
        check.error = "不能为空";
        return check;
    }
    // The box goes into a cell that the cell's check reads again: it takes what that check takes.
    std::string phone = ReadPhone(check.text);
    // An empty ReadPhone result is taken as a phone it could not read.
    if (phone.empty()) {
        check.error = "格式错误";
        return check;
    }
    check.text = std::move(phone);
    check.valid = true;
    return check;
}

FieldCheck CheckAddressField(std::string_view boxText) {
    FieldCheck check;
    check.text = text::TrimBlanks(boxText);
    if (check.text.empty()) {
        check.error = "不能为空";
        return check;
    }
    AddressSplit split = SplitAddress(check.text);
    if (split.code != RecognitionCode::kSuccess) {
        check.error = "缺少" + std::string(PartName(split.code));
        check.suggestions = std::move(split.suggestions);
        return check;
    }
    // On success the box gets the four official parts joined with blanks.
    check.text = split.parts.Joined();
    check.valid = true;
    if (!split.districtToday.empty())
        check.note = split.parts.district + "今为" + split.districtToday;
    return check;
}

}  // namespace kelvari::parcel
