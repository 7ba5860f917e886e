// The wire form of the parcel operations: order fields written and read back, the two time
// ranges, and the list paths.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "core/api/parcel_protocol.h"

namespace kelvari::api {
namespace {

// Runs the test body under a fixed time zone (POSIX form, no zone database needed).
class ZoneGuard {
public:
    explicit ZoneGuard(const char* zone) {
        if (const char* old = std::getenv("TZ"))
            old_ = old;
        setenv("TZ", zone, 1);
        tzset();
    }
    ~ZoneGuard() {
        if (old_.empty())
            unsetenv("TZ");
        else
            setenv("TZ", old_.c_str(), 1);
        tzset();
    }

private:
    std::string old_;
};

ParcelGroup SampleGroup(int n, int receivers) {
    ParcelGroup g{"寄件人" + std::to_string(n),
                  "1390000000" + std::to_string(n % 10),
                  "浙江省 杭州市 西湖区 文三路 " + std::to_string(n) + " 号",
                  n % 2 ? "" : "310000",
                  "yto",
                  "衣服 & 鞋",
                  n + 1,
                  {}};
    for (int r = 0; r < receivers; ++r)
        g.receivers.push_back(
            {"收件人", "138", "北京市 朝阳区 路 " + std::to_string(r), "", n * 100 + r});
    return g;
}

TEST(ParcelProtocolTest, FieldsReadBackInTheOrderOfTheirIndexes) {
    // Eleven groups, so that parcel[10] sorts before parcel[2] as text but not as a number.
    std::vector<ParcelGroup> groups;
    for (int n = 0; n < 11; ++n)
        groups.push_back(SampleGroup(n, n == 3 ? 12 : 1));
    Params fields = ParcelFields(groups);
    EXPECT_EQ(fields.size(), 11u * 7 + 22u * 5);
    EXPECT_EQ(fields.at("parcel[10][weight]"), "11");
    EXPECT_EQ(fields.at("parcel[3][receivers][11][orderNo]"), "311");
    fields["timestamp"] = "1700000000";  // other fields are not the reader's business

    std::vector<ParcelGroup> read;
    std::string error;
    ASSERT_TRUE(ReadParcelFields(fields, read, error)) << error;
    EXPECT_EQ(read, groups);
}

TEST(ParcelProtocolTest, FieldsOfUnknownFormAreRefused) {
    const char* keys[] = {
        "parcel[0][colour]",
        "parcel[1000][sender]",
        "parcel[01][sender]",
        "parcel[x][sender]",
        "parcel[0]",
        "parcel[0][receivers][0][name]",
        "parcel[0][receivers][][phone]",
        "parcels[0][sender]",
        "parcel[0][receivers][0][phone][x]",
    };
    for (const char* key : keys) {
        Params fields = ParcelFields({SampleGroup(0, 1)});
        fields[key] = "x";
        std::vector<ParcelGroup> read;
        std::string error;
        EXPECT_FALSE(ReadParcelFields(fields, read, error)) << key;
        EXPECT_NE(error.find(key), std::string::npos) << error;
    }
    struct Value {
        const char* key;
        const char* value;
    } values[] = {
        {"parcel[0][weight]", "abc"},
        {"parcel[0][weight]", "-1"},
        {"parcel[0][weight]", ""},
        {"parcel[0][receivers][0][orderNo]", "1.5"},
        {"parcel[0][receivers][0][orderNo]", "1234567890"},
    };
    for (const Value& v : values) {
        Params fields = ParcelFields({SampleGroup(0, 1)});
        fields[v.key] = v.value;
        std::vector<ParcelGroup> read;
        std::string error;
        EXPECT_FALSE(ReadParcelFields(fields, read, error)) << v.key << "=" << v.value;
    }
    // A receiver without its row cannot be answered.
    Params fields = ParcelFields({SampleGroup(0, 2)});
    fields.erase("parcel[0][receivers][1][orderNo]");
    std::vector<ParcelGroup> read;
    std::string error;
    EXPECT_FALSE(ReadParcelFields(fields, read, error));
    EXPECT_NE(error.find("parcel[0][receivers][1][orderNo]"), std::string::npos) << error;
}

TEST(ParcelProtocolTest, TimeRangesInLocalTime) {
    ZoneGuard zone("CST-8");  // UTC+8
    text::DateTime from{2020, 1, 1, 8, 0, 0};
    text::DateTime to{2020, 1, 31, 23, 59, 59};
    EXPECT_EQ(LocalToUnixTime(from), 1577836800);
    EXPECT_EQ(RecordTimesText(from, to), "1577836800,1580486399");
    EXPECT_EQ(OrderTimesText(from, to), "2020-01-01 08:00:00,2020-01-31 23:59:59");
    auto range = ParseOrderTimes(OrderTimesText(from, to));
    ASSERT_TRUE(range);
    EXPECT_EQ(range->first, 1577836800);
    EXPECT_EQ(range->second, 1580486399);
    range = ParseRecordTimes("1577836800,1580486399");
    ASSERT_TRUE(range);
    EXPECT_EQ(range->second, 1580486399);

    for (const char* bad : {"", "2020-01-01 08:00:00", "2020-01-01 08:00:00,2020-13-01 00:00:00",
                            "2020-01-01T08:00:00,2020-01-02 08:00:00",
                            "2020-01-01 08:00,2020-01-02 08:00", "20-01-01 08:00:00,x"})
        EXPECT_FALSE(ParseOrderTimes(bad)) << bad;
    for (const char* bad : {"", "1577836800", "1577836800,", "-5,10", "1,2,3", "1e9,2e9"})
        EXPECT_FALSE(ParseRecordTimes(bad)) << bad;
}

TEST(ParcelProtocolTest, ListPaths) {
    ZoneGuard zone("CST-8");
    text::DateTime from{2024, 3, 1, 0, 0, 0};
    text::DateTime to{2024, 3, 2, 23, 59, 59};
    struct Case {
        std::string path;
        std::string expected;
    } cases[] = {
        {ParcelListPath("YT123", 1, from, to, 4), "kelvari?waybill=YT123"},
        {ParcelListPath("YT 1&page=2", -1, from, to, 1), "kelvari?waybill=YT%201%26page%3D2"},
        {ParcelListPath("", -1, from, to, 3),
         "kelvari?times=2024-03-01+00%3A00%3A00%2C2024-03-02+23%3A59%3A59&page=3"},
        {ParcelListPath("", 0, from, to, 1),
         "kelvari?times=2024-03-01+00%3A00%3A00%2C2024-03-02+23%3A59%3A59&page=1&status=0"},
        {RecordListPath("2024030112", from, to, 2, "圆通", 5), "consume?orderNo=2024030112"},
        {RecordListPath("", from, to, 0, "", 2), "consume?times=1709222400,1709395199&page=2"},
        {RecordListPath("", from, to, 1, "退 单", 1),
         "consume?times=1709222400,1709395199&remark=%E9%80%80+%E5%8D%95&type=1&page=1"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.path, c.expected);
}

}  // namespace
}  // namespace kelvari::api
