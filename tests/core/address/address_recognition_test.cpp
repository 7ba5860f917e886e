#include "core/address/address_recognition.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelvari::parcel {
namespace {

using Code = RecognitionCode;

constexpr std::string_view kShenzhen = "广东省 深圳市 福田区 联合广场B座";

TEST(SplitAddress, SplitsAndNormalises) {
    struct Case {
        std::string_view address;
        Code code;
        AddressParts parts;
    };
    const Case cases[] = {
        {kShenzhen, Code::kSuccess, {"广东省", "深圳市", "福田区", "联合广场B座"}},
        // Without blanks the greedy runs stop at the last suffix character.
        {"广东省深圳市福田区联合广场B座",
         Code::kSuccess,
         {"广东省", "深圳市", "福田区", "联合广场B座"}},
        // Municipalities, with and without 市, and written twice as province and city.
        {"北京市朝阳区建国路88号", Code::kSuccess, {"北京市", "北京市", "朝阳区", "建国路88号"}},
        {"北京朝阳区建国路88号", Code::kSuccess, {"北京市", "北京市", "朝阳区", "建国路88号"}},
        {"北京市 北京市 朝阳区 建国路88号",
         Code::kSuccess,
         {"北京市", "北京市", "朝阳区", "建国路88号"}},
        {"重庆渝中区解放碑1号", Code::kSuccess, {"重庆市", "重庆市", "渝中区", "解放碑1号"}},
        // Province suffixes.
        {"广西南宁市青秀区民族大道1号",
         Code::kSuccess,
         {"广西壮族自治区", "南宁市", "青秀区", "民族大道1号"}},
        {"浙江杭州市西湖区文三路1号", Code::kSuccess, {"浙江省", "杭州市", "西湖区", "文三路1号"}},
        {"新疆乌鲁木齐市天山区解放北路1号",
         Code::kSuccess,
         {"新疆维吾尔自治区", "乌鲁木齐市", "天山区", "解放北路1号"}},
        {"香港九龙市油尖旺区弥敦道1号",
         Code::kSuccess,
         {"香港特别行政区", "九龙", "油尖旺区", "弥敦道1号"}},
        {"湖北省 恩施土家族苗族自治州 利川市 东城街道1号",
         Code::kSuccess,
         {"湖北省", "恩施土家族苗族自治州", "利川市", "东城街道1号"}},
        // Tabs separate like blanks and are removed from the street.
        {"广东省\t深圳市\t福田区\t联合\t广场",
         Code::kSuccess,
         {"广东省", "深圳市", "福田区", "联合广场"}},
        // The street is what follows the district, as written: a street named after its
        // district keeps the name.
        {"广东省 深圳市 福田区 福田区政府 旁",
         Code::kSuccess,
         {"广东省", "深圳市", "福田区", "福田区政府 旁"}},
        {"四川省成都市郫都区郫都区产业园科技路110号",
         Code::kSuccess,
         {"四川省", "成都市", "郫都区", "郫都区产业园科技路110号"}},
        // Failures keep what was found before the missing part.
        {"火星 基地 一号", Code::kNoProvince, {}},
        {"辽宁省铁西区兴华街1号", Code::kNoCity, {"辽宁省", "", "", ""}},  // 沈阳 or 鞍山
        {"广东省深圳市", Code::kNoDistrict, {"广东省", "深圳市", "", ""}},
        {"广东省深圳市福田区", Code::kNoStreet, {"广东省", "深圳市", "福田区", ""}},
        {"广东省 深圳市 福田区 \t ", Code::kNoStreet, {"广东省", "深圳市", "福田区", ""}},
    };
    for (const Case& c : cases) {
        const AddressSplit split = SplitAddress(c.address);
        EXPECT_EQ(split.code, c.code) << c.address;
        EXPECT_EQ(split.parts, c.parts) << c.address << " -> " << split.parts.Joined();
    }
}

// Addresses as shop owners write them, read against the table of divisions.
TEST(SplitAddress, ReadsTheRealDivisions) {
    struct Case {
        std::string_view address;
        Code code;
        AddressParts parts;
    };
    const Case cases[] = {
        // The province left out, and named by the city; short forms; blanks or none.
        {"深圳市福田区联合广场B座", Code::kSuccess, {"广东省", "深圳市", "福田区", "联合广场B座"}},
        {"广东 深圳 福田 华强北路1号",
         Code::kSuccess,
         {"广东省", "深圳市", "福田区", "华强北路1号"}},
        {"内蒙古呼和浩特新城区 中山路1号",
         Code::kSuccess,
         {"内蒙古自治区", "呼和浩特市", "新城区", "中山路1号"}},
        {"广西省南宁市青秀区民族大道1号",
         Code::kSuccess,
         {"广西壮族自治区", "南宁市", "青秀区", "民族大道1号"}},
        // The city left out, and named by the district within the province; a county-level
        // city after its prefecture; a county-level city alone.
        {"广东省福田区联合广场", Code::kSuccess, {"广东省", "深圳市", "福田区", "联合广场"}},
        {"河北省石家庄市辛集市人民路1号",
         Code::kSuccess,
         {"河北省", "石家庄市", "辛集市", "人民路1号"}},
        {"江苏昆山市前进路1号", Code::kSuccess, {"江苏省", "苏州市", "昆山市", "前进路1号"}},
        {"义乌市稠州北路1号", Code::kSuccess, {"浙江省", "金华市", "义乌市", "稠州北路1号"}},
        // Autonomous prefectures and counties, written short with the suffix people use.
        {"恩施州利川市东城街道1号",
         Code::kSuccess,
         {"湖北省", "恩施土家族苗族自治州", "利川市", "东城街道1号"}},
        {"青海海南州共和县恰卜恰镇1号",
         Code::kSuccess,
         {"青海省", "海南藏族自治州", "共和县", "恰卜恰镇1号"}},
        {"辽宁本溪桓仁县桓仁镇1号",
         Code::kSuccess,
         {"辽宁省", "本溪市", "桓仁满族自治县", "桓仁镇1号"}},
        {"北京密云 鼓楼大街1号", Code::kSuccess, {"北京市", "北京市", "密云区", "鼓楼大街1号"}},
        // Municipalities.
        {"上海浦东 世纪大道100号",
         Code::kSuccess,
         {"上海市", "上海市", "浦东新区", "世纪大道100号"}},
        {"重庆市巫山县广东路1号", Code::kSuccess, {"重庆市", "重庆市", "巫山县", "广东路1号"}},
        // Cities without districts: the town is the district; without one the city is.
        {"广东东莞长安镇长青路1号", Code::kSuccess, {"广东省", "东莞市", "长安镇", "长青路1号"}},
        {"广东省东莞市 东莞市 长安镇 长青路1号",
         Code::kSuccess,
         {"广东省", "东莞市", "长安镇", "长青路1号"}},
        {"中山市小榄镇升平路1号", Code::kSuccess, {"广东省", "中山市", "小榄镇", "升平路1号"}},
        {"广东省东莞市莞太路1号", Code::kSuccess, {"广东省", "东莞市", "东莞市", "莞太路1号"}},
        {"河南省济源市沁园路1号", Code::kSuccess, {"河南省", "济源市", "济源市", "沁园路1号"}},
        {"湖北省仙桃市干河街道1号", Code::kSuccess, {"湖北省", "仙桃市", "干河街道", "1号"}},
        {"甘肃嘉峪关市雄关街道1号", Code::kSuccess, {"甘肃省", "嘉峪关市", "雄关街道", "1号"}},
        // A town written in place of the district stays the district; after the district it
        // is part of the street.
        {"广东省深圳市华强北街道1号", Code::kSuccess, {"广东省", "深圳市", "华强北街道", "1号"}},
        {"广东省深圳市福田区华强北街道1号",
         Code::kSuccess,
         {"广东省", "深圳市", "福田区", "华强北街道1号"}},
        // 吉林 and 朝阳 are each a province or city and a city or district.
        {"吉林市船营区解放路1号", Code::kSuccess, {"吉林省", "吉林市", "船营区", "解放路1号"}},
        {"吉林省吉林市船营区解放路1号",
         Code::kSuccess,
         {"吉林省", "吉林市", "船营区", "解放路1号"}},
        {"吉林朝阳区人民大街1号", Code::kSuccess, {"吉林省", "长春市", "朝阳区", "人民大街1号"}},
        {"辽宁朝阳市双塔区友谊街1号", Code::kSuccess, {"辽宁省", "朝阳市", "双塔区", "友谊街1号"}},
        {"朝阳区建国路88号", Code::kNoProvince, {}},  // Beijing or Changchun
        // Province names inside the street, and the street kept whole.
        {"杭州市西湖区湖南路1号", Code::kSuccess, {"浙江省", "杭州市", "西湖区", "湖南路1号"}},
        {"广东省深圳市福田区深圳市民中心",
         Code::kSuccess,
         {"广东省", "深圳市", "福田区", "深圳市民中心"}},
        {"北京市朝阳区朝阳门外大街1号",
         Code::kSuccess,
         {"北京市", "北京市", "朝阳区", "朝阳门外大街1号"}},
        // The divisions pasted again before the street, and words before the address.
        {"广东省 深圳市 福田区 广东省深圳市福田区联合广场B座",
         Code::kSuccess,
         {"广东省", "深圳市", "福田区", "联合广场B座"}},
        {"中国广东省深圳市福田区联合广场",
         Code::kSuccess,
         {"广东省", "深圳市", "福田区", "联合广场"}},
        // Hong Kong and Taiwan.
        {"香港 九龙 油尖旺区 弥敦道1号",
         Code::kSuccess,
         {"香港特别行政区", "九龙", "油尖旺区", "弥敦道1号"}},
        {"台湾台北市大安区复兴南路1号",
         Code::kSuccess,
         {"台湾省", "台北市", "大安区", "复兴南路1号"}},
        // A short form running on into the street is no district; divisions that do not belong
        // together are refused.
        {"广东省深圳市南山大道1号", Code::kNoDistrict, {"广东省", "深圳市", "", ""}},
        {"广东省杭州市西湖区文三路1号", Code::kNoCity, {"广东省", "", "", ""}},
        {"吉林市省道1号", Code::kNoDistrict, {"吉林省", "吉林市", "", ""}},
    };
    for (const Case& c : cases) {
        const AddressSplit split = SplitAddress(c.address);
        EXPECT_EQ(split.code, c.code) << c.address;
        EXPECT_EQ(split.parts, c.parts) << c.address << " -> " << split.parts.Joined();
    }
}

// Zones the statistics count as counties, in full and as people shorten them after their city;
// tables and patterns that knew no zone either refused these or put another place in.
TEST(SplitAddress, KeepsZonesAsWritten) {
    struct Case {
        std::string_view address;
        AddressParts parts;
    };
    const Case cases[] = {
        {"安徽省合肥市经济技术开发区繁华大道1号",
         {"安徽省", "合肥市", "经济技术开发区", "繁华大道1号"}},
        {"合肥市高新区望江西路1号", {"安徽省", "合肥市", "高新区", "望江西路1号"}},
        {"合肥高新技术产业开发区望江西路1号",
         {"安徽省", "合肥市", "高新技术产业开发区", "望江西路1号"}},
        {"安徽省合肥高新技术产业开发区望江西路1号",
         {"安徽省", "合肥市", "高新技术产业开发区", "望江西路1号"}},
        // Two zones of one kind in one city: each by its own name.
        {"合肥市新站高新区文忠路1号", {"安徽省", "合肥市", "新站高新区", "文忠路1号"}},
        {"合肥市新站区文忠路1号", {"安徽省", "合肥市", "新站区", "文忠路1号"}},
        {"吉林省长春市经开区自由大路1号", {"吉林省", "长春市", "经开区", "自由大路1号"}},
        {"长春市汽车经济技术开发区东风大街1号",
         {"吉林省", "长春市", "汽车经济技术开发区", "东风大街1号"}},
        {"苏州市工业园区星湖街328号", {"江苏省", "苏州市", "工业园区", "星湖街328号"}},
        {"江苏苏州园区星湖街328号", {"江苏省", "苏州市", "园区", "星湖街328号"}},
        // Not 北戴河区, not 岳阳县: the zone whole.
        {"秦皇岛市北戴河新区金海大道1号", {"河北省", "秦皇岛市", "北戴河新区", "金海大道1号"}},
        {"河北省秦皇岛市北戴河区海滨路1号", {"河北省", "秦皇岛市", "北戴河区", "海滨路1号"}},
        {"岳阳市屈原管理区天问大道1号", {"湖南省", "岳阳市", "屈原管理区", "天问大道1号"}},
        // Zones the table does not number, by the words zones are named with.
        {"成都市高新区天府大道北段1号", {"四川省", "成都市", "高新区", "天府大道北段1号"}},
        {"郑州市郑东新区商务外环路1号", {"河南省", "郑州市", "郑东新区", "商务外环路1号"}},
        {"四川省成都市天府新区华阳街道1号", {"四川省", "成都市", "天府新区", "华阳街道1号"}},
    };
    for (const Case& c : cases) {
        const AddressSplit split = SplitAddress(c.address);
        EXPECT_EQ(split.code, Code::kSuccess) << c.address;
        EXPECT_EQ(split.parts, c.parts) << c.address << " -> " << split.parts.Joined();
        EXPECT_EQ(split.districtToday, "") << c.address;
    }
}

// Merged and renamed counties are still written; the split keeps what was written and tells
// today's name beside it.
TEST(SplitAddress, KeepsFormerNamesAndTellsTodays) {
    struct Case {
        std::string_view address;
        AddressParts parts;
        std::string_view today;
    };
    const Case cases[] = {
        {"浙江省杭州市下城区武林路1号", {"浙江省", "杭州市", "下城区", "武林路1号"}, "拱墅区"},
        {"杭州市江干区钱江路1号", {"浙江省", "杭州市", "江干区", "钱江路1号"}, "上城区"},
        {"福建三明梅列区列东街1号", {"福建省", "三明市", "梅列区", "列东街1号"}, "三元区"},
        {"四川省凉山州会理县城北街道1号",
         {"四川省", "凉山彝族自治州", "会理县", "城北街道1号"},
         "会理市"},
        {"北京市密云县鼓楼大街1号", {"北京市", "北京市", "密云县", "鼓楼大街1号"}, "密云区"},
        // Today's names stay as they are.
        {"浙江省杭州市拱墅区武林路1号", {"浙江省", "杭州市", "拱墅区", "武林路1号"}, ""},
    };
    for (const Case& c : cases) {
        const AddressSplit split = SplitAddress(c.address);
        EXPECT_EQ(split.code, Code::kSuccess) << c.address;
        EXPECT_EQ(split.parts, c.parts) << c.address << " -> " << split.parts.Joined();
        EXPECT_EQ(split.districtToday, c.today) << c.address;
    }
}

// A refusal offers the places the address may mean; each offered address splits.
TEST(SplitAddress, RefusalsSuggestTheNearestDivisions) {
    struct Case {
        std::string_view address;
        Code code;
        std::vector<AddressSuggestion> first;  // the leading suggestions, in order
    };
    const Case cases[] = {
        {"河北省秦皇岛市北戴和区海滨路1号",
         Code::kNoDistrict,
         {{"北戴河区", "河北省 秦皇岛市 北戴河区 海滨路1号"}}},
        // The district left out, its short form running into the street.
        {"广东省深圳市南山大道1号",
         Code::kNoDistrict,
         {{"南山区", "广东省 深圳市 南山区 南山大道1号"}}},
        // Names that fit two places.
        {"辽宁省铁西区兴华街1号",
         Code::kNoCity,
         {{"辽宁省 沈阳市 铁西区", "辽宁省 沈阳市 铁西区 兴华街1号"},
          {"辽宁省 鞍山市 铁西区", "辽宁省 鞍山市 铁西区 兴华街1号"}}},
        {"朝阳区建国路88号",
         Code::kNoProvince,
         {{"北京市 朝阳区", "北京市 北京市 朝阳区 建国路88号"},
          {"吉林省 长春市 朝阳区", "吉林省 长春市 朝阳区 建国路88号"}}},
        // Two towns of a city without districts share the name written.
        {"新疆图木舒克市前海 学府路90号",
         Code::kNoDistrict,
         {{"新疆维吾尔自治区 图木舒克市 前海街道",
           "新疆维吾尔自治区 图木舒克市 前海街道 学府路90号"},
          {"新疆维吾尔自治区 图木舒克市 前海镇", "新疆维吾尔自治区 图木舒克市 前海镇 学府路90号"}}},
        // A city misspelt within its province.
        {"广东省深川市福田区联合广场", Code::kNoCity, {{"深圳市", "广东省 深圳市 福田区联合广场"}}},
    };
    for (const Case& c : cases) {
        const AddressSplit split = SplitAddress(c.address);
        EXPECT_EQ(split.code, c.code) << c.address;
        ASSERT_GE(split.suggestions.size(), c.first.size()) << c.address;
        for (std::size_t i = 0; i < c.first.size(); ++i)
            EXPECT_EQ(split.suggestions[i], c.first[i]) << c.address << " #" << i;
        for (const AddressSuggestion& s : split.suggestions)
            EXPECT_EQ(SplitAddress(s.address).code, Code::kSuccess) << s.address;
    }
    EXPECT_EQ(SuggestionText(SplitAddress("河北省秦皇岛市北戴和区海滨路1号").suggestions)
                  .rfind("可能是北戴河区", 0),
              0u);
    // Nothing near: no suggestion, and nothing guessed.
    const AddressSplit far = SplitAddress("广东省深圳市火星大道1号");
    EXPECT_EQ(far.code, Code::kNoDistrict);
    EXPECT_TRUE(far.suggestions.empty());
    EXPECT_EQ(SuggestionText(far.suggestions), "");
}

TEST(PhoneAndPostcode, WholeTextChecks) {
    struct Case {
        std::string_view text;
        bool mobile, landline, zip;
    };
    const Case cases[] = {
        {"13800138000", true, true, false},
        {"+86-13800138000", true, true, false},
        {"12800138000", false, true, false},  // no mobile starts with 12
        {"1380013800", false, true, false},
        {"010-62345678", false, true, false},
        {"0755-8345123-123", false, true, false},
        {"62345678", false, true, false},
        {"1234567", false, false, false},
        {"13800138000 ", false, false, false},  // the whole text must match
        {"138001380001", false, true, false},
        {"518000", false, false, true},
        {"51800", false, false, false},
        {"5180000", false, false, false},
        {"51800a", false, false, false},
        {"", false, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsMobile(c.text), c.mobile) << c.text;
        EXPECT_EQ(IsLandline(c.text), c.landline) << c.text;
        EXPECT_EQ(IsZipCode(c.text), c.zip) << c.text;
    }
}

TEST(PartName, NamesEveryCode) {
    EXPECT_EQ(PartName(Code::kSuccess), "");
    EXPECT_EQ(PartName(Code::kNoProvince), "省份");
    EXPECT_EQ(PartName(Code::kNoCity), "城市");
    EXPECT_EQ(PartName(Code::kNoDistrict), "区县");
    EXPECT_EQ(PartName(Code::kNoStreet), "街道");
    EXPECT_EQ(PartName(Code::kNoPhone), "联系电话");
    EXPECT_EQ(PartName(Code::kNoName), "联系人");
    EXPECT_EQ(PartName(Code::kNoAddress), "地址");
}

}  // namespace
}  // namespace kelvari::parcel
