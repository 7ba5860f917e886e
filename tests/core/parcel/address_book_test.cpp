/*
 * Tests how the address book fills an OrderTable and the sender list from FakeParcelService
 * answers. They also check that add, modify and delete go through the service before the table
 * changes. Each test builds its own service and table, and runs LoadAddressBook first where a
 * command needs rows to act on. In every expectation the sender list starts with the placeholder
 * entry of id 0, then lists the table rows from the bottom up.
 */
#include "core/parcel/address_book.h"

#include <gtest/gtest.h>

#include "core/api/parcel_protocol.h"
#include "workflow_fakes.h"

namespace kelvari::parcel {
namespace {

using Outcome = AddressCommandResult::Outcome;

// Ids 7 and 9 in service order; the second has an empty postcode, which shows up later as a
// trailing comma in its sender text.
const std::vector<SenderAddress> kTwoAddresses = {
    {7, "甲", "13800000001", "北京市朝阳区建国路1号", "100000"},
    {9, "乙", "0755-8888888", "广东省深圳市福田区深南大道2号", ""}};

// Collects one column's text, top row first, so a whole column can be compared in one expectation.
std::vector<std::string> Column(const OrderTable& table, int column) {
    std::vector<std::string> out;
    for (int row = 0; row < table.RowCount(); ++row)
        out.push_back(table.CellText(row, column));
    return out;
}

// Fields are contact, address, phone and postcode, unlike SenderAddress's order. The contact's
// spaces must be trimmed before sending, and the empty postcode must be accepted.
const SenderFormFields kGoodForm{" 丙 ", "浙江杭州市西湖区文三路1号", "13912345678", ""};

// The service answers ids 7 then 9. The table shows 9 first and numbers the rows 1 and 2 as shown,
// while the list keeps 7 before 9. That is the table read bottom-up, after the placeholder.
TEST(LoadAddressBook, ShowsTheTableReversedAndTheListInTheServiceOrder) {
    fake::FakeParcelService service;
    service.addresses = kTwoAddresses;
    OrderTable table(AddressColumnTitles());
    const AddressBookLoad load = LoadAddressBook(table, service);
    EXPECT_TRUE(load.ok);
    const std::vector<SenderEntry>& senders = load.senders;

    EXPECT_EQ(Column(table, kAddressLinkman), (std::vector<std::string>{"乙", "甲"}));
    EXPECT_EQ(Column(table, kAddressNumber), (std::vector<std::string>{"1", "2"}));
    EXPECT_EQ(table.RowAt(0)->item, 9);
    EXPECT_EQ(senders, (std::vector<SenderEntry>{
                           {"请选择发货信息", 0},
                           {"甲,13800000001,北京市朝阳区建国路1号,100000", 7},
                           {"乙,0755-8888888,广东省深圳市福田区深南大道2号,", 9},
                       }));
}

// A refusal passes its message through. A body that cannot be read as JSON fails with an empty
// message. Both leave an empty table and a list holding only the placeholder.
TEST(LoadAddressBook, AFailedLoadLeavesOnlyThePlaceholder) {
    using Addresses = Answer<std::vector<SenderAddress>>;
    struct Case {
        Addresses answer;
        std::string message;  // an unreadable list shows none
    };
    for (const Case& c : {Case{Addresses::Refused("会话已过期"), "会话已过期"},
                          Case{api::ReadSenderAddresses("not json"), ""}}) {
        fake::FakeParcelService service;
        service.addresses = c.answer;
        OrderTable table(AddressColumnTitles());
        const AddressBookLoad load = LoadAddressBook(table, service);
        EXPECT_FALSE(load.ok);
        EXPECT_EQ(load.message, c.message);
        EXPECT_EQ(load.senders, (std::vector<SenderEntry>{{"请选择发货信息", 0}}));
        EXPECT_EQ(table.RowCount(), 0);
    }
}

// The service is asked to create the address with id 0, and the expectations take 41 as the id it
// answers. The new row goes to the bottom as number 3, yet it comes first in the list, because the
// list runs from the table's last row up.
TEST(AddAddress, SendsTheTrimmedFormAndAppendsTheNewEntry) {
    fake::FakeParcelService service;
    service.addresses = kTwoAddresses;
    OrderTable table(AddressColumnTitles());
    LoadAddressBook(table, service);

    const AddressCommandResult result = AddAddress(table, service, kGoodForm);
    EXPECT_EQ(result.outcome, Outcome::kDone);
    EXPECT_EQ(result.message, "添加成功！");
    ASSERT_EQ(service.created.size(), 1u);
    // Trimmed, the address as typed, an empty postcode accepted.
    EXPECT_EQ(service.created[0],
              (SenderAddress{0, "丙", "13912345678", "浙江杭州市西湖区文三路1号", ""}));
    ASSERT_EQ(table.RowCount(), 3);
    EXPECT_EQ(table.RowAt(2)->cells[kAddressNumber], "3");
    EXPECT_EQ(table.RowAt(2)->item, 41);
    EXPECT_EQ(result.row, table.IdAt(2));
    ASSERT_EQ(result.senders.size(), 4u);
    EXPECT_EQ(result.senders[1], (SenderEntry{"丙,13912345678,浙江杭州市西湖区文三路1号,", 41}));
}

// A five-digit postcode, an address without a district and an empty contact are each rejected
// before any call. So the service records nothing and the table stays empty.
TEST(AddAddress, AFormThatFailsItsCheckSendsNothing) {
    struct Case {
        SenderFormFields form;
        std::string message;
    };
    const Case cases[] = {
        {{"丙", "浙江杭州市西湖区文三路1号", "13912345678", "31000"}, "邮政编码错误！"},
        {{"丙", "浙江杭州市文三路1号", "13912345678", ""}, "发货地址中未找到区县"},
        {{"", "浙江杭州市西湖区文三路1号", "13912345678", ""}, "联系人不能为空！"},
    };
    for (const Case& c : cases) {
        fake::FakeParcelService service;
        OrderTable table(AddressColumnTitles());
        const AddressCommandResult result = AddAddress(table, service, c.form);
        EXPECT_EQ(result.outcome, Outcome::kInvalid);
        EXPECT_EQ(result.message, c.message);
        EXPECT_TRUE(service.created.empty());
        EXPECT_EQ(table.RowCount(), 0);
    }
}

// The same refusal is set for creating and for the other commands. Each command must report
// kFailed with the service's text and leave both loaded rows as they were.
TEST(AddressCommands, TheServiceRefusalIsShownAndTheTableKept) {
    fake::FakeParcelService service;
    service.addresses = kTwoAddresses;
    OrderTable table(AddressColumnTitles());
    LoadAddressBook(table, service);
    service.createdId = Answer<std::int64_t>::Refused("地址数量已达上限");
    service.addressCommand = Answer<api::Done>::Refused("地址数量已达上限");

    for (const AddressCommandResult& result :
         {AddAddress(table, service, kGoodForm),
          ModifyAddress(table, service, table.IdAt(0), kGoodForm),
          DeleteAddress(table, service, table.IdAt(0))}) {
        EXPECT_EQ(result.outcome, Outcome::kFailed);
        EXPECT_EQ(result.message, "地址数量已达上限");
    }
    EXPECT_EQ(Column(table, kAddressLinkman), (std::vector<std::string>{"乙", "甲"}));
}

// Id 0 and an id no row has (12345) both count as no selection. Delete shows the same message as
// modify, and neither reaches the service.
TEST(ModifyAndDeleteAddress, WantASelectedRow) {
    fake::FakeParcelService service;
    OrderTable table(AddressColumnTitles());
    for (const AddressCommandResult& result :
         {ModifyAddress(table, service, 0, kGoodForm), DeleteAddress(table, service, 0),
          DeleteAddress(table, service, 12345)}) {
        EXPECT_EQ(result.outcome, Outcome::kNoSelection);
        EXPECT_EQ(result.message, "请先选中您需要修改的地址信息！");
    }
    EXPECT_TRUE(service.updated.empty());
    EXPECT_TRUE(service.deleted.empty());
}

// Row 1 holds id 7 after the reversed load. The update must go out under 7, keep the row's number
// "2" and change its list entry, which is senders[1] because the list reads bottom-up.
TEST(ModifyAddress, OverwritesTheRowUnderItsOwnId) {
    fake::FakeParcelService service;
    service.addresses = kTwoAddresses;
    OrderTable table(AddressColumnTitles());
    LoadAddressBook(table, service);

    const AddressCommandResult result = ModifyAddress(table, service, table.IdAt(1), kGoodForm);
    ASSERT_EQ(result.outcome, Outcome::kDone);
    EXPECT_EQ(result.message, "修改成功！");
    ASSERT_EQ(service.updated.size(), 1u);
    EXPECT_EQ(service.updated[0].id, 7);
    EXPECT_EQ(table.RowAt(1)->cells, (std::vector<std::string>{"2", "丙", "13912345678",
                                                               "浙江杭州市西湖区文三路1号", ""}));
    EXPECT_EQ(result.senders[1].text, "丙,13912345678,浙江杭州市西湖区文三路1号,");
    EXPECT_EQ(AddressRowForm(table, table.IdAt(1)).contact, "丙");
}

// Rows are filled directly with PutAddressRow, with no load, so ids are 1, 2 and 3. Deleting id 2
// leaves numbers 1 and 3 without renumbering. The list, bottom-up, puts id 3 right after the
// placeholder.
TEST(DeleteAddress, LeavesTheOtherRowsTheirNumbers) {
    fake::FakeParcelService service;
    OrderTable table(AddressColumnTitles());
    for (std::int64_t id : {1, 2, 3})
        PutAddressRow(table,
                      {id, "人" + std::to_string(id), "13800000000", "北京市朝阳区建国路1号", ""});

    const AddressCommandResult result = DeleteAddress(table, service, table.IdAt(1));
    ASSERT_EQ(result.outcome, Outcome::kDone);
    EXPECT_EQ(result.message, "删除成功！");
    EXPECT_EQ(service.deleted, (std::vector<std::int64_t>{2}));
    EXPECT_EQ(Column(table, kAddressNumber), (std::vector<std::string>{"1", "3"}));
    EXPECT_EQ(result.senders.size(), 3u);
    EXPECT_EQ(result.senders[1].id, 3);
}

}  // namespace
}  // namespace kelvari::parcel
