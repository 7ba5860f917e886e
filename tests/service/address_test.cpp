// The sender address book end to end: add, list, change and delete, checked by the rules of the
// client's address form.
#include "core/api/parcel_records.h"
#include "service_fixture.h"

namespace kelvari::service {
namespace {

// Each test starts logged in as alice01, whose address book is empty.
class AddressTest : public ServiceTest {
protected:
    void SetUp() override {
        ServiceTest::SetUp();
        AddUser("alice01", "alice123", "alice@example.com");
        LogIn(client, "alice01", "alice123");
    }

    // A failure is recorded, but Value() is still returned, so the caller's own size checks also
    // fail.
    std::vector<api::SenderAddress> List() {
        const api::Answer<std::vector<api::SenderAddress>> list = client.ListAddresses();
        EXPECT_TRUE(list.Ok()) << list.Message();
        return list.Value();
    }

    // Returns the new address id, recording a failure if the service refuses.
    std::int64_t Create(std::string_view linkman, std::string_view phone, std::string_view address,
                        std::string_view zipcode) {
        const api::Answer<std::int64_t> id = client.CreateAddress(linkman, phone, address, zipcode);
        EXPECT_TRUE(id.Ok()) << id.Message();
        return id.Value();
    }
};

TEST_F(AddressTest, AddListChangeDelete) {
    const std::int64_t first =
        Create(" 张三 ", "13800138000", "浙江省 杭州市 西湖区 文三路 100 号", "310000");
    const std::int64_t second =
        Create("李四", "0571-88886666", "北京市 朝阳区 建国路 8 号", "");  // no postcode is fine
    EXPECT_GT(first, 0);
    // Ids are positive and grow in the order of creation.
    EXPECT_GT(second, first);

    std::vector<api::SenderAddress> list = List();
    ASSERT_EQ(list.size(), 2u);
    // Trimmed, the address as typed.
    EXPECT_EQ(list[0], (api::SenderAddress{first, "张三", "13800138000",
                                           "浙江省 杭州市 西湖区 文三路 100 号", "310000"}));
    EXPECT_EQ(list[1].zipcode, "");

    // Update replaces every field of an existing address, keeping its id. The list is then read
    // back to confirm the change.
    const auto updated = client.UpdateAddress(first, "张三丰", "13900139000",
                                              "湖北省 十堰市 丹江口市 武当山", "442700");
    ASSERT_TRUE(updated.Ok()) << updated.Message();
    list = List();
    ASSERT_FALSE(list.empty());
    EXPECT_EQ(list[0].linkman, "张三丰");
    EXPECT_EQ(list[0].address, "湖北省 十堰市 丹江口市 武当山");

    const auto deleted = client.DeleteAddress(first);
    ASSERT_TRUE(deleted.Ok()) << deleted.Message();
    list = List();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].id, second);
    // A second delete, and an update of the deleted id, are both refused with the same not-found
    // message.
    EXPECT_EQ(client.DeleteAddress(first).Message(), "地址不存在");
    const auto gone =
        client.UpdateAddress(first, "张三", "13800138000", "北京市 朝阳区 建国路 8 号", "");
    EXPECT_EQ(gone.State(), api::AnswerState::kRefused);
    EXPECT_EQ(gone.Message(), "地址不存在");
}

TEST_F(AddressTest, TheFormsRulesDecide) {
    // Each case breaks one rule of the form. For example, "1380013" is too short for a phone,
    // "31000" has only five digits for a postcode, and the city does not match the province.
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
    // One valid address is created first, so the update in each case has an existing target.
    const std::int64_t id = Create("张三", "13800138000", "浙江省 杭州市 西湖区 文三路 1 号", "");
    for (const Case& c : cases) {
        const auto created = client.CreateAddress(c.linkman, c.phone, c.address, c.zipcode);
        EXPECT_EQ(created.State(), api::AnswerState::kRefused) << c.message;
        EXPECT_EQ(created.Message(), c.message);
        // An update must refuse with the same message as a create.
        EXPECT_EQ(client.UpdateAddress(id, c.linkman, c.phone, c.address, c.zipcode).Message(),
                  c.message);
    }
    const std::vector<api::SenderAddress> list = List();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].phone, "13800138000");  // refused changes leave it alone
}

}  // namespace
}  // namespace kelvari::service
