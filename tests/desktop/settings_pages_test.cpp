// The address book and consumption pages of the settings tab against a started stand-in
// service, driven through their controls.

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>

#include "core/client/api_client.h"
#include "core/parcel/address_book.h"
#include "core/parcel/api_parcel_service.h"
#include "core/parcel/batch_worker.h"
#include "core/sheets/table_file.h"
#include "core/text/encoding.h"
#include "desktop/parcel/address_page.h"
#include "desktop/parcel/consumption_page.h"
#include "desktop/parcel/export_wizard.h"
#include "desktop/parcel/order_table_model.h"
#include "desktop/shell/main_window.h"
#include "desktop/shell/settings_tab.h"
#include "service_fixture.h"
#include "support/answers.h"
#include "support/person_names.h"

namespace kelvari::desktop {
namespace {

using testing::Control;
using testing::WaitFor;

// A sender in the comma-joined form contact, phone, address, postcode, the same form the sender
// combo box lists.
constexpr const char* kSender = "王发货,13912345678,浙江省杭州市余杭区文一西路1号,311100";

class SettingsPagesTest : public testing::ServiceSuite {
protected:
    // Logs in as a fresh user with the password user + "pass" and builds the main window. It then
    // waits until the address page has loaded and the sender combo holds at least its first item,
    // so each test starts from a loaded, empty book.
    void OpenWindow(const std::string& user) {
        AddUser(user, user + "pass");
        ASSERT_TRUE(AnswerOk(g->api.Login(user, user + "pass", api::kProductWord)));
        window = std::make_unique<MainWindow>(g.services, MainWindowOptions{});
        addresses = window->Settings()->Addresses();
        consumption = window->Settings()->Consumption();
        senders = Control<QComboBox>(window.get(), "组合框2");
        ASSERT_TRUE(WaitFor([&] { return !addresses->Busy() && senders->count() >= 1; }));
    }
    template <typename T = QPushButton>
    T* Find(const char* name) {
        return Control<T>(window.get(), name);
    }
    // Reads one column of an order table as strings, row by row, for comparison with a
    // QStringList.
    QStringList Column(parcel::OrderTable& table, int column) {
        QStringList cells;
        for (int row = 0; row < table.RowCount(); ++row)
            cells << QString::fromStdString(table.CellText(row, column));
        return cells;
    }
    QStringList SenderList() {
        QStringList items;
        for (int i = 0; i < senders->count(); ++i)
            items << senders->itemText(i);
        return items;
    }
    // The address form: 编辑框5 contact, 编辑框7 phone, 编辑框6 address, 编辑框8 postcode.
    void TypeAddress(const QString& contact, const QString& phone, const QString& address,
                     const QString& postcode) {
        Find<QLineEdit>("编辑框5")->setText(contact);
        Find<QLineEdit>("编辑框7")->setText(phone);
        Find<QLineEdit>("编辑框6")->setText(address);
        Find<QLineEdit>("编辑框8")->setText(postcode);
    }
    // Presses the button and waits for the message it ends with.
    QString Press(const char* button) {
        const std::size_t before = prompts.shown.size();
        Find(button)->click();
        // Waits until a new prompt has appeared and the page is no longer busy, then returns title
        // and text joined. An empty string means no prompt came in time.
        if (!WaitFor([&] { return prompts.shown.size() > before && !addresses->Busy(); }))
            return {};
        return prompts.shown.back().title + prompts.shown.back().text;
    }
    void SelectAddressRow(int row) {
        // Waits for the model to hold the row, since selecting a row that is not there selects
        // nothing.
        ASSERT_TRUE(WaitFor([&] { return addresses->Model()->rowCount() > row; }));
        addresses->View()->selectRow(row);
    }

    std::unique_ptr<MainWindow> window;
    AddressPage* addresses = nullptr;
    ConsumptionPage* consumption = nullptr;
    QComboBox* senders = nullptr;
};

TEST_F(SettingsPagesTest, TheAddressBookIsKeptOnTheServiceAndFeedsTheSenderList) {
    // The service's list [A, B]: the table shows B, A, the sender list A, B.
    AddUser("book01", "book01pass");
    ASSERT_TRUE(AnswerOk(g->api.Login("book01", "book01pass", api::kProductWord)));
    // The two addresses are created through the service before the window exists, so the page's
    // first load reads them.
    parcel::ApiParcelService service(g->api);
    for (const char* name : {"甲", "乙"})
        ASSERT_TRUE(
            service
                .CreateAddress({0, name, "13912345678", "浙江省杭州市余杭区文一西路1号", "311100"})
                .Ok());
    window = std::make_unique<MainWindow>(g.services, MainWindowOptions{});
    addresses = window->Settings()->Addresses();
    senders = Control<QComboBox>(window.get(), "组合框2");
    // Three items: the placeholder at index 0 and the two addresses.
    ASSERT_TRUE(WaitFor([&] { return senders->count() == 3; }));
    EXPECT_EQ(Column(addresses->Table(), parcel::kAddressLinkman), QStringList({"乙", "甲"}));
    EXPECT_EQ(SenderList(),
              QStringList({"请选择发货信息", "甲,13912345678,浙江省杭州市余杭区文一西路1号,311100",
                           "乙,13912345678,浙江省杭州市余杭区文一西路1号,311100"}));

    // Added with an empty postcode: the row comes last, the boxes empty, the list follows.
    TypeAddress("丙", "13912345678", "浙江省杭州市西湖区文三路2号", "");
    // The prompt's title and text joined: "提示" followed by "：添加成功！".
    EXPECT_EQ(Press("按钮10"), QStringLiteral("提示：添加成功！"));
    // After the job, the add button shows 添加 again.
    EXPECT_EQ(Find("按钮10")->text(), QStringLiteral("添加"));
    EXPECT_TRUE(Find<QLineEdit>("编辑框5")->text().isEmpty());
    EXPECT_EQ(Column(addresses->Table(), parcel::kAddressLinkman), QStringList({"乙", "甲", "丙"}));
    // Four items. The new address goes to index 1, right after the placeholder, while the table
    // appended it at the end.
    EXPECT_EQ(senders->count(), 4);
    EXPECT_TRUE(senders->itemText(1).startsWith(QStringLiteral("丙,")));

    // A selected row fills the form; a change goes to the service and into the row.
    SelectAddressRow(1);
    // Row 1 of the table is 甲, the second row.
    EXPECT_EQ(Find<QLineEdit>("编辑框5")->text(), QStringLiteral("甲"));
    EXPECT_EQ(Find<QLineEdit>("编辑框8")->text(), QStringLiteral("311100"));
    Find<QLineEdit>("编辑框5")->setText(QStringLiteral("甲二"));
    EXPECT_EQ(Press("按钮11"), QStringLiteral("提示：修改成功！"));
    EXPECT_EQ(Column(addresses->Table(), parcel::kAddressLinkman),
              QStringList({"乙", "甲二", "丙"}));
    EXPECT_TRUE(SenderList().contains(
        QStringLiteral("甲二,13912345678,浙江省杭州市余杭区文一西路1号,311100")));

    // Deleting row 2 of 3: the others keep their numbers 1 and 3.
    SelectAddressRow(1);
    // Deleting 甲二 leaves 乙 and 丙 with their numbers 1 and 3, not renumbered. The sender list drops
    // back to the placeholder and two addresses.
    EXPECT_EQ(Press("按钮12"), QStringLiteral("提示：删除成功！"));
    EXPECT_EQ(Column(addresses->Table(), parcel::kAddressNumber), QStringList({"1", "3"}));
    EXPECT_EQ(senders->count(), 3);
    // The service agrees: a new window reads the same book.
    const auto again = service.ListAddresses();
    ASSERT_TRUE(again.Ok()) << again.Message();
    EXPECT_EQ(again.Value().size(), 2u);
}

TEST_F(SettingsPagesTest, WhatTheFormOrTheSelectionLacksIsSaidBeforeAnythingIsSent) {
    OpenWindow("book02");
    // Each case fills the form, or leaves it as it is when form is empty, presses the button and
    // expects one message starting as given. The postcode 31010 has five digits, 浙江省杭州市文三路2号 has
    // no district, and modify and delete need a selected row.
    const struct {
        const char* button;
        QStringList form;  // contact, phone, address, postcode
        QString message;
    } cases[] = {
        {"按钮10",
         {"丙", "13912345678", "浙江省杭州市西湖区文三路2号", "31010"},
         "错误：邮政编码错误！"},
        {"按钮10",
         {"丙", "13912345678", "浙江省杭州市文三路2号", ""},
         "错误：发货地址中未找到区县"},
        {"按钮11",
         {"丙", "13912345678", "浙江省杭州市西湖区文三路2号", ""},
         "错误：请先选中您需要修改的地址信息！"},
        {"按钮12", {}, "错误：请先选中您需要修改的地址信息！"},
    };
    for (const auto& c : cases) {
        if (!c.form.isEmpty())
            TypeAddress(c.form[0], c.form[1], c.form[2], c.form[3]);
        const std::size_t before = prompts.shown.size();
        Find(c.button)->click();
        // Told at once, on the press itself: no job, no "提交中".
        ASSERT_EQ(prompts.shown.size(), before + 1) << c.button;
        EXPECT_TRUE((prompts.shown.back().title + prompts.shown.back().text).startsWith(c.message))
            << prompts.shown.back().text.toStdString();
        EXPECT_FALSE(addresses->Busy());
    }
    // No case added anything, so the table is still empty.
    EXPECT_EQ(addresses->Table().RowCount(), 0);
    EXPECT_EQ(Find<QLineEdit>("编辑框5")->text(), QStringLiteral("丙"));  // the form stays
}

TEST_F(SettingsPagesTest, ConsumptionRecordsArePagedCopiedAndExported) {
    OpenWindow("spent01");
    // One top-up and twenty charges: a page of 20 and a page of 1, newest first.
    ASSERT_EQ(service_->Admin({"credit", "--name", "spent01", "--amount", "10"}).exitCode, 0);
    parcel::OrderTable orders;
    parcel::ApiParcelService service(g->api);
    {
        for (int n = 0; n < 20; ++n) {
            std::vector<std::string> cells(parcel::kOrderColumnCount);
            // Each row gets a different receiver: PersonName(n) and phone 13800000000 + n, with
            // the same address.
            cells[parcel::kColumnReceiver] = kelvari::testing::PersonName(n) + "," +
                                             std::to_string(13800000000LL + n) +
                                             ",广东省 深圳市 福田区 幸福路1号";
            orders.AppendRow(std::move(cells));
        }
        // BatchWorker sends all 20 orders with "yto", kSender, "衣服" and 1. All must succeed, so
        // the account holds twenty charges after the top-up.
        ASSERT_EQ(parcel::BatchWorker(orders, service, {"yto", kSender, "衣服", 1}).successes, 20);
    }
    // Page 1 of the settings tab is the consumption page.
    window->Settings()->ShowPage(1);
    auto* next = Find("按钮14");
    auto* previous = Find("按钮13");
    // 图形按钮7 starts the query and stays disabled until it ends.
    Find("图形按钮7")->click();
    EXPECT_FALSE(Find("图形按钮7")->isEnabled());  // no second query meanwhile
    ASSERT_TRUE(WaitFor([&] { return !consumption->Querying(); }, 15000));
    // The first page holds the twenty charges, newest first, each -2.10.
    ASSERT_EQ(consumption->Table().RowCount(), 20) << prompts.shown.size();
    EXPECT_EQ(consumption->Table().CellText(0, parcel::kConsumptionType), "消费");
    EXPECT_EQ(consumption->Table().CellText(0, parcel::kConsumptionMoney), "-2.10");
    // Next shows because another page exists; previous is hidden on the first page.
    EXPECT_FALSE(next->isHidden());
    EXPECT_TRUE(previous->isHidden());

    next->click();
    ASSERT_TRUE(WaitFor([&] { return !consumption->Querying(); }, 15000));
    ASSERT_EQ(consumption->Table().RowCount(), 1);
    // The second page holds only the top-up, signed + and with the admin's remark.
    EXPECT_EQ(consumption->Table().CellText(0, parcel::kConsumptionType), "充值");
    EXPECT_EQ(consumption->Table().CellText(0, parcel::kConsumptionMoney), "+10.00");
    EXPECT_EQ(consumption->Table().CellText(0, parcel::kConsumptionRemark), "管理员充值");
    EXPECT_TRUE(next->isHidden());
    EXPECT_FALSE(previous->isHidden());

    // 复制 takes the order number, 复制整行 the row.
    ASSERT_TRUE(WaitFor([&] { return consumption->Model()->rowCount() == 1; }));
    consumption->View()->selectRow(0);
    consumption->CopySelectedNumber();
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(),
              consumption->Table().CellText(0, parcel::kConsumptionOrderNumber));
    consumption->CopySelectedRow();
    EXPECT_TRUE(QApplication::clipboard()->text().contains(QStringLiteral("+10.00")));
    EXPECT_TRUE(QApplication::clipboard()->text().contains(QStringLiteral("充值")));

    // The page exported through the wizard, as it opens, into a CSV file.
    const std::string path = g.dir.File("records.csv");
    // files.answers supplies the path the save dialog returns.
    g.files.answers = {QString::fromStdString(path)};
    // Queued before the click, this runs once events are processed inside the wizard's modal loop.
    // It finds the wizard as the active modal widget and saves.
    QTimer::singleShot(0, [] {
        if (auto* w = qobject_cast<ExportWizardWindow*>(QApplication::activeModalWidget()))
            w->Save();
    });
    Find("按钮16")->click();
    // The export runs under a guard. IsIdle means it has finished, and the button then reads 导出
    // again.
    ASSERT_TRUE(WaitFor([&] { return consumption->ExportGuard().IsIdle(); }, 15000));
    EXPECT_EQ(Find("按钮16")->text(), QStringLiteral("导出"));
    // The CSV is written in the local encoding, so it is converted to UTF-8 before searching.
    const std::string file = text::LocalToUtf8(kelvari::testing::ReadFileBytes(path));
    EXPECT_NE(file.find("管理员充值"), std::string::npos) << file;
    EXPECT_NE(file.find("+10.00"), std::string::npos) << file;
    // The status label counts the one exported row.
    EXPECT_TRUE(Find<QLabel>("消费状态")->text().startsWith(QStringLiteral("已导出 1 行")));

    // A cancelled order's price comes back as a refund, which the type box finds alone.
    const std::string waybill = orders.CellText(0, parcel::kColumnWaybill);
    // Cancelling the first order puts a refund record on the account.
    ASSERT_TRUE(service.CancelParcel(waybill).Ok());
    auto* type = Find<QComboBox>("组合框4");
    // ASSERT_GT 0 checks that 退款 was found and is not the first entry.
    type->setCurrentIndex(type->findText(QStringLiteral("退款")));
    ASSERT_GT(type->currentIndex(), 0);
    Find("图形按钮7")->click();
    ASSERT_TRUE(WaitFor([&] { return !consumption->Querying(); }, 15000));
    ASSERT_EQ(consumption->Table().RowCount(), 1) << prompts.shown.size();
    // With the type filter, only the refund is listed: the cancelled order's waybill and +2.10,
    // the charge given back.
    EXPECT_EQ(consumption->Table().CellText(0, parcel::kConsumptionOrderNumber), waybill);
    EXPECT_EQ(consumption->Table().CellText(0, parcel::kConsumptionType), "退款");
    EXPECT_EQ(consumption->Table().CellText(0, parcel::kConsumptionMoney), "+2.10");
}

}  // namespace
}  // namespace kelvari::desktop
