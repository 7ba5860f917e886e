// The wire form of the parcel operations: order fields written and read back, the two time
// ranges, the list paths, and every answer as the service writes it and the client reads it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "core/api/parcel_protocol.h"

namespace kelvari::api {
namespace {

// Runs the test body under a fixed time zone (POSIX form, no zone database needed).
class ZoneGuard {
public:
    // Saves the current TZ, if it is set, before replacing it. tzset makes the C library's
    // local-time functions pick up the new zone.
    explicit ZoneGuard(const char* zone) {
        if (const char* old = std::getenv("TZ"))
            old_ = old;
        setenv("TZ", zone, 1);
        tzset();
    }
    // Restores the old zone, or removes TZ when there was none; an old value that was set but
    // empty is removed too.
    ~ZoneGuard() {
        if (old_.empty())
            unsetenv("TZ");
        else
            setenv("TZ", old_.c_str(), 1);
        tzset();
    }

private:
    // The previous TZ text; empty stands for unset.
    std::string old_;
};

// Builds a predictable group whose fields follow from n. An odd n leaves the postcode empty, the
// weight is n + 1, and receiver r gets the order number n*100 + r, so the tests can name exact
// keys and values.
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
    // Each group writes 7 fields and each receiver 5. Eleven groups give 77 fields; ten of them
    // have one receiver and group 3 has 12, so 22 receivers give 110 more.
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
    // Refused keys: an unknown field, the index 1000, a leading zero, a non-numeric index, a bare
    // group, an unknown receiver field, an empty receiver index, a wrong prefix and a trailing
    // subscript.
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
        // The error names the offending key.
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
    // Only the orderNo of the second receiver goes; its other fields stay, and the error names the
    // missing key.
    fields.erase("parcel[0][receivers][1][orderNo]");
    std::vector<ParcelGroup> read;
    std::string error;
    EXPECT_FALSE(ReadParcelFields(fields, read, error));
    EXPECT_NE(error.find("parcel[0][receivers][1][orderNo]"), std::string::npos) << error;
}

TEST(ParcelProtocolTest, TimeRangesInLocalTime) {
    // POSIX inverts the sign, so "CST-8" is UTC+8. 2020-01-01 08:00 local time is then midnight
    // UTC, 1577836800.
    ZoneGuard zone("CST-8");  // UTC+8
    text::DateTime from{2020, 1, 1, 8, 0, 0};
    text::DateTime to{2020, 1, 31, 23, 59, 59};
    EXPECT_EQ(LocalToUnixTime(from), 1577836800);
    // A record range is in Unix seconds and an order range in local date-time text; both have the
    // form from,to.
    EXPECT_EQ(RecordTimesText(from, to), "1577836800,1580486399");
    EXPECT_EQ(OrderTimesText(from, to), "2020-01-01 08:00:00,2020-01-31 23:59:59");
    // ParseOrderTimes reads the text in the current zone back into Unix seconds, so the round trip
    // gives the same pair.
    auto range = ParseOrderTimes(OrderTimesText(from, to));
    ASSERT_TRUE(range);
    EXPECT_EQ(range->first, 1577836800);
    EXPECT_EQ(range->second, 1580486399);
    range = ParseRecordTimes("1577836800,1580486399");
    ASSERT_TRUE(range);
    EXPECT_EQ(range->second, 1580486399);

    // An order range needs both ends, a valid month, a space rather than 'T', seconds and a
    // four-digit year.
    for (const char* bad : {"", "2020-01-01 08:00:00", "2020-01-01 08:00:00,2020-13-01 00:00:00",
                            "2020-01-01T08:00:00,2020-01-02 08:00:00",
                            "2020-01-01 08:00,2020-01-02 08:00", "20-01-01 08:00:00,x"})
        EXPECT_FALSE(ParseOrderTimes(bad)) << bad;
    // A record range needs exactly two non-negative whole numbers; exponent form is refused.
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

// Each answer the stand-in writes reads back as it was, in the bytes the service has always sent
// (keys in sorted order, compact, prices as JSON numbers).
TEST(ParcelAnswersTest, WhatTheServiceWritesTheClientReadsBack) {
    // Prices are written as JSON numbers, with a whole price such as 12 written as 12.0, and keys
    // come out sorted.
    const std::vector<CourierCompany> companies = {{"yto", "圆通速递", 2.5, 2.3, 2.1},
                                                   {"sf", "顺丰速运", 12, 11.5, 11.5}};
    const std::string companiesText = WriteCompanies(companies);
    EXPECT_EQ(companiesText,
              R"([{"name":"yto","price":2.5,"svip":2.1,"title":"圆通速递","vip":2.3},)"
              R"({"name":"sf","price":12.0,"svip":11.5,"title":"顺丰速运","vip":11.5}])");
    EXPECT_EQ(ReadCompanies(companiesText).Value(), companies);

    const std::vector<SenderAddress> addresses = {
        {7, "张三", "13800138000", "浙江省 杭州市 西湖区 文三路 1 号", "310000"},
        {9000000000, "李四", "0571-88886666", "北京市 朝阳区 建国路 8 号", ""}};
    const std::string addressesText = WriteSenderAddresses(addresses);
    EXPECT_TRUE(
        addressesText.starts_with(R"([{"address":"浙江省 杭州市 西湖区 文三路 1 号","id":7,)"))
        << addressesText;
    const Answer<std::vector<SenderAddress>> readAddresses = ReadSenderAddresses(addressesText);
    ASSERT_TRUE(readAddresses.Ok());
    EXPECT_EQ(readAddresses.Value()[0], addresses[0]);
    EXPECT_EQ(WriteAddressId(41), "41");
    EXPECT_EQ(ReadAddressId(WriteAddressId(9000000000)), 9000000000);

    const std::vector<OrderResult> results = {
        {0, "YT1", 2.3, 9000000001, "2026-03-01 10:00:00", ""}, {1, "", 0, 0, "", "余额不足"}};
    const std::string resultsText = WriteOrderResults(results);
    EXPECT_EQ(resultsText,
              R"([{"id":9000000001,"message":"","orderNo":0,"price":2.3,)"
              R"("time":"2026-03-01 10:00:00","waybill":"YT1"},)"
              R"({"id":0,"message":"余额不足","orderNo":1,"price":0.0,"time":"","waybill":""}])");
    EXPECT_EQ(ReadOrderResults(resultsText).Value(), results);

    OrderPage orders;
    orders.data.push_back({501, "YT1", "yto", "李四", "13912345678",
                           "浙江省 杭州市 西湖区 文三路1号", "310000", "张三", "18888888888",
                           "广东省 深圳市 福田区 联合广场B座", "", "衣服", 2, 2.3, kParcelCancelled,
                           "2026-03-01 10:00:00"});
    orders.currentPage = 2;
    orders.perPage = 20;
    orders.total = 21;
    // The URL is written as given; the ends_with check shows that '&' is not escaped.
    orders.prevPageUrl = "http://127.0.0.1:8640/v2/kelvari?times=x&page=1";
    const std::string ordersText = WriteOrderPage(orders);
    EXPECT_TRUE(ordersText.ends_with(
        R"("per_page":20,"prev_page_url":"http://127.0.0.1:8640/v2/kelvari?times=x&page=1",)"
        R"("total":21})"))
        << ordersText;
    EXPECT_EQ(ReadOrderPage(ordersText).Value(), orders);

    RecordPage records;
    records.data = {{"YT1", "2.30", "圆通退单", kRecordRefund, 1772330400},
                    {"T9", "100.00", "管理员充值", kRecordTopUp, 1772330400000}};
    records.currentPage = 1;
    records.perPage = 20;
    records.total = 2;
    const std::string recordsText = WriteRecordPage(records);
    EXPECT_TRUE(recordsText.starts_with(
        R"({"current_page":1,"data":[{"money":"2.30","onumber":"YT1","remark":"圆通退单",)"
        R"("time":1772330400,"type":3},)"))
        << recordsText;
    EXPECT_EQ(ReadRecordPage(recordsText).Value(), records);
}

// Texts as a service may send them: members left out or of another type read as empty, and
// numbers that name a row or an order only when they are whole.
TEST(ParcelAnswersTest, ReadersAreLenientWithinADocument) {
    const Answer<std::vector<CourierCompany>> companies =
        ReadCompanies(R"([{"name":"","title":"C","price":3.5},{"title":"D","price":"4"}])");
    ASSERT_TRUE(companies.Ok());
    EXPECT_EQ(companies.Value(),
              (std::vector<CourierCompany>{{"", "C", 3.5, 0, 0}, {"", "D", 4, 0, 0}}));
    // A document that is no array is a list of nothing.
    EXPECT_EQ(ReadSenderAddresses(R"({"message":"x"})").Value(), std::vector<SenderAddress>{});

    const Answer<std::vector<OrderResult>> results = ReadOrderResults(
        R"([{"orderNo":null},{"orderNo":"abc"},{"orderNo":1.5},{"orderNo":true},)"
        R"({"orderNo":"2","id":"77"},{"orderNo":12345678901},{"orderNo":"007","id":1.5}])");
    ASSERT_TRUE(results.Ok());
    std::vector<std::optional<std::int64_t>> orderNos;
    for (const OrderResult& r : results.Value())
        orderNos.push_back(r.orderNo);
    EXPECT_EQ(orderNos,
              (std::vector<std::optional<std::int64_t>>{std::nullopt, std::nullopt, std::nullopt,
                                                        std::nullopt, 2, std::nullopt, 7}));
    EXPECT_EQ(results.Value()[4].id, 77);
    EXPECT_EQ(results.Value()[6].id, 0);  // a fraction names no order

    // A page without its place: nullopt where nothing was said, rows all the same.
    const Answer<OrderPage> page =
        ReadOrderPage(R"({"data":[{"id":"12345678901234","waybill":"YT1","weight":"3kg"}]})");
    ASSERT_TRUE(page.Ok());
    EXPECT_EQ(page.Value().currentPage, std::nullopt);
    EXPECT_EQ(page.Value().total, std::nullopt);
    // perPage is a plain number that reads 0 when it is absent, unlike the optional current page
    // and total.
    EXPECT_EQ(page.Value().perPage, 0);
    ASSERT_EQ(page.Value().data.size(), 1u);
    EXPECT_EQ(page.Value().data[0].id, 12345678901234);
    EXPECT_EQ(page.Value().data[0].weight, 3);
    EXPECT_EQ(ReadRecordPage(R"({"data":"none"})").Value().data.size(), 0u);

    // The address-id answer is plain text: surrounding space is trimmed, and a non-numeric text
    // gives 0.
    EXPECT_EQ(ReadAddressId(" 42\n"), 42);
    EXPECT_EQ(ReadAddressId("修改成功"), 0);
    EXPECT_EQ(ReadBalanceHeader("12.30"), 12.3);
    // A blank balance header means no balance, not zero.
    EXPECT_EQ(ReadBalanceHeader("  "), std::nullopt);
    EXPECT_EQ(ReadBalanceHeader(""), std::nullopt);
}

// A text that is no JSON at all is refused with the parser's reason, and the log gets only its
// size and first bytes.
TEST(ParcelAnswersTest, ATextThatIsNoJsonIsUnreadable) {
    const std::string cut =
        R"({"data":[{"waybill":"YT1","receiver":"张三","receiver_phone":"13912345678")";
    // Each Answer is stored as an AnswerStatus, so results of five different types can be checked
    // in one loop.
    const AnswerStatus answers[] = {
        ReadCompanies("<html>502 Bad Gateway</html>"),
        ReadSenderAddresses(""),
        ReadOrderResults("[{\"orderNo\":1,"),
        ReadOrderPage(cut),
        ReadRecordPage("[oops"),
    };
    for (const AnswerStatus& answer : answers) {
        EXPECT_EQ(answer.State(), AnswerState::kUnreadable);
        // Answered is true even though the state is unreadable.
        EXPECT_TRUE(answer.Answered());
        EXPECT_FALSE(answer.Message().empty());
    }
    // The excerpt is the byte count followed by the whole text, which here is short: 6 + 15 + 7 =
    // 28 bytes.
    EXPECT_EQ(answers[0].Excerpt(), "28 bytes: <html>502 Bad Gateway</html>");
    // A longer text is cut after its first 32 bytes and ended with "...", which keeps the phone
    // number further on out of the excerpt.
    EXPECT_EQ(answers[3].Excerpt(), "76 bytes: {\"data\":[{\"waybill\":\"YT1\",\"recei...");
    EXPECT_EQ(answers[3].Excerpt().find("13912345678"), std::string::npos);
}

}  // namespace
}  // namespace kelvari::api
