// The sender address book end to end: add, list, change and delete, checked by the rules of the
// client's address form.
#include "core/api/parcel_records.h"
#include "service_fixture.h"

namespace kelvari::service {
namespace {

class AddressTest : public ServiceTest {
protected:
    void SetUp() override {
        ServiceTest::SetUp();
        AddUser("alice01", "alice123", "alice@example.com");
        LogIn(client, "alice01", "alice123");
    }

    api::JsonValue List() {
        std::string text;
        EXPECT_TRUE(api::RequestAddresses(client, text)) << text;
        return ParseJson(text);
    }
};

TEST_F(AddressTest, AddListChangeDelete) {
    std::string text;
    ASSERT_TRUE(client.CreateAddress(" 张三 ", "13800138000", "浙江省 杭州市 西湖区 文三路 100 号",
                                     "310000", text))
        << text;
    const std::int64_t first = std::stoll(text);
    ASSERT_TRUE(
        client.CreateAddress("李四", "0571-88886666", "北京市 朝阳区 建国路 8 号", "", text))
        << text;  // no postcode is fine
    const std::int64_t second = std::stoll(text);
    EXPECT_GT(second, first);

    api::JsonValue list = List();
    ASSERT_EQ(list.Size(), 2u);
    api::JsonValue a = list.Item(0);
    EXPECT_EQ(a.Integer("id"), first);
    EXPECT_EQ(a.Text("linkman"), "张三");  // trimmed
    EXPECT_EQ(a.Text("phone"), "13800138000");
    EXPECT_EQ(a.Text("address"), "浙江省 杭州市 西湖区 文三路 100 号");  // as typed
    EXPECT_EQ(a.Text("zipcode"), "310000");
    EXPECT_EQ(list.Item(1).Text("zipcode"), "");

    ASSERT_TRUE(client.UpdateAddress(first, "张三丰", "13900139000",
                                     "湖北省 十堰市 丹江口市 武当山", "442700", text))
        << text;
    a = List().Item(0);
    EXPECT_EQ(a.Text("linkman"), "张三丰");
    EXPECT_EQ(a.Text("address"), "湖北省 十堰市 丹江口市 武当山");

    ASSERT_TRUE(client.DeleteAddress(first, text)) << text;
    EXPECT_EQ(text, "");
    list = List();
    ASSERT_EQ(list.Size(), 1u);
    EXPECT_EQ(list.Item(0).Integer("id"), second);
    EXPECT_FALSE(client.DeleteAddress(first, text));
    EXPECT_EQ(text, "地址不存在");
    EXPECT_FALSE(
        client.UpdateAddress(first, "张三", "13800138000", "北京市 朝阳区 建国路 8 号", "", text));
    EXPECT_EQ(text, "地址不存在");
}

TEST_F(AddressTest, TheFormsRulesDecide) {
    struct Case {
        const char *linkman, *phone, *address, *zipcode, *message;
    } cases[] = {
        {"", "13800138000", "浙江省 杭州市 西湖区 文三路 1 号", "", "联系人不能为空！"},
        {"张三", "13800138000", "", "", "联系地址不能为空！"},
        {"张三", "13800138000", "浙江省 杭州市 文三路 1 号", "", "发货地址中未找到区县"},
        {"张三", "13800138000", "广东省 杭州市 西湖区 文三路 1 号", "", "发货地址中未找到城市"},
        {"张三", "", "浙江省 杭州市 西湖区 文三路 1 号", "", "联系电话不能为空！"},
        {"张三", "1380013", "浙江省 杭州市 西湖区 文三路 1 号", "", "联系电话错误！"},
        {"张三", "13800138000", "浙江省 杭州市 西湖区 文三路 1 号", "31000", "邮政编码错误！"},
    };
    std::string text;
    ASSERT_TRUE(
        client.CreateAddress("张三", "13800138000", "浙江省 杭州市 西湖区 文三路 1 号", "", text));
    const std::int64_t id = std::stoll(text);
    for (const Case& c : cases) {
        EXPECT_FALSE(client.CreateAddress(c.linkman, c.phone, c.address, c.zipcode, text));
        EXPECT_EQ(text, c.message);
        EXPECT_FALSE(client.UpdateAddress(id, c.linkman, c.phone, c.address, c.zipcode, text));
        EXPECT_EQ(text, c.message);
    }
    api::JsonValue list = List();
    ASSERT_EQ(list.Size(), 1u);
    EXPECT_EQ(list.Item(0).Text("phone"), "13800138000");  // refused changes leave it alone
}

}  // namespace
}  // namespace kelvari::service
