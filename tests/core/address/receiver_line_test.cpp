#include "core/address/receiver_line.h"

#include <gtest/gtest.h>

#include <string>

#include "core/address/address_recognition.h"

namespace kelvari::parcel {
namespace {

using Code = RecognitionCode;

constexpr std::string_view kShenzhen = "广东省 深圳市 福田区 联合广场B座";
constexpr std::string_view kHangzhou = "浙江省 杭州市 西湖区 文三路90号";
constexpr std::string_view kBeijing = "北京市 北京市 朝阳区 建国路88号";

struct Case {
    std::string line;
    Code code;
    Receiver receiver;
};

void ExpectParses(const Case& c, bool splitAddress = true) {
    const ReceiverParse parse = ParseReceiverLine(c.line, splitAddress);
    EXPECT_EQ(parse.code, c.code) << c.line << " (" << parse.reason << ")";
    EXPECT_EQ(parse.receiver, c.receiver) << c.line << " -> " << parse.receiver.CellText();
    if (c.code == Code::kSuccess) {
        EXPECT_EQ(parse.reason, "") << c.line;
    }
}

Receiver Hangzhou(std::string name, std::string phone, std::string zip = "000000") {
    return {std::move(name), std::move(phone), std::string(kHangzhou), std::move(zip)};
}

// The cases of the first version, which stay as they were.
TEST(ParseReceiverLine, FindsTheFieldsByTheirContent) {
    const Receiver zhang{"张三", "18888888888", std::string(kShenzhen), "000000"};
    const Case cases[] = {
        {"张三,18888888888,广东省 深圳市 福田区 联合广场B座,000000", Code::kSuccess, zhang},
        // Full-width commas, digits and letters, and an ideographic space.
        {"张三，１８８８８８８８８８８，广东省　深圳市 福田区 联合广场Ｂ座，００００００",
         Code::kSuccess, zhang},
        {"广东省 深圳市 福田区 联合广场B座,18888888888,张三", Code::kSuccess, zhang},
        {"张三 18888888888 广东省深圳市福田区联合广场B座 000000", Code::kSuccess, zhang},
        // A postcode between them also keeps name and address apart.
        {"张三,000000,广东省 深圳市 福田区 联合广场B座,18888888888", Code::kSuccess, zhang},
        // Name and address apart only by commas form one text, taken for an address.
        {"广东省 深圳市 福田区 联合广场B座,张三,18888888888",
         Code::kNoName,
         {"", "18888888888", "广东省 深圳市 福田区 联合广场B座 张三", "000000"}},
        {"18888888888,张三,广东省 深圳市 福田区 联合广场B座",
         Code::kNoName,
         {"", "18888888888", "张三 广东省 深圳市 福田区 联合广场B座", "000000"}},
        {"广东省深圳市福田区联合广场B座，张三 18888888888",
         Code::kNoName,
         {"", "18888888888", "广东省深圳市福田区联合广场B座 张三", "000000"}},
        // A mobile number wins over a landline, which is dropped; the postcode is kept.
        {"王五,0755-83451234,13812345678,广东省深圳市南山区科技园1号,518057",
         Code::kSuccess,
         {"王五", "13812345678", "广东省 深圳市 南山区 科技园1号", "518057"}},
        {"赵六 010-62345678 北京市海淀区中关村大街1号",
         Code::kSuccess,
         {"赵六", "010-62345678", "北京市 北京市 海淀区 中关村大街1号", "000000"}},
        // The country code is dropped (the first version kept "+86-13800138000").
        {"Tom,+86-13800138000,上海浦东新区世纪大道100号,200120",
         Code::kSuccess,
         {"Tom", "13800138000", "上海市 上海市 浦东新区 世纪大道100号", "200120"}},
        {"张三,广东省深圳市福田区联合广场B座,000000", Code::kNoPhone, {"", "", "", ""}},
        // One text only: more than 20 local bytes is an address, else a name.
        {"18888888888,一二三四五六七八九十",
         Code::kNoAddress,
         {"一二三四五六七八九十", "18888888888", "", "000000"}},
        {"18888888888,一二三四五六七八九十A",
         Code::kNoName,
         {"", "18888888888", "一二三四五六七八九十A", "000000"}},
        {"18888888888", Code::kNoAddress, {"", "18888888888", "", "000000"}},
        // Blanks at the edge of the line do not make the name look longer than the address.
        {"                张三,18888888888,北京朝阳区建国路1号",
         Code::kSuccess,
         {"张三", "18888888888", "北京市 北京市 朝阳区 建国路1号", "000000"}},
        // An address that does not split gives the split's code and stays as typed.
        {"张三,18888888888,广东省深圳市福田区",
         Code::kNoStreet,
         {"张三", "18888888888", "广东省深圳市福田区", "000000"}},
        {"张三,18888888888,火星基地一号",
         Code::kNoProvince,
         {"张三", "18888888888", "火星基地一号", "000000"}},
    };
    for (const Case& c : cases)
        ExpectParses(c);
}

TEST(ParseReceiverLine, WithoutSplitTheAddressIsKeptAndNeedNotSplit) {
    const ReceiverParse shenzhen =
        ParseReceiverLine("张三,18888888888,广东省深圳市福田区联合广场B座", false);
    EXPECT_EQ(shenzhen.code, Code::kSuccess);
    EXPECT_EQ(shenzhen.receiver.address, "广东省深圳市福田区联合广场B座");

    const ReceiverParse mars = ParseReceiverLine("张三,18888888888,火星基地一号", false);
    EXPECT_EQ(mars.code, Code::kSuccess);
    EXPECT_EQ(mars.receiver.address, "火星基地一号");

    // On equal length the first text is the name.
    const ReceiverParse tie = ParseReceiverLine("李四,18888888888,王五", false);
    EXPECT_EQ(tie.receiver.name, "李四");
    EXPECT_EQ(tie.receiver.address, "王五");
}

TEST(ParseReceiverLine, CellTextOfTheExample) {
    const ReceiverParse parse =
        ParseReceiverLine("张三,18888888888,广东省 深圳市 福田区 联合广场B座,000000", true);
    EXPECT_EQ(parse.receiver.CellText(),
              "张三,18888888888,广东省 深圳市 福田区 联合广场B座,000000");
}

TEST(ParseReceiverLine, ReadsPhoneNumbersAsPeopleWriteThem) {
    const Case cases[] = {
        // Country codes before a mobile number.
        {"+86 13698765432 王芳 浙江省杭州市西湖区文三路90号", Code::kSuccess,
         Hangzhou("王芳", "13698765432")},
        {"王芳,+8613698765432,浙江省杭州市西湖区文三路90号", Code::kSuccess,
         Hangzhou("王芳", "13698765432")},
        {"孙七,0086-13812345678,浙江省杭州市西湖区文三路90号", Code::kSuccess,
         Hangzhou("孙七", "13812345678")},
        {"孙七 0086 13812345678 浙江省杭州市西湖区文三路90号", Code::kSuccess,
         Hangzhou("孙七", "13812345678")},
        {"孙七 86-13812345678 浙江省杭州市西湖区文三路90号", Code::kSuccess,
         Hangzhou("孙七", "13812345678")},
        {"孙七 8613812345678 浙江省杭州市西湖区文三路90号", Code::kSuccess,
         Hangzhou("孙七", "13812345678")},
        {"孙七（+86）13812345678 浙江省杭州市西湖区文三路90号", Code::kSuccess,
         Hangzhou("孙七", "13812345678")},
        {"孙七 (+86) 138 1234 5678 浙江省杭州市西湖区文三路90号", Code::kSuccess,
         Hangzhou("孙七", "13812345678")},
        {"孙七 +86-138-0013-8000 浙江省杭州市西湖区文三路90号", Code::kSuccess,
         Hangzhou("孙七", "13800138000")},
        // Groups of digits.
        {"李四 139-1234-5678 浙江省杭州市西湖区文三路90号", Code::kSuccess,
         Hangzhou("李四", "13912345678")},
        {"李四 139 1234 5678 浙江省杭州市西湖区文三路90号", Code::kSuccess,
         Hangzhou("李四", "13912345678")},
        {"李四 139.1234.5678 浙江省杭州市西湖区文三路90号", Code::kSuccess,
         Hangzhou("李四", "13912345678")},
        {"李四 139 12345678 浙江省杭州市西湖区文三路90号", Code::kSuccess,
         Hangzhou("李四", "13912345678")},
        {"李四　１３９－１２３４－５６７８　浙江省杭州市西湖区文三路90号", Code::kSuccess,
         Hangzhou("李四", "13912345678")},
        // Landlines with the area code apart, and extensions.
        {"周八 (0571)88886666 浙江省杭州市西湖区文三路90号", Code::kSuccess,
         Hangzhou("周八", "0571-88886666")},
        {"周八（0571） 88886666 浙江省杭州市西湖区文三路90号", Code::kSuccess,
         Hangzhou("周八", "0571-88886666")},
        {"周八 0571 88886666 浙江省杭州市西湖区文三路90号", Code::kSuccess,
         Hangzhou("周八", "0571-88886666")},
        {"周八 0571-8888666 浙江省杭州市西湖区文三路90号", Code::kSuccess,
         Hangzhou("周八", "0571-8888666")},
        {"周八 0571-88886666转123 浙江省杭州市西湖区文三路90号", Code::kSuccess,
         Hangzhou("周八", "0571-88886666-123")},
        {"周八,010-62345678-123,北京市朝阳区建国路88号",
         Code::kSuccess,
         {"周八", "010-62345678-123", std::string(kBeijing), "000000"}},
        {"周八,62345678,北京市朝阳区建国路88号",
         Code::kSuccess,
         {"周八", "62345678", std::string(kBeijing), "000000"}},
        // A mobile number wins wherever it stands; the other numbers are dropped, not glued
        // to the name.
        {"周八 (0571)88886666 13698765432 浙江省杭州市西湖区文三路90号", Code::kSuccess,
         Hangzhou("周八", "13698765432")},
        {"周八 0571 88886666 浙江省杭州市西湖区文三路90号 13698765432 13812345678", Code::kSuccess,
         Hangzhou("周八", "13698765432")},
        // A country code before a landline is kept as the first version did.
        {"周八,+86-571-88886666,浙江省杭州市西湖区文三路90号", Code::kSuccess,
         Hangzhou("周八", "+86-571-88886666")},
    };
    for (const Case& c : cases) {
        ExpectParses(c);
        EXPECT_TRUE(IsMobile(c.receiver.phone) || IsLandline(c.receiver.phone)) << c.line;
    }
}

// Eleven digits inside a longer run are no mobile number, and numbers of no phone's shape are
// refused with what was found.
TEST(ParseReceiverLine, TakesNoPhoneOutOfOtherDigits) {
    const struct {
        std::string_view line;
        std::string_view phone;  // "" for a refusal
        std::string_view reason;
    } cases[] = {
        // A mobile number with a digit too many or too few is no landline either: no local
        // number starts with 1. Twelve digits that do not start so are the first version's
        // landline, taken whole.
        {"王芳 136987654321 浙江省杭州市西湖区文三路90号", "",
         "号码“136987654321”不是手机号或固话"},
        {"王芳 1369876543 浙江省杭州市西湖区文三路90号", "", "号码“1369876543”不是手机号或固话"},
        {"王芳 913698765432 浙江省杭州市西湖区文三路90号", "913698765432", ""},
        {"王芳 138 1234 567 浙江省杭州市西湖区文三路90号", "",
         "号码“138 1234 567”不是手机号或固话"},
        {"王芳 1234567 7654321 浙江省杭州市西湖区文三路90号", "",
         "号码“1234567”“7654321”都不是手机号或固话"},
        {"王芳 0571 8888 浙江省杭州市西湖区文三路90号", "", "号码“0571 8888”不是手机号或固话"},
        // A fourth group glued on by a dash: no mobile number, and no landline either.
        {"王芳 139-1234-5678-9 浙江省杭州市西湖区文三路90号", "",
         "号码“139-1234-5678-9”不是手机号或固话"},
        {"王芳 浙江省杭州市西湖区文三路90号", "", ""},
    };
    for (const auto& c : cases) {
        const ReceiverParse parse = ParseReceiverLine(c.line, true);
        EXPECT_EQ(parse.receiver.phone, c.phone) << c.line;
        EXPECT_EQ(parse.code, c.phone.empty() ? Code::kNoPhone : Code::kSuccess) << c.line;
        EXPECT_EQ(parse.reason, c.reason) << c.line;
    }
}

TEST(ParseReceiverLine, FindsThePostcode) {
    const Case cases[] = {
        {"王芳 13698765432 浙江省杭州市西湖区文三路90号 邮编：310012", Code::kSuccess,
         Hangzhou("王芳", "13698765432", "310012")},
        {"王芳 13698765432 邮政编码310012 浙江省杭州市西湖区文三路90号", Code::kSuccess,
         Hangzhou("王芳", "13698765432", "310012")},
        // The labelled value wins over an earlier run of six digits, which stays in the text.
        {"王芳 13698765432 北京市朝阳区建国路100020号 邮编:100021",
         Code::kSuccess,
         {"王芳", "13698765432", "北京市 北京市 朝阳区 建国路100020号", "100021"}},
        // Six digits inside the address's words are a house number, never the postcode; at
        // the end of the address they are one.
        {"张三,13812345678,广东省 深圳市 福田区 深南大道100001号,518000",
         Code::kSuccess,
         {"张三", "13812345678", "广东省 深圳市 福田区 深南大道100001号", "518000"}},
        {"张三,13812345678,广东省 深圳市 福田区 深南大道100001号",
         Code::kSuccess,
         {"张三", "13812345678", "广东省 深圳市 福田区 深南大道100001号", "000000"}},
        {"张三 13812345678 广东省深圳市福田区联合广场B座518000",
         Code::kSuccess,
         {"张三", "13812345678", "广东省 深圳市 福田区 联合广场B座", "518000"}},
        // Seven digits are no postcode (the first version took six of them).
        {"王芳,13698765432,北京市朝阳区建国路88号,1000201",
         Code::kSuccess,
         {"王芳", "13698765432", "北京市 北京市 朝阳区 建国路88号 1000201", "000000"}},
        // A postcode label whose value is no postcode: the value goes with it.
        {"王芳 13698765432 浙江省杭州市西湖区文三路90号 邮编：无", Code::kSuccess,
         Hangzhou("王芳", "13698765432")},
    };
    for (const Case& c : cases)
        ExpectParses(c);
}

TEST(ParseReceiverLine, FieldLabelsNameTheTextAfterThem) {
    const Case cases[] = {
        {"收货人：赵六 电话：13712345678 地址：北京市朝阳区建国路88号",
         Code::kSuccess,
         {"赵六", "13712345678", std::string(kBeijing), "000000"}},
        // A shop platform's copy: the address in two labelled parts.
        {"收货人: 张三 手机号码: 13812345678 所在地区: 浙江省 杭州市 西湖区 详细地址: 文三路90号",
         Code::kSuccess, Hangzhou("张三", "13812345678")},
        // Over several lines, with the postcode.
        {"收件人姓名：张三\r\n联系电话：138 1234 5678\r\n收货地址：浙江省杭州市西湖区文三路90号\r\n"
         "邮政编码：310012",
         Code::kSuccess, Hangzhou("张三", "13812345678", "310012")},
        // Labels without colons, labels run on after text, labels in brackets.
        {"收货人张三 手机13812345678 地址浙江省杭州市西湖区文三路90号", Code::kSuccess,
         Hangzhou("张三", "13812345678")},
        {"收件人:张三电话:13812345678收货地址:浙江省杭州市西湖区文三路90号", Code::kSuccess,
         Hangzhou("张三", "13812345678")},
        {"【收货人】张三【联系方式】13812345678【详细地址】浙江省杭州市西湖区文三路90号",
         Code::kSuccess, Hangzhou("张三", "13812345678")},
        {"联系人 姓名：张三，手机号：13812345678；收件地址：浙江省杭州市西湖区文三路90号",
         Code::kSuccess, Hangzhou("张三", "13812345678")},
        // The label puts the name after the address; what stands beside the number is no name.
        {"地址：浙江省杭州市西湖区文三路90号 姓名：张三 手机：13812345678（微信同号）",
         Code::kSuccess, Hangzhou("张三", "13812345678")},
        {"详细地址：浙江省杭州市西湖区文三路90号 13812345678 张三", Code::kSuccess,
         Hangzhou("张三", "13812345678")},
        // A word that only begins like a label stays in the address.
        {"张三 13812345678 广东省深圳市福田区华强北 手机市场3楼",
         Code::kSuccess,
         {"张三", "13812345678", "广东省 深圳市 福田区 华强北 手机市场3楼", "000000"}},
        // A label with nothing after it leaves its field empty.
        {"收货人：13812345678 浙江省杭州市西湖区文三路90号",
         Code::kNoName,
         {"", "13812345678", "浙江省杭州市西湖区文三路90号", "000000"}},
    };
    for (const Case& c : cases)
        ExpectParses(c);

    // Address fields are joined by one blank, as typed otherwise.
    const ReceiverParse parts = ParseReceiverLine(
        "收货人：张三 手机号码：13812345678 所在地区：浙江省杭州市西湖区 详细地址：文三路90号",
        false);
    EXPECT_EQ(parts.code, Code::kSuccess);
    EXPECT_EQ(parts.receiver.address, "浙江省杭州市西湖区 文三路90号");
}

TEST(ParseReceiverLine, TakesOffBracketsAroundAFieldOnly) {
    const Case cases[] = {
        {"冯二【13812345678】浙江省杭州市西湖区文三路90号", Code::kSuccess,
         Hangzhou("冯二", "13812345678")},
        {"(张三) 13812345678 [浙江省杭州市西湖区文三路90号]", Code::kSuccess,
         Hangzhou("张三", "13812345678")},
        {"〔张三〕〔13812345678〕〔浙江省杭州市西湖区文三路90号〕", Code::kSuccess,
         Hangzhou("张三", "13812345678")},
        {"张三 13812345678 广东省深圳市福田区联合广场(B座)",
         Code::kSuccess,
         {"张三", "13812345678", "广东省 深圳市 福田区 联合广场(B座)", "000000"}},
        {"张三（13812345678）北京市朝阳区建国路1号（东门）",
         Code::kSuccess,
         {"张三", "13812345678", "北京市 北京市 朝阳区 建国路1号(东门)", "000000"}},
    };
    for (const Case& c : cases)
        ExpectParses(c);
}

TEST(ParseReceiverLine, SeparatorsAreBlanks) {
    for (const std::string_view separator : {";", "；", "、", "|", "\t", "\n", " , ", "，"}) {
        const std::string sep(separator);
        ExpectParses(
            {"张三" + sep + "13812345678" + sep + "浙江省杭州市西湖区文三路90号" + sep + "310012",
             Code::kSuccess, Hangzhou("张三", "13812345678", "310012")});
    }
}

TEST(ParseReceiverLine, SplitsANameOffTheAddressAtABlank) {
    const Case cases[] = {
        {"浙江省杭州市西湖区文三路90号 刘洋 15912345678", Code::kSuccess,
         Hangzhou("刘洋", "15912345678")},
        {"15912345678 刘洋 浙江省杭州市西湖区文三路90号", Code::kSuccess,
         Hangzhou("刘洋", "15912345678")},
        {"15912345678 浙江省 杭州市 西湖区 文三路90号 欧阳娜娜 310012", Code::kSuccess,
         Hangzhou("欧阳娜娜", "15912345678", "310012")},
        {"广东省深圳市福田区联合广场B座 Tom 18888888888",
         Code::kSuccess,
         {"Tom", "18888888888", std::string(kShenzhen), "000000"}},
        {"+86 13698765432 王芳 北京市朝阳区建国路88号",
         Code::kSuccess,
         {"王芳", "13698765432", std::string(kBeijing), "000000"}},
        // No word there looks like a person's name: a place word ends it, it names a division,
        // it is in capitals, or it is the country.
        {"广东省深圳市福田区 联合广场 18888888888",
         Code::kNoName,
         {"", "18888888888", "广东省深圳市福田区 联合广场", "000000"}},
        {"北京市朝阳区建国路88号 金华 18888888888",
         Code::kNoName,
         {"", "18888888888", "北京市朝阳区建国路88号 金华", "000000"}},
        {"广东省深圳市福田区联合广场 SOHO 18888888888",
         Code::kNoName,
         {"", "18888888888", "广东省深圳市福田区联合广场 SOHO", "000000"}},
        {"18888888888 中国 广东省深圳市福田区联合广场B座",
         Code::kNoName,
         {"", "18888888888", "中国 广东省深圳市福田区联合广场B座", "000000"}},
        // A separator between name and address keeps the text whole.
        {"浙江省杭州市西湖区文三路90号；刘洋 15912345678",
         Code::kNoName,
         {"", "15912345678", "浙江省杭州市西湖区文三路90号 刘洋", "000000"}},
    };
    for (const Case& c : cases)
        ExpectParses(c);

    // Without the split the address comes back as typed.
    const ReceiverParse raw =
        ParseReceiverLine("浙江省杭州市西湖区文三路90号 刘洋 15912345678", false);
    EXPECT_EQ(raw.code, Code::kSuccess);
    EXPECT_EQ(raw.receiver.name, "刘洋");
    EXPECT_EQ(raw.receiver.address, "浙江省杭州市西湖区文三路90号");

    // A name whose address does not split: refused, and the reason names the missing part.
    const ReceiverParse noDistrict =
        ParseReceiverLine("浙江省杭州市文三路90号 刘洋 15912345678", true);
    EXPECT_EQ(noDistrict.code, Code::kNoName);
    EXPECT_EQ(noDistrict.reason, "地址中未找到区县");
}

TEST(ParseReceiverLine, RefusesNamesWithDigitsLabelsOrSigns) {
    const struct {
        std::string_view line;
        Code code;
        std::string_view address;  // the address that comes back
        std::string_view reason;
    } cases[] = {
        {"周八 (先生),13812345678,浙江省杭州市西湖区文三路90号", Code::kNoName,
         "浙江省杭州市西湖区文三路90号", "联系人“周八 (先生)”含有数字或符号"},
        {"张三电话13812345678 浙江省杭州市西湖区文三路90号", Code::kNoName,
         "浙江省杭州市西湖区文三路90号", "联系人“张三电话”含有“电话”"},
        {"张 三,13812345678,浙江省杭州市西湖区文三路90号", Code::kNoName,
         "浙江省杭州市西湖区文三路90号", "联系人“张 三”含有空格"},
        {"No.5,13812345678,浙江省杭州市西湖区文三路90号", Code::kNoName,
         "浙江省杭州市西湖区文三路90号", "联系人“No.5”含有数字或符号"},
        {"收货人：张三#2 13812345678 浙江省杭州市西湖区文三路90号", Code::kNoName,
         "浙江省杭州市西湖区文三路90号", "联系人“张三#2”含有数字或符号"},
        // Two different names under labels: neither is trusted.
        {"收货人：张三 手机：13812345678 地址：浙江省杭州市西湖区文三路90号 联系人：李四",
         Code::kNoName, "浙江省杭州市西湖区文三路90号", "联系人有两个：“张三”“李四”"},
        // A lone short text that cannot be a name is taken for the address.
        {"13812345678,火星1号", Code::kNoName, "火星1号", "联系人“火星1号”含有数字或符号"},
    };
    for (const auto& c : cases) {
        const ReceiverParse parse = ParseReceiverLine(c.line, true);
        EXPECT_EQ(parse.code, c.code) << c.line;
        EXPECT_EQ(parse.receiver.name, "") << c.line;
        EXPECT_EQ(parse.receiver.phone, "13812345678") << c.line;
        EXPECT_EQ(parse.receiver.address, c.address) << c.line;
        EXPECT_EQ(parse.reason, c.reason) << c.line;
    }
}

// Lines the first version garbled into names and phones: each now comes back right.
TEST(ParseReceiverLine, LinesTheFirstVersionGarbled) {
    const Case cases[] = {
        {"+86 13698765432 王芳 浙江省杭州市西湖区文三路90号", Code::kSuccess,
         Hangzhou("王芳", "13698765432")},
        {"收货人：赵六 电话：13712345678 地址：浙江省杭州市西湖区文三路90号", Code::kSuccess,
         Hangzhou("赵六", "13712345678")},
        {"孙七,0086-13812345678,浙江省杭州市西湖区文三路90号", Code::kSuccess,
         Hangzhou("孙七", "13812345678")},
        {"周八 (0571)88886666 浙江省杭州市西湖区文三路90号", Code::kSuccess,
         Hangzhou("周八", "0571-88886666")},
        {"冯二【13812345678】浙江省杭州市西湖区文三路90号", Code::kSuccess,
         Hangzhou("冯二", "13812345678")},
        {"刘洋 139-1234-5678 浙江省杭州市西湖区文三路90号", Code::kSuccess,
         Hangzhou("刘洋", "13912345678")},
        {"浙江省杭州市西湖区文三路90号 刘洋 15912345678", Code::kSuccess,
         Hangzhou("刘洋", "15912345678")},
    };
    for (const Case& c : cases)
        ExpectParses(c);
}

TEST(ContactNameProblem, AcceptsNamesInAnyScriptAndRefusesSigns) {
    for (const std::string_view name :
         {"张三", "欧阳娜娜", "买买提·艾力", "阿依古丽•买买提", "Tom", "Mary-Ann O'Neil",
          "J. R. Smith", "Zoë", "Ольга", "김민준", "やまだ・はなこ", "王Tom"}) {
        EXPECT_EQ(ContactNameProblem(name), "") << name;
    }
    const struct {
        std::string_view name;
        std::string_view reason;
    } refused[] = {
        {"+86", "联系人“+86”含有数字或符号"},
        {"周八 (0571)", "联系人“周八 (0571)”含有数字或符号"},
        {"冯二【", "联系人“冯二【”含有数字或符号"},
        {"孙七 0", "联系人“孙七 0”含有数字或符号"},
        {"收货人:赵六 电话:", "联系人“收货人:赵六 电话:”含有“收货人”"},
        {"赵六手机", "联系人“赵六手机”含有“手机”"},
        {"张 三", "联系人“张 三”含有空格"},
        {"张三-李四", "联系人“张三-李四”含有数字或符号"},
        {"·艾力", "联系人“·艾力”含有数字或符号"},
        {"买买提··艾力", "联系人“买买提··艾力”含有数字或符号"},
        {"Tom-", "联系人“Tom-”含有数字或符号"},
        {"张三！", "联系人“张三！”含有数字或符号"},
        {"张三３", "联系人“张三３”含有数字或符号"},
        {"\xE5\xBC", "联系人“\xE5\xBC”含有数字或符号"},
        {"", "联系人为空"},
    };
    for (const auto& c : refused)
        EXPECT_EQ(ContactNameProblem(c.name), c.reason) << c.name;
}

// What a form for putting a cell right is filled with: everything the cell holds, in its place.
TEST(ReadContactFields, KeepsWhatALineThatDoesNotParseWholeHolds) {
    const struct {
        std::string_view cell;
        Receiver fields;
    } cases[] = {
        // The table's own layout, read by its places where the reader guesses otherwise: digits
        // in a shop's name, a six-digit house number, a label word and a long number in the
        // address, a name longer than its address.
        {"星河店518000,13912345678,浙江省 杭州市 余杭区 文一西路1号,311100",
         {"星河店518000", "13912345678", "浙江省 杭州市 余杭区 文一西路1号", "311100"}},
        {"张三,13812345678,广东省 深圳市 福田区 深南大道100001号,518000",
         {"张三", "13812345678", "广东省 深圳市 福田区 深南大道100001号", "518000"}},
        {"张三,13812345678,广东省 深圳市 福田区 地址大厦1号,000000",
         {"张三", "13812345678", "广东省 深圳市 福田区 地址大厦1号", "000000"}},
        {"张三,13812345678,北京市 北京市 朝阳区 SOHO 12345678室,000000",
         {"张三", "13812345678", "北京市 北京市 朝阳区 SOHO 12345678室", "000000"}},
        {"欧阳娜娜娜,13812345678,北京 朝阳,000000",
         {"欧阳娜娜娜", "13812345678", "北京 朝阳", "000000"}},
        // In that layout a phone may be missing or wrong, and is written as the reader writes it;
        // commas typed into the address stay in it.
        {"张三,,广东省 深圳市 福田区 幸福路1号,000000",
         {"张三", "", "广东省 深圳市 福田区 幸福路1号", "000000"}},
        {"张三,1381234567,广东省 深圳市 福田区 幸福路1号,000000",
         {"张三", "1381234567", "广东省 深圳市 福田区 幸福路1号", "000000"}},
        {"张三, +86 138-1234-5678 ,广东省 深圳市 福田区 幸福路1号,3栋,000000",
         {"张三", "13812345678", "广东省 深圳市 福田区 幸福路1号,3栋", "000000"}},
        // An address in the first place is no name: the reader's order holds.
        {"广东省深圳市福田区幸福路1号,13812345678,张三,518000",
         {"张三", "13812345678", "广东省深圳市福田区幸福路1号", "518000"}},
        // Lines without a phone: the longest number stands in its place, the rest as read.
        {"张三 1381234567 广东省深圳市福田区幸福路1号",
         {"张三", "1381234567", "广东省深圳市福田区幸福路1号", "000000"}},
        {"广东省深圳市福田区深南大道10000号 张三 138-1234-567",
         {"张三", "138-1234-567", "广东省深圳市福田区深南大道10000号", "000000"}},
        {"张三 广东省深圳市福田区幸福路1号", {"张三", "", "广东省深圳市福田区幸福路1号", "000000"}},
        {"广东省 深圳市 福田区 幸福路1号", {"", "", "广东省 深圳市 福田区 幸福路1号", "000000"}},
        // Names that cannot be ordered are kept to be put right; of two labelled names the first.
        {"周八 (先生) 13812345678 浙江省杭州市西湖区文三路90号",
         {"周八 (先生)", "13812345678", "浙江省杭州市西湖区文三路90号", "000000"}},
        {"收货人：张三 手机：13812345678 地址：浙江省杭州市西湖区文三路90号 联系人：李四",
         {"张三", "13812345678", "浙江省杭州市西湖区文三路90号", "000000"}},
        {"收货人：张三#2 13812345678", {"张三#2", "13812345678", "", "000000"}},
        // A short lone text that is no name is still taken for the address.
        {"13812345678,火星1号", {"", "13812345678", "火星1号", "000000"}},
        // Nothing to read: the text comes back whole.
        {"()", {"", "", "()", "000000"}},
    };
    for (const auto& c : cases) {
        const Receiver got = ReadContactFields(c.cell);
        EXPECT_EQ(got, c.fields) << c.cell << " -> " << got.CellText();
    }
}

TEST(ReadContactFields, ALineThatParsesWholeGivesTheReadersFields) {
    for (const std::string_view line : {
             "张三,18888888888,广东省 深圳市 福田区 联合广场B座,000000",
             "广东省 深圳市 福田区 联合广场B座,18888888888,张三",
             "+86 13698765432 王芳 浙江省杭州市西湖区文三路90号",
             "收货人：赵六 电话：13712345678 地址：浙江省杭州市西湖区文三路90号 邮编：310012",
             "周八 (0571)88886666 浙江省杭州市西湖区文三路90号",
             "Tom,+86-13800138000,上海浦东新区世纪大道100号,200120",
             "李四,18888888888,王五",
         }) {
        const ReceiverParse parse = ParseReceiverLine(line, false);
        ASSERT_EQ(parse.code, Code::kSuccess) << line;
        EXPECT_EQ(ReadContactFields(line), parse.receiver) << line;
    }
}

}  // namespace
}  // namespace kelvari::parcel
