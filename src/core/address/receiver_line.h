#pragma once
// A receiver line as shop owners type and paste it, read into name, phone, address and postcode:
// the order table's cells ("张三,18888888888,广东省 深圳市 福田区 联合广场B座,000000"), chat
// messages ("+86 136-9876-5432 王芳 浙江省杭州市西湖区文三路90号") and the copies shop platforms
// make ("收货人: 张三 手机号码: 138… 所在地区: 浙江省 杭州市 西湖区 详细地址: 文三路90号").
// Pure text logic on UTF-8; safe to call from any thread.

#include <string>
#include <string_view>
#include <vector>

#include "core/address/receiver.h"
#include "core/address/recognition_code.h"

namespace kelvari::parcel {

struct ReceiverParse {
    RecognitionCode code = RecognitionCode::kNoPhone;  // any of the eight codes
    // On failure the fields found so far: the phone and zip once found; for kNoName the address
    // when one was found, for kNoAddress with a lone text the name.
    Receiver receiver;
    // For a refusal, why, in a few words for the user when the code alone does not say it (a
    // name refused for its characters, numbers none of which is a phone, the places an address
    // may mean); else "".
    std::string reason;
    // With the address split: today's name of a former district kept as written, and for an
    // address that does not split the places it may mean (see SplitAddress).
    std::string districtToday;
    std::vector<AddressSuggestion> suggestions;
};

// Whose name a contact text carries: a receiver is a person; a sender may also be a shop, whose
// name may hold digits and blanks.
enum class ContactKind { kPerson, kSender };

// Finds phone, postcode, name and address in a receiver line, in any order of the fields.
//
// The phone: the first mobile number (11 digits starting with 13 to 19; a country code 86 in
// front is dropped; blanks, dashes or dots may group the digits 3-4-4), else the first landline
// ("(0571)88886666", "0571 88886666" and "010-62345678转123" are written 0571-88886666 and
// 010-62345678-123; other landlines as typed). Beside a mobile number, further numbers of eight
// or more digits are dropped. No number is taken out of a longer run of digits.
// The postcode: the value after 邮编 or 邮政编码, else the first run of exactly six digits;
// "000000" when there is none.
// The rest falls into texts at the phone, the postcode and field labels (收货人, 手机号码,
// 详细地址, ...); commas, semicolons, 、 and | count as blanks. A label names the text after it;
// address texts are joined. Brackets around a text are taken off. Without labels the shorter of
// the first two texts is the name (the first on equal length); a lone text is split into name
// and address where its last or first word, apart from the rest by blanks only, looks like a
// person's name and the rest splits as an address; else a lone text of more than 20 local-text
// bytes is the address and a shorter one the name. A name that ContactNameProblem refuses, or two
// different labelled names, make the line fail with kNoName.
//
// With `splitAddress` the address must also split, and on success it is replaced by its
// normalised form; the code is then the split's.
ReceiverParse ParseReceiverLine(std::string_view line, bool splitAddress,
                                ContactKind kind = ContactKind::kPerson);

// The four fields of a contact cell for a form in which the user puts them right, so that no
// field the cell holds is lost. A cell in the order table's own layout (name,phone,address,zip:
// four places or more, the last six digits, the second a number or empty, the first no address)
// is read by its places. Any other text is read as ParseReceiverLine reads it without the split,
// and where it does not parse whole, what could be found stays: a name that cannot be ordered, the
// first of two labelled names, and in a line without a phone its longest text of digits in the
// phone's place. A text with none of name, phone and address comes back whole as the address.
// The postcode is "000000" when the text has none.
Receiver ReadContactFields(std::string_view cell);

// The phone of a text that holds a phone and nothing else, written as ParseReceiverLine writes it
// ("+86 138-1234-5678" is 13812345678, "(0571)88886666" is 0571-88886666); "" when the text
// holds more, or a number the reader takes for no phone (1381234567, a digit short of a mobile).
std::string ReadPhone(std::string_view text);

// Why a contact name cannot be ordered, in short Chinese for the user (联系人“周八 (0571)”含有
// 数字或符号); "" when it is fine. A name is letters of any script and Chinese characters, with
// a middle dot (· • ・) between parts (买买提·艾力); blanks, apostrophes, hyphens and dots only
// inside a Latin name (Mary-Ann O'Neil). Field labels inside it (张三电话) are refused too.
std::string ContactNameProblem(std::string_view name, ContactKind kind = ContactKind::kPerson);

}  // namespace kelvari::parcel
