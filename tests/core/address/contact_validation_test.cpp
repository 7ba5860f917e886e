/*
 * Checks the validation of contact cells and of the typed sender form. ValidateContactCell takes a
 * cell and its column title and returns whether it is valid, a status built from that column's
 * prefix, the missing part and, after a colon, the parser's reason or suggestions, and on success
 * the cell rewritten as name, phone, split address and postcode. ValidateSenderForm checks typed
 * fields in a fixed order and reports the first failure with the trimmed texts, while
 * CheckPhoneField and CheckAddressField check a single box and give back the text to show in it.
 */
#include "core/address/contact_validation.h"

#include <gtest/gtest.h>

namespace kelvari::parcel {
namespace {

// An empty cell gets its own message; otherwise the prefix comes from the column and the part
// named is the one missing, whatever order name, phone and address were typed in, and the failed
// check returns an empty cell.
TEST(ValidateContactCell, StatusMessagesNameTheColumnAndTheMissingPart) {
    struct Case {
        std::string_view cell;
        std::string_view column;
        std::string_view status;
    };
    const Case cases[] = {
        {"", kSenderColumnTitle, "无效的发货信息"},
        {"", kReceiverColumnTitle, "无效的收货信息"},
        {"张三,广东省深圳市福田区联合广场B座", kReceiverColumnTitle, "收货信息中未找到联系电话"},
        {"广东省深圳市福田区联合广场B座,张三,18888888888", kSenderColumnTitle,
         "发货信息中未找到联系人"},
        {"18888888888,张三", kReceiverColumnTitle, "收货信息中未找到地址"},
        {"张三,18888888888,火星基地一号", kReceiverColumnTitle, "收货信息中未找到省份"},
        // An address that fits two places names both.
        {"张三,18888888888,辽宁省铁西区兴华街1号", kReceiverColumnTitle,
         "收货信息中未找到城市：可能是辽宁省 沈阳市 铁西区、辽宁省 鞍山市 铁西区"},
        {"张三,18888888888,广东省深圳市", kReceiverColumnTitle, "收货信息中未找到区县"},
        {"张三,18888888888,广东省深圳市福田区", kReceiverColumnTitle, "收货信息中未找到街道"},
        // The parse's reason follows the message.
        {"+86,13812345678,广东省深圳市福田区联合广场B座", kReceiverColumnTitle,
         "收货信息中未找到联系人：联系人“+86”含有数字或符号"},
        {"张三 1234567 广东省深圳市福田区联合广场B座", kSenderColumnTitle,
         "发货信息中未找到联系电话：号码“1234567”不是手机号或固话"},
    };
    for (const Case& c : cases) {
        const ContactCellCheck check = ValidateContactCell(c.cell, c.column);
        EXPECT_FALSE(check.valid) << c.cell;
        EXPECT_EQ(check.status, c.status) << c.cell;
        EXPECT_EQ(check.cell, "") << c.cell;
    }
}

// Full-width comma and digits become ASCII, the parts are reordered to name, phone, address, the
// address is split with blanks, and a missing postcode is written as 000000.
TEST(ValidateContactCell, ValidCellIsNormalised) {
    const ContactCellCheck check = ValidateContactCell(
        "广东省深圳市福田区联合广场B座，１８８８８８８８８８８，张三", kReceiverColumnTitle);
    EXPECT_TRUE(check.valid);
    EXPECT_EQ(check.status, "");
    EXPECT_EQ(check.cell, "张三,18888888888,广东省 深圳市 福田区 联合广场B座,000000");
}

// A sender may be a shop whose name has digits; a receiver is a person. Zones and former
// names pass as written, and today's name of a former one comes along.
TEST(ValidateContactCell, SendersMayBeShopsAndPlacesPassAsWritten) {
    // The same cell passes in the sender column but fails in the receiver column with kNoName, as
    // the name holds digits.
    constexpr std::string_view shop = "3C数码店,13912345678,浙江省杭州市余杭区文一西路1号";
    EXPECT_TRUE(ValidateContactCell(shop, kSenderColumnTitle).valid);
    const ContactCellCheck receiver = ValidateContactCell(shop, kReceiverColumnTitle);
    EXPECT_FALSE(receiver.valid);
    EXPECT_EQ(receiver.code, RecognitionCode::kNoName);

    // The zone stays as typed and the province is filled in.
    const ContactCellCheck zone =
        ValidateContactCell("王芳,13812345678,合肥市高新区望江西路1号", kReceiverColumnTitle);
    EXPECT_TRUE(zone.valid);
    EXPECT_EQ(zone.cell, "王芳,13812345678,安徽省 合肥市 高新区 望江西路1号,000000");
    // The former district stays in the cell; today's name comes only in districtToday.
    const ContactCellCheck former =
        ValidateContactCell("王芳,13812345678,杭州市下城区武林路1号", kReceiverColumnTitle);
    EXPECT_TRUE(former.valid);
    EXPECT_EQ(former.cell, "王芳,13812345678,浙江省 杭州市 下城区 武林路1号,000000");
    EXPECT_EQ(former.districtToday, "拱墅区");
    // A misspelt district fails, but the status ends with the suggestion and the first suggestion
    // carries the whole corrected address.
    const ContactCellCheck misspelt = ValidateContactCell(
        "王芳,13812345678,河北省秦皇岛市北戴和区海滨路1号", kReceiverColumnTitle);
    EXPECT_EQ(misspelt.status.rfind("收货信息中未找到区县：可能是北戴河区", 0), 0u)
        << misspelt.status;
    ASSERT_FALSE(misspelt.suggestions.empty());
    EXPECT_EQ(misspelt.suggestions[0].address, "河北省 秦皇岛市 北戴河区 海滨路1号");
}

// Checks run as contact, address, phone, postcode, so the all-empty form reports the contact and
// an empty phone is not reached while the address fails; address messages come from the split and
// carry no "！".
TEST(ValidateSenderForm, FirstFailingCheckGivesTheMessage) {
    struct Case {
        SenderFormFields typed;
        std::string_view message;
    };
    const Case cases[] = {
        {{"张三", "浙江杭州市西湖区文三路1号", "13800138000", "310000"}, ""},
        {{"张三", "浙江杭州市西湖区文三路1号", "0571-87654321", ""}, ""},  // postcode optional
        {{" \t", "浙江杭州市西湖区文三路1号", "13800138000", ""}, "联系人不能为空！"},
        {{"", "", "", ""}, "联系人不能为空！"},
        {{"张三", "　", "13800138000", ""}, "联系地址不能为空！"},
        {{"张三", "朝阳区建国路88号", "", ""}, "发货地址中未找到省份"},
        {{"张三", "辽宁铁西区兴华街1号", "", ""}, "发货地址中未找到城市"},
        {{"张三", "浙江杭州市", "", ""}, "发货地址中未找到区县"},
        {{"张三", "浙江杭州市西湖区", "", ""}, "发货地址中未找到街道"},
        {{"张三", "浙江杭州市西湖区文三路1号", " ", "123"}, "联系电话不能为空！"},
        {{"张三", "浙江杭州市西湖区文三路1号", "1380013", "310000"}, "联系电话错误！"},
        {{"张三", "浙江杭州市西湖区文三路1号", "13800138000", "31000"}, "邮政编码错误！"},
        {{"张三", "浙江杭州市西湖区文三路1号", "13800138000", "31000a"}, "邮政编码错误！"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ValidateSenderForm(c.typed).message, c.message)
            << c.typed.contact << "|" << c.typed.address << "|" << c.typed.phone << "|"
            << c.typed.postcode;
    }
}

// Fields are trimmed of blanks, tabs and line ends, but the address is not split or rewritten as
// ValidateContactCell does.
TEST(ValidateSenderForm, ReturnsTheTrimmedTexts) {
    const SenderFormCheck check = ValidateSenderForm(
        {" 张三 ", "\t浙江杭州市西湖区文三路1号 ", " 13800138000\r\n", " 310000 "});
    EXPECT_EQ(check.message, "");
    EXPECT_EQ(check.fields.contact, "张三");
    EXPECT_EQ(check.fields.address, "浙江杭州市西湖区文三路1号");  // trimmed, not rewritten
    EXPECT_EQ(check.fields.phone, "13800138000");
    EXPECT_EQ(check.fields.postcode, "310000");
}

// A blank box clears the text, a bad one keeps it trimmed, and a good one is rewritten as the cell
// check writes it: +86 and dashes dropped, a bracketed area code followed by a dash.
TEST(FieldChecks, PhoneField) {
    struct Case {
        std::string_view box;
        bool valid;
        std::string_view text, error;
    };
    const Case cases[] = {
        {"", false, "", "不能为空"},
        {"  ", false, "", "不能为空"},
        {"abc", false, "abc", "格式错误"},
        {"1380013", false, "1380013", "格式错误"},
        {" 13800138000 ", true, "13800138000", ""},
        {"010-62345678", true, "010-62345678", ""},
        // What the order table's cell check takes, written back as it writes it.
        {"+86 138-1234-5678", true, "13812345678", ""},
        {"(0571)88886666", true, "0571-88886666", ""},
        {"62345678", true, "62345678", ""},
        // What it refuses: a mobile number a digit short or long, a phone with more beside it.
        {"1381234567", false, "1381234567", "格式错误"},
        {"138123456789", false, "138123456789", "格式错误"},
        {"13800138000 张三", false, "13800138000 张三", "格式错误"},
        {"13800138000/13900139000", false, "13800138000/13900139000", "格式错误"},
    };
    for (const Case& c : cases) {
        const FieldCheck check = CheckPhoneField(c.box);
        EXPECT_EQ(check.valid, c.valid) << c.box;
        EXPECT_EQ(check.text, c.text) << c.box;
        EXPECT_EQ(check.error, c.error) << c.box;
    }
}

// A failing address keeps its trimmed text and names the missing part; a valid one is replaced by
// its split, with the full province name and blanks.
TEST(FieldChecks, AddressFieldWritesBackTheNormalisedAddress) {
    struct Case {
        std::string_view box;
        bool valid;
        std::string_view text, error;
    };
    const Case cases[] = {
        {" ", false, "", "不能为空"},
        {"火星基地", false, "火星基地", "缺少省份"},
        {"广东省深圳市福田区 ", false, "广东省深圳市福田区", "缺少街道"},
        {" 浙江杭州市西湖区文三路1号 ", true, "浙江省 杭州市 西湖区 文三路1号", ""},
    };
    for (const Case& c : cases) {
        const FieldCheck check = CheckAddressField(c.box);
        EXPECT_EQ(check.valid, c.valid) << c.box;
        EXPECT_EQ(check.text, c.text) << c.box;
        EXPECT_EQ(check.error, c.error) << c.box;
    }
}

}  // namespace
}  // namespace kelvari::parcel
