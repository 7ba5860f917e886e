// The batch order tab against a started stand-in service, driven through its controls.

#include "desktop/parcel/order_tab.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDialog>
#include <QDropEvent>
#include <QFocusEvent>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>

#include "child_process.h"
#include "core/client/api_client.h"
#include "core/parcel/api_parcel_service.h"
#include "core/parcel/order_submission.h"
#include "core/parcel/pending_rows.h"
#include "core/sheets/table_file.h"
#include "core/text/encoding.h"
#include "desktop/parcel/address_page.h"
#include "desktop/parcel/consumption_page.h"
#include "desktop/parcel/export_wizard.h"
#include "desktop/parcel/import_mapping_dialog.h"
#include "desktop/parcel/order_table_model.h"
#include "desktop/shell/main_window.h"
#include "desktop/shell/settings_tab.h"
#include "service_fixture.h"
#include "support/answers.h"
#include "support/person_names.h"

namespace kelvari::desktop {
namespace {

using parcel::kColumnReceiver;
using parcel::kColumnStatus;
using parcel::kColumnWaybill;
using testing::Control;
using testing::WaitFor;

constexpr const char* kSenderLine = "王发货,13912345678,浙江省杭州市余杭区文一西路1号,311100";

QString Receiver(int n) {
    return QString::fromStdString(kelvari::testing::PersonName(n)) +
           QStringLiteral(",%2,广东省 深圳市 福田区 幸福路%1号").arg(n).arg(13800000000LL + n);
}

// The stand-in's answers, except that one chosen order request waits, once it has come in, until
// the test lets it go on: what the window does meanwhile happens at a known point of the run.
class HeldOrderRequest : public parcel::ParcelService {
public:
    HeldOrderRequest(api::ApiClient& client, int heldCall) : inner_(client), heldCall_(heldCall) {}

    api::Answer<std::vector<api::OrderResult>> CreateParcels(
        const std::vector<api::ParcelGroup>& groups, std::string_view requestId) override {
        std::unique_lock lock(mutex_);
        if (++calls_ == heldCall_) {
            held_ = true;
            changed_.notify_all();
            changed_.wait(lock, [&] { return released_; });
        }
        lock.unlock();
        return inner_.CreateParcels(groups, requestId);
    }
    bool Held() {
        std::lock_guard lock(mutex_);
        return held_;
    }
    void Release() {
        std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }
    int Calls() {
        std::lock_guard lock(mutex_);
        return calls_;
    }

    api::Answer<std::vector<api::CourierCompany>> ListCompanies() override {
        return inner_.ListCompanies();
    }
    api::Answer<std::vector<parcel::SenderAddress>> ListAddresses() override {
        return inner_.ListAddresses();
    }
    api::Answer<std::int64_t> CreateAddress(const parcel::SenderAddress& a) override {
        return inner_.CreateAddress(a);
    }
    api::Answer<api::Done> UpdateAddress(const parcel::SenderAddress& a) override {
        return inner_.UpdateAddress(a);
    }
    api::Answer<api::Done> DeleteAddress(std::int64_t id) override {
        return inner_.DeleteAddress(id);
    }
    api::Answer<api::OrderPage> ListParcels(const parcel::OrderQuery& q) override {
        return inner_.ListParcels(q);
    }
    api::Answer<std::optional<double>> CancelParcel(std::string_view waybill) override {
        {
            std::lock_guard lock(mutex_);
            cancelled_.emplace_back(waybill);
        }
        return inner_.CancelParcel(waybill);
    }
    std::vector<std::string> Cancelled() {
        std::lock_guard lock(mutex_);
        return cancelled_;
    }
    api::Answer<api::RecordPage> ListConsume(const parcel::RecordQuery& q) override {
        return inner_.ListConsume(q);
    }
    double Balance() const override { return inner_.Balance(); }
    void SetBalance(double balance) override { inner_.SetBalance(balance); }

private:
    parcel::ApiParcelService inner_;
    const int heldCall_;
    std::mutex mutex_;
    std::condition_variable changed_;
    int calls_ = 0;
    std::vector<std::string> cancelled_;
    bool held_ = false;
    bool released_ = false;
};

class OrderTabTest : public testing::ServiceSuite {
protected:
    // A fresh account of the test's own (tier 3, balance 1,234.50), logged in, with the given
    // number of sender addresses, and the main window on it once its lists have loaded.
    void OpenWindow(const std::string& user, int senders, MainWindowOptions options = {},
                    const std::string& balance = "1234.5") {
        AddUser(user, user + "pass", balance);
        ASSERT_TRUE(AnswerOk(g->api.Login(user, user + "pass", api::kProductWord)));
        parcel::ApiParcelService service(g->api);
        for (int i = 0; i < senders; ++i)
            ASSERT_TRUE(
                service
                    .CreateAddress({0, "王发货" + kelvari::testing::PersonName(i), "13912345678",
                                    "浙江省杭州市余杭区文一西路1号", "311100"})
                    .Ok());
        window = std::make_unique<MainWindow>(g.services, std::move(options));
        tab = window->Orders();
        companies = Control<QComboBox>(window.get(), "组合框1");
        sendersBox = Control<QComboBox>(window.get(), "组合框2");
        ASSERT_TRUE(WaitFor([&] { return companies->count() == 7; }));
        ASSERT_TRUE(WaitFor([&] { return sendersBox->count() == senders + 1; }));
    }
    QPushButton* Button(const char* name) { return Control<QPushButton>(window.get(), name); }
    QString Cell(int row, int column) { return ToQt(tab->Table().CellText(row, column)); }
    // Presses 下单, answers the cost question with Yes and waits for the run's summary.
    QString Submit() {
        const std::size_t before = prompts.shown.size();
        prompts.answers.push_back(true);
        Button("按钮1")->click();
        const auto summary = [&] {
            for (std::size_t i = before; i < prompts.shown.size(); ++i)
                if (!prompts.shown[i].question)
                    return static_cast<int>(i);
            return -1;
        };
        if (!WaitFor([&] { return summary() >= 0; }, 30000))
            return {};
        return prompts.shown[summary()].text;
    }
    static QString ToQt(const std::string& s) { return QString::fromStdString(s); }

    std::unique_ptr<MainWindow> window;
    OrderTab* tab = nullptr;
    QComboBox* companies = nullptr;
    QComboBox* sendersBox = nullptr;
};

TEST_F(OrderTabTest, ListsLoadWithTheWindowAndTypedReceiversAreOrdered) {
    OpenWindow("order01", 1);
    // The companies: the placeholder, then the service's in reverse order, with their prices.
    EXPECT_EQ(companies->itemText(0), QStringLiteral("请选择快递公司"));
    EXPECT_EQ(companies->itemText(1), QStringLiteral("邮政EMS 3.5 元/VIP 3.2 元/SVIP 3 元"));
    EXPECT_EQ(companies->itemText(6), QStringLiteral("圆通速递 2.5 元/VIP 2.3 元/SVIP 2.1 元"));
    EXPECT_EQ(sendersBox->itemText(0), QStringLiteral("请选择发货信息"));
    EXPECT_EQ(sendersBox->itemText(1),
              QStringLiteral("王发货张伟,13912345678,浙江省杭州市余杭区文一西路1号,311100"));

    companies->setCurrentIndex(6);  // 圆通
    sendersBox->setCurrentIndex(1);
    auto* receivers = Control<QPlainTextEdit>(window.get(), "编辑框3");
    receivers->setPlainText(Receiver(1) + "\n" + Receiver(2) + "\n\n" + Receiver(3) + "\n");
    const QString summary = Submit();
    EXPECT_TRUE(summary.startsWith(
        QStringLiteral("下单完成！成功：3 笔，失败：0 笔，共计消费：6.30 元！\r\n\r\n")))
        << summary.toStdString();
    EXPECT_EQ(prompts.shown.back().title, QStringLiteral("提示："));
    // Lines A, B, C became rows C, B, A, each with its waybill.
    ASSERT_EQ(tab->Table().RowCount(), 3);
    for (int row = 0; row < 3; ++row) {
        // The receiver as the check rewrote it: the address parts joined by single blanks.
        EXPECT_TRUE(Cell(row, kColumnReceiver).startsWith(Receiver(3 - row).left(17)))
            << Cell(row, kColumnReceiver).toStdString();
        EXPECT_EQ(Cell(row, kColumnStatus), QStringLiteral("下单成功"));
        EXPECT_TRUE(Cell(row, kColumnWaybill).startsWith(QStringLiteral("YT")));
    }
    EXPECT_TRUE(receivers->toPlainText().isEmpty());  // a second press orders nothing twice
    EXPECT_EQ(Button("按钮1")->text(), QStringLiteral("下单"));
    EXPECT_TRUE(Control<QLabel>(window.get(), "账户提示")->text().contains("1,228.20"));
    ASSERT_TRUE(WaitFor([&] { return tab->Model()->rowCount() == 3; }));

    // The history: a query replaces the rows with the account's orders, newest first.
    Button("按钮2")->click();
    ASSERT_TRUE(WaitFor([&] { return tab->HistoryGuard().IsIdle(); }));
    ASSERT_EQ(tab->Table().RowCount(), 3) << prompts.shown.back().text.toStdString();
    EXPECT_EQ(Cell(0, parcel::kColumnNumber), QStringLiteral("1"));
    EXPECT_FALSE(Control<QPushButton>(window.get(), "按钮9")->isVisible());
    // Cancelling the first, once asked: its status says so, the balance comes back, and its
    // waybill stays to look the refund up by.
    ASSERT_TRUE(WaitFor([&] { return tab->Model()->rowCount() == 3; }));
    const QString waybill = Cell(0, kColumnWaybill);
    tab->View()->selectRow(0);
    prompts.answers = {true};
    tab->CancelSelectedOrder();
    ASSERT_TRUE(WaitFor([&] { return prompts.shown.back().text == QStringLiteral("退单成功！"); }));
    EXPECT_EQ(prompts.shown.back().title, QStringLiteral("成功："));
    EXPECT_EQ(Cell(0, kColumnStatus), QStringLiteral("已退单"));
    EXPECT_EQ(Cell(0, kColumnWaybill), waybill);
    EXPECT_TRUE(Control<QLabel>(window.get(), "账户提示")->text().contains("1,230.30"));
}

// 下单 says what the batch costs before anything is sent; a shortfall offers the rows the
// balance covers; an account may stop the question for batches its balance covers.
TEST_F(OrderTabTest, NoMoneyIsSpentWithoutALook) {
    OpenWindow("order21", 1, {}, "5");
    companies->setCurrentIndex(6);  // 圆通, 2.1 for this SVIP account
    sendersBox->setCurrentIndex(1);
    auto* receivers = Control<QPlainTextEdit>(window.get(), "编辑框3");
    auto* balance = Control<QLabel>(window.get(), "账户提示");
    const auto press = [&](std::deque<bool> answers) {
        prompts.shown.clear();
        prompts.answers = std::move(answers);
        Button("按钮1")->click();
        return WaitFor([&] { return tab->OrderGuard().IsIdle(); }, 30000);
    };

    // Two rows the balance covers; No sends nothing, the rows stay for the next press.
    receivers->setPlainText(Receiver(1) + "\n" + Receiver(2));
    ASSERT_TRUE(press({false}));
    ASSERT_EQ(prompts.shown.size(), 1u);
    EXPECT_TRUE(prompts.shown[0].question);
    EXPECT_TRUE(prompts.shown[0].text.startsWith(
        QStringLiteral("将下单 2 行（圆通速递 2 行 4.20 元），预计共 4.20 元，当前余额 5.00 "
                       "元，下单后余额 0.80 元。")))
        << prompts.shown[0].text.toStdString();
    ASSERT_EQ(tab->Table().RowCount(), 2);
    for (int row = 0; row < 2; ++row)
        EXPECT_TRUE(parcel::IsRowPending(tab->Table(), row)) << row;
    EXPECT_TRUE(balance->text().contains("5.00")) << balance->text().toStdString();

    // A third row: the balance covers two; Yes orders exactly those two.
    tab->Table().AppendRow({"3", "", "", Receiver(3).toStdString()});
    ASSERT_TRUE(press({true}));
    ASSERT_EQ(prompts.shown.size(), 2u);
    EXPECT_TRUE(prompts.shown[0].text.contains(QStringLiteral("只够下单前 2 行（4.20 元）")))
        << prompts.shown[0].text.toStdString();
    EXPECT_TRUE(
        prompts.shown[0].text.endsWith(QStringLiteral("是否只下单前 2 行？其余 1 行留在表格中。")));
    EXPECT_TRUE(
        prompts.shown[1].text.startsWith(QStringLiteral("下单完成！成功：2 笔，失败：0 笔")));
    EXPECT_TRUE(prompts.shown[1].text.endsWith(
        QStringLiteral("另有 1 行未下单：余额不足，充值后再次下单即可。")))
        << prompts.shown[1].text.toStdString();
    EXPECT_EQ(Cell(0, kColumnStatus), QStringLiteral("下单成功"));
    EXPECT_EQ(Cell(1, kColumnStatus), QStringLiteral("下单成功"));
    EXPECT_EQ(Cell(2, kColumnStatus), QString());
    EXPECT_TRUE(balance->text().contains("0.80")) << balance->text().toStdString();

    // Nothing covered: said, nothing sent.
    ASSERT_TRUE(press({}));
    ASSERT_EQ(prompts.shown.size(), 1u);
    EXPECT_FALSE(prompts.shown[0].question);
    EXPECT_TRUE(prompts.shown[0].text.endsWith(QStringLiteral("请充值后再下单。")));
    EXPECT_EQ(Cell(2, kColumnStatus), QString());
}

// A row orders what it shows: its own company, goods and weight, read back from the history.
TEST_F(OrderTabTest, EachRowIsOrderedWithItsOwnCompanyGoodsAndWeight) {
    OpenWindow("order23", 1);
    companies->setCurrentIndex(6);  // 圆通 for rows that name none
    sendersBox->setCurrentIndex(1);
    Control<QLineEdit>(window.get(), "编辑框1")->setText(QStringLiteral("衣服"));
    tab->Table().AppendRow(
        {"1", "", "", Receiver(1).toStdString(), "T恤", "3", "", "申通快递", "", ""});
    tab->Table().AppendRow({"2", "", "", Receiver(2).toStdString()});
    const QString summary = Submit();
    EXPECT_TRUE(summary.startsWith(QStringLiteral("下单完成！成功：2 笔")))
        << summary.toStdString();
    // The question priced each row at its own company (SVIP: 申通 2, 圆通 2.1).
    bool asked = false;
    for (const auto& p : prompts.shown)
        asked = asked ||
                (p.question && p.text.startsWith(QStringLiteral(
                                   "将下单 2 行（申通快递 1 行 2.00 元，圆通速递 1 行 2.10 元）")));
    EXPECT_TRUE(asked);

    Button("按钮2")->click();
    ASSERT_TRUE(WaitFor([&] { return tab->HistoryGuard().IsIdle(); }));
    ASSERT_EQ(tab->Table().RowCount(), 2);
    std::map<QString, QStringList> byReceiver;
    for (int row = 0; row < 2; ++row)
        byReceiver[Cell(row, kColumnReceiver).section(QLatin1Char(','), 0, 0)] = {
            Cell(row, parcel::kColumnGoods), Cell(row, parcel::kColumnWeight),
            Cell(row, parcel::kColumnCompany)};
    const QString first = Receiver(1).section(QLatin1Char(','), 0, 0);
    const QString second = Receiver(2).section(QLatin1Char(','), 0, 0);
    EXPECT_EQ(byReceiver[first], QStringList({"T恤", "3", "sto"}));
    EXPECT_EQ(byReceiver[second], QStringList({"衣服", "1", "yto"}));
}

TEST_F(OrderTabTest, AnAccountMayStopTheQuestionForBatchesItsBalanceCovers) {
    OpenWindow("order22", 1);
    companies->setCurrentIndex(6);
    sendersBox->setCurrentIndex(1);
    auto* receivers = Control<QPlainTextEdit>(window.get(), "编辑框3");
    receivers->setPlainText(Receiver(1));
    prompts.optionAnswers = {true};  // 余额足够时不再询问
    EXPECT_TRUE(Submit().startsWith(QStringLiteral("下单完成！成功：1 笔")));
    EXPECT_TRUE(prompts.answers.empty());

    // Asked no more: the summary comes straight away.
    receivers->setPlainText(Receiver(2));
    const std::size_t before = prompts.shown.size();
    Button("按钮1")->click();
    ASSERT_TRUE(WaitFor([&] { return prompts.shown.size() > before; }, 30000));
    EXPECT_FALSE(prompts.shown[before].question);
    EXPECT_TRUE(prompts.shown[before].text.startsWith(QStringLiteral("下单完成！成功：1 笔")));
}

TEST_F(OrderTabTest, ThePressIsCheckedBeforeAnythingStarts) {
    OpenWindow("order02", 0);
    auto* receivers = Control<QPlainTextEdit>(window.get(), "编辑框3");
    auto* tabs = Control<QTabWidget>(window.get(), "高级选择夹1");
    receivers->setPlainText(Receiver(1));

    // The placeholder company.
    Button("按钮1")->click();
    ASSERT_EQ(prompts.shown.size(), 1u);
    EXPECT_EQ(prompts.shown[0].text, QStringLiteral("请选择快递公司！"));
    EXPECT_EQ(prompts.shown[0].title, QStringLiteral("提示："));

    // Receivers typed, no sender in the book: the offer to add one; Yes opens the address page.
    companies->setCurrentIndex(1);
    prompts.answers = {true};
    Button("按钮1")->click();
    ASSERT_EQ(prompts.shown.size(), 2u);
    EXPECT_TRUE(prompts.shown[1].question);
    EXPECT_EQ(prompts.shown[1].text,
              QStringLiteral("您还没有添加常用发货信息，是否立即前往添加？"));
    EXPECT_EQ(tabs->currentIndex(), 1);
    EXPECT_EQ(window->Settings()->CurrentPage(), 0);
    tabs->setCurrentIndex(0);
    // Senders there, none chosen.
    tab->SetSenders({{"请选择发货信息", 0}, {kSenderLine, 7}});
    Button("按钮1")->click();
    ASSERT_EQ(prompts.shown.size(), 3u);
    EXPECT_EQ(prompts.shown[2].text, QStringLiteral("请选择发货信息！"));
    EXPECT_EQ(tab->Table().RowCount(), 0);  // nothing started
    EXPECT_EQ(receivers->toPlainText(), Receiver(1));
}

TEST_F(OrderTabTest, AStopEndsTheRunAfterTheRequestUnderWayAndTheNextPressSendsTheRest) {
    // 250 rows go in requests of 100, 100 and 50; the stop comes while the second is under way.
    auto held = std::make_shared<HeldOrderRequest>(g->api, 2);
    OpenWindow("order10", 1, MainWindowOptions{.parcels = held});
    for (int n = 0; n < 250; ++n)
        tab->Table().AppendRow({"", "", "", Receiver(n).toStdString()});
    companies->setCurrentIndex(6);
    sendersBox->setCurrentIndex(1);
    QPushButton* order = Button("按钮1");
    prompts.answers = {true};  // the cost question
    order->click();
    ASSERT_TRUE(WaitFor([&] { return held->Held(); }, 30000));
    EXPECT_EQ(order->text(), QStringLiteral("停止"));
    EXPECT_EQ(Cell(150, kColumnStatus), QStringLiteral("正在下单"));
    EXPECT_EQ(Cell(0, kColumnStatus), QStringLiteral("下单成功"));
    const std::size_t before = prompts.shown.size();
    order->click();
    held->Release();
    ASSERT_TRUE(WaitFor([&] { return prompts.shown.size() > before; }, 30000));
    EXPECT_TRUE(prompts.shown.back().text.startsWith(
        QStringLiteral("下单完成！成功：200 笔，失败：0 笔，共计消费：420.00 元！")))
        << prompts.shown.back().text.toStdString();
    EXPECT_EQ(held->Calls(), 2);
    EXPECT_EQ(order->text(), QStringLiteral("下单"));
    EXPECT_EQ(Cell(199, kColumnStatus), QStringLiteral("下单成功"));
    for (int row : {200, 249}) {
        EXPECT_EQ(Cell(row, kColumnStatus), QString()) << row;
        EXPECT_TRUE(parcel::IsRowPending(tab->Table(), row)) << row;
    }

    // The next press orders only the 50 left, in one request.
    Submit();
    EXPECT_TRUE(prompts.shown.back().text.startsWith(
        QStringLiteral("下单完成！成功：50 笔，失败：0 笔，共计消费：105.00 元！")))
        << prompts.shown.back().text.toStdString();
    EXPECT_EQ(held->Calls(), 3);
    EXPECT_EQ(Cell(249, kColumnStatus), QStringLiteral("下单成功"));
}

TEST_F(OrderTabTest, RowsComeFromFilesDropsAndTheClipboard) {
    OpenWindow("order03", 0);
    kelvari::testing::TempDir dir;
    kelvari::testing::WriteFileBytes(dir.File("orders.csv"), "甲,\"" + Receiver(1).toStdString() +
                                                                 "\",衣服,2\r\n"
                                                                 "乙,\"" +
                                                                 Receiver(2).toStdString() +
                                                                 "\"\r\n");
    g.files.answers = {QString::fromStdString(dir.File("orders.csv"))};
    Button("按钮4")->click();
    ASSERT_TRUE(
        WaitFor([&] { return tab->OrderGuard().IsIdle() && tab->Table().RowCount() == 2; }));
    EXPECT_EQ(g.files.filters.back().toStdString(), std::string(sheets::kTableFileFilter));
    EXPECT_EQ(Cell(0, parcel::kColumnSender), QStringLiteral("甲"));
    EXPECT_EQ(Cell(0, kColumnReceiver), Receiver(1));
    EXPECT_EQ(Cell(0, parcel::kColumnGoods), QStringLiteral("衣服"));
    EXPECT_EQ(Button("按钮1")->text(), QStringLiteral("下单"));
    // The status line counts the rows and, once a company is chosen, what they would cost.
    auto* status = Control<QLabel>(window.get(), "连接提示_标签");
    EXPECT_EQ(status->text(), QStringLiteral("共 2 行，待下单 2 行"));
    companies->setCurrentIndex(6);  // 圆通, 2.1 for this SVIP account
    EXPECT_EQ(status->text(),
              QStringLiteral("共 2 行，待下单 2 行，按圆通速递约 4.20 元（余额 1,234.50 元）"));

    // The same file dropped on the table.
    ASSERT_TRUE(WaitFor([&] { return tab->Model()->rowCount() == 2; }));
    ASSERT_TRUE(testing::ShowActive(window.get()));
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(QString::fromStdString(dir.File("orders.csv")))});
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(tab->View()->viewport(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(tab->View()->viewport(), &drop);
    ASSERT_TRUE(
        WaitFor([&] { return tab->OrderGuard().IsIdle() && tab->Table().RowCount() == 4; }));
    EXPECT_EQ(Cell(3, parcel::kColumnNumber), QStringLiteral("4"));

    // Pasted text: split at the first of "|", "," and tab found in it.
    QApplication::clipboard()->setText(QStringLiteral("丙|") + Receiver(3) + QStringLiteral("\n"));
    tab->PasteRows();
    ASSERT_TRUE(
        WaitFor([&] { return tab->OrderGuard().IsIdle() && tab->Table().RowCount() == 5; }));
    EXPECT_EQ(Cell(4, kColumnReceiver), Receiver(3));

    // Delete the selected rows, then clear; both only on the current tab.
    ASSERT_TRUE(WaitFor([&] { return tab->Model()->rowCount() == 5; }));
    tab->View()->selectRow(1);
    Button("按钮6")->click();
    EXPECT_EQ(tab->Table().RowCount(), 4);
    EXPECT_EQ(Cell(1, parcel::kColumnNumber), QStringLiteral("3"));  // rows are not renumbered
    Control<QTabWidget>(window.get(), "高级选择夹1")->setCurrentIndex(1);
    tab->ClearRows();
    EXPECT_EQ(tab->Table().RowCount(), 4);
    Control<QTabWidget>(window.get(), "高级选择夹1")->setCurrentIndex(0);
    Button("按钮7")->click();
    EXPECT_EQ(tab->Table().RowCount(), 0);
}

// Receivers copied from chats and shop pages, pasted with Ctrl+V on the table: without a sender
// chosen the order button's question comes, with one they are rows as typed lines would be, and
// the order check writes the reason of a line it refuses into the status column.
TEST_F(OrderTabTest, PastedReceiverLinesWaitForASenderAndBecomeRowsWithIt) {
    OpenWindow("order21", 0);
    ASSERT_TRUE(testing::ShowActive(window.get()));
    auto* status = Control<QLabel>(window.get(), "连接提示_标签");
    auto paste = [&] {
        tab->View()->setFocus();
        QTest::keyClick(tab->View(), Qt::Key_V, Qt::ControlModifier);
        return WaitFor([&] { return tab->OrderGuard().IsIdle(); });
    };
    const QString lines = QStringLiteral(
        "收货人: 张三 手机号码: 138 1234 5678 所在地区: 广东省 深圳市 福田区 详细地址: "
        "幸福路1号\r\n"
        "李四\t13912345679\t浙江省杭州市西湖区文三路90号\r\n"
        "王五 广东省深圳市福田区幸福路3号\r\n");
    QApplication::clipboard()->setText(lines);

    // No sender in the book: the offer to add one.
    prompts.answers = {false};
    ASSERT_TRUE(paste());
    ASSERT_EQ(prompts.shown.size(), 1u);
    EXPECT_TRUE(prompts.shown[0].question);
    EXPECT_EQ(prompts.shown[0].text,
              QStringLiteral("您还没有添加常用发货信息，是否立即前往添加？"));
    // Senders there, none chosen.
    tab->SetSenders({{"请选择发货信息", 0}, {kSenderLine, 7}});
    ASSERT_TRUE(paste());
    ASSERT_EQ(prompts.shown.size(), 2u);
    EXPECT_EQ(prompts.shown[1].text, QStringLiteral("请选择发货信息！"));
    EXPECT_EQ(prompts.shown[1].title, QStringLiteral("提示："));
    EXPECT_EQ(tab->Table().RowCount(), 0);

    // Chosen: the lines are rows, last line first, the sender in 发货信息, the line in 收货信息.
    sendersBox->setCurrentIndex(1);
    ASSERT_TRUE(paste());
    EXPECT_EQ(prompts.shown.size(), 2u);
    const QStringList typed = lines.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    ASSERT_EQ(tab->Table().RowCount(), 3);
    for (int row = 0; row < 3; ++row) {
        EXPECT_EQ(Cell(row, parcel::kColumnSender), QString::fromUtf8(kSenderLine));
        EXPECT_EQ(Cell(row, kColumnReceiver), typed[2 - row]);
        EXPECT_EQ(Cell(row, parcel::kColumnGoods), QString());
        EXPECT_EQ(Cell(row, kColumnStatus), QString());
    }
    companies->setCurrentIndex(6);  // 圆通, 2.1 for this SVIP account
    EXPECT_EQ(status->text(),
              QStringLiteral("共 3 行，待下单 3 行，按圆通速递约 6.30 元（余额 1,234.50 元）"));

    // Ordered: the two receivers get waybills, the line without a phone its reason.
    const QString summary = Submit();
    EXPECT_TRUE(summary.startsWith(QStringLiteral("下单完成！成功：2 笔，失败：1 笔")))
        << summary.toStdString();
    EXPECT_EQ(Cell(0, kColumnStatus), QStringLiteral("收货信息中未找到联系电话"));
    for (int row : {1, 2}) {
        EXPECT_EQ(Cell(row, kColumnStatus), QStringLiteral("下单成功"));
        EXPECT_TRUE(Cell(row, kColumnReceiver)
                        .startsWith(row == 1 ? QStringLiteral("李四,13912345679,")
                                             : QStringLiteral("张三,13812345678,")))
            << Cell(row, kColumnReceiver).toStdString();
    }
}

// Runs `steps` on the column mapping dialog once it opens (it opens when the file's head has
// been read, off the GUI thread); the returned timer keeps watching until deleted.
template <typename Steps>
std::unique_ptr<QTimer> WhenMappingDialogOpens(Steps steps) {
    auto timer = std::make_unique<QTimer>();
    timer->setInterval(10);
    QObject::connect(timer.get(), &QTimer::timeout, [steps] {
        if (auto* dialog = qobject_cast<ImportMappingDialog*>(QApplication::activeModalWidget()))
            steps(dialog);
    });
    timer->start();
    return timer;
}

// A platform export with a header: the dialog shows its columns and the rows they make; Cancel
// adds nothing, a corrected column and 导入 add the rows, and the same header (from a file or
// pasted) is then read without a question.
TEST_F(OrderTabTest, AnExportWithAHeaderIsReadByTheColumnsTheUserConfirms) {
    OpenWindow("order31", 1);
    sendersBox->setCurrentIndex(1);
    Control<QLineEdit>(window.get(), "编辑框1")->setText(QStringLiteral("衣服"));
    kelvari::testing::TempDir dir;
    const std::string path = dir.File("export.csv");
    const std::string header = "订单号,客户,手机,省,市,区,详细地址,商品";
    kelvari::testing::WriteFileBytes(
        path, header +
                  "\r\n"
                  "P1,王芳,13698765432,浙江省,杭州市,西湖区,文三路90号,\r\n"
                  "P2,李雷,136****5432,浙江省,杭州市,西湖区,文三路91号,鞋\r\n");
    const auto import = [&] {
        g.files.answers = {QString::fromStdString(path)};
        Button("按钮4")->click();
        return WaitFor([&] { return tab->OrderGuard().IsIdle(); }, 30000);
    };

    // 客户 is no name the reader knows: nothing is ordered until the user says what it is.
    int shown = 0;
    QStringList checks;
    auto cancel = WhenMappingDialogOpens([&](ImportMappingDialog* dialog) {
        ++shown;
        for (int r = 0; r < dialog->PreviewTable()->rowCount(); ++r)
            checks << dialog->PreviewTable()->item(r, 3)->text();
        for (QComboBox* box : dialog->findChildren<QComboBox*>())
            EXPECT_FALSE(box->accessibleName().isEmpty());
        EXPECT_EQ(dialog->MeaningBox(1)->currentText(), QStringLiteral("忽略"));
        Control<QPushButton>(dialog, "取消按钮")->click();
    });
    ASSERT_TRUE(import());
    cancel.reset();
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(tab->Table().RowCount(), 0);
    ASSERT_EQ(checks.size(), 2);
    EXPECT_TRUE(checks[0].startsWith(QStringLiteral("收货信息中未找到联系人")))
        << checks[0].toStdString();
    EXPECT_TRUE(checks[1].contains(QStringLiteral("打码"))) << checks[1].toStdString();

    auto confirm = WhenMappingDialogOpens([&](ImportMappingDialog* dialog) {
        dialog->MeaningBox(1)->setCurrentIndex(static_cast<int>(parcel::ColumnMeaning::kName));
        EXPECT_EQ(dialog->PreviewTable()->item(0, 3)->text(), QStringLiteral("可以下单"));
        EXPECT_EQ(dialog->PreviewTable()->item(0, 0)->text(),
                  QStringLiteral("王芳,13698765432,浙江省 杭州市 西湖区 文三路90号,000000"));
        Control<QPushButton>(dialog, "导入按钮")->click();
    });
    ASSERT_TRUE(import());
    confirm.reset();
    ASSERT_EQ(tab->Table().RowCount(), 2);
    EXPECT_EQ(Cell(0, kColumnReceiver),
              QStringLiteral("王芳,13698765432,浙江省 杭州市 西湖区 文三路90号,000000"));
    EXPECT_EQ(Cell(0, parcel::kColumnSender), sendersBox->currentText());
    EXPECT_EQ(Cell(0, parcel::kColumnGoods), QStringLiteral("衣服"));
    EXPECT_EQ(Cell(1, parcel::kColumnGoods), QStringLiteral("鞋"));
    EXPECT_TRUE(Cell(1, kColumnStatus).contains(QStringLiteral("打码")));
    EXPECT_FALSE(parcel::IsRowPending(tab->Table(), 1));

    // Remembered: the file again and the same rows pasted ask nothing.
    shown = 0;
    auto watch = WhenMappingDialogOpens([&](ImportMappingDialog* dialog) {
        ++shown;
        dialog->reject();
    });
    ASSERT_TRUE(import());
    EXPECT_EQ(tab->Table().RowCount(), 4);
    QApplication::clipboard()->setText(
        QStringLiteral("订单号\t客户\t手机\t省\t市\t区\t详细地址\t商品\n"
                       "P3\t韩梅梅\t13698765433\t浙江省\t杭州市\t西湖区\t文三路92号\t帽子\n"));
    tab->PasteRows();
    ASSERT_TRUE(
        WaitFor([&] { return tab->OrderGuard().IsIdle() && tab->Table().RowCount() == 5; }));
    EXPECT_EQ(shown, 0);
    EXPECT_EQ(Cell(4, kColumnReceiver),
              QStringLiteral("韩梅梅,13698765433,浙江省 杭州市 西湖区 文三路92号,000000"));
}

// Rows of the import template copied from a spreadsheet: tab between the cells, commas inside
// them. Pasted through the menu they land whole in their columns and count as rows to order.
TEST_F(OrderTabTest, SpreadsheetRowsPastedThroughTheMenuLandInTheirColumns) {
    OpenWindow("order22", 1);
    sendersBox->setCurrentIndex(1);  // not used: the rows carry their senders
    const QString second =
        QStringLiteral("李四,13912345679,浙江省 杭州市 西湖区 文三路90号,310000");
    QApplication::clipboard()->setText(QString::fromUtf8(kSenderLine) + QLatin1Char('\t') +
                                       Receiver(1) + QStringLiteral("\t衣服\t2\r\n\t") + second +
                                       QStringLiteral("\t\t\r\n"));
    QAction* pasteItem = nullptr;
    for (QAction* a : tab->TableMenu()->actions())
        if (a->text() == QStringLiteral("粘帖"))
            pasteItem = a;
    ASSERT_TRUE(pasteItem);
    pasteItem->trigger();
    ASSERT_TRUE(
        WaitFor([&] { return tab->OrderGuard().IsIdle() && tab->Table().RowCount() == 2; }));
    EXPECT_EQ(Cell(0, parcel::kColumnNumber), QStringLiteral("1"));
    EXPECT_EQ(Cell(0, parcel::kColumnSender), QString::fromUtf8(kSenderLine));
    EXPECT_EQ(Cell(0, kColumnReceiver), Receiver(1));
    EXPECT_EQ(Cell(0, parcel::kColumnGoods), QStringLiteral("衣服"));
    EXPECT_EQ(Cell(0, parcel::kColumnWeight), QStringLiteral("2"));
    EXPECT_EQ(Cell(1, parcel::kColumnSender), QString());
    EXPECT_EQ(Cell(1, kColumnReceiver), second);
    EXPECT_EQ(Cell(1, parcel::kColumnGoods), QString());
    EXPECT_EQ(Control<QLabel>(window.get(), "连接提示_标签")->text(),
              QStringLiteral("共 2 行，待下单 2 行"));
}

TEST_F(OrderTabTest, TheMenuFollowsTheRowsTheSelectionAndTheJobs) {
    OpenWindow("order04", 0);
    QMenu* menu = tab->TableMenu();
    auto enabled = [&](const char* text) {
        for (QAction* a : menu->actions())
            if (a->text() == QString::fromUtf8(text))
                return a->isEnabled();
        ADD_FAILURE() << "no item " << text;
        return false;
    };
    QStringList items;
    for (QAction* a : menu->actions())
        if (a->isVisible())
            items << a->text() + QLatin1Char(' ') + a->shortcut().toString();
    EXPECT_EQ(items, QStringList({"导入 Ctrl+O", "导出 Ctrl+S", "删除 Del", "清空 Ctrl+R",
                                  "复制 Ctrl+C", "粘帖 Ctrl+V", "编辑 Ctrl+E", "复制整行 Ctrl+A",
                                  "申请退单 Ctrl+B", " ", "撤销 Ctrl+Z"}));
    // Export and clear by default are off on an empty table.
    QTimer::singleShot(0, menu, &QMenu::close);
    emit tab->View()->customContextMenuRequested(QPoint(5, 5));
    tab->Table().AppendRow(
        {"1", "YT1", kSenderLine, Receiver(1).toStdString(), "", "", "", "", "", "下单成功"}, 7);
    ASSERT_TRUE(WaitFor([&] { return tab->Model()->rowCount() == 1; }));
    tab->View()->selectRow(0);
    bool checked = false;
    QTimer::singleShot(0, menu, [&] {
        EXPECT_TRUE(enabled("删除"));
        EXPECT_TRUE(enabled("导出"));
        EXPECT_TRUE(enabled("申请退单"));
        EXPECT_FALSE(enabled("编辑"));  // an ordered row is not edited
        checked = true;
        menu->close();
    });
    emit tab->View()->customContextMenuRequested(QPoint(5, 5));
    EXPECT_TRUE(checked);
    // While a job of the table runs, the table-changing items are off.
    ASSERT_TRUE(tab->OrderGuard().Begin("停止", true, false));
    checked = false;
    QTimer::singleShot(0, menu, [&] {
        for (const char* item : {"导入", "导出", "删除", "清空", "粘帖"})
            EXPECT_FALSE(enabled(item)) << item;
        EXPECT_TRUE(enabled("复制"));
        checked = true;
        menu->close();
    });
    emit tab->View()->customContextMenuRequested(QPoint(5, 5));
    EXPECT_TRUE(checked);
    tab->OrderGuard().End(false);
}

// The keys ask the same rule as the menu: on rows it refuses they do nothing at all. A cancel
// asks first, naming the waybill.
TEST_F(OrderTabTest, KeysDoOnlyWhatTheMenuAllowsAndACancelAsksFirst) {
    auto service = std::make_shared<HeldOrderRequest>(g->api, 0);
    OpenWindow("order12", 1, MainWindowOptions{.parcels = service});
    companies->setCurrentIndex(6);
    sendersBox->setCurrentIndex(1);
    Control<QPlainTextEdit>(window.get(), "编辑框3")
        ->setPlainText(Receiver(1) + "\n" + Receiver(2));
    ASSERT_TRUE(Submit().startsWith(QStringLiteral("下单完成！成功：2 笔")));
    // Beside the two ordered rows: a refused one, and one that reads ordered but names no order
    // of this account (read from a file).
    tab->Table().AppendRow(
        {"3", "", kSenderLine, "张三", "", "", "", "", "", "收货信息中未找到联系电话"});
    tab->Table().AppendRow(
        {"4", "YT404", kSenderLine, Receiver(4).toStdString(), "", "", "", "", "", "下单成功"});
    ASSERT_TRUE(WaitFor([&] { return tab->Model()->rowCount() == 4; }));
    QTableView* view = tab->View();

    // Every window that opens modally is counted and closed again.
    int opened = 0;
    QTimer closer;
    closer.setInterval(10);
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
            ++opened;
            dialog->reject();
        }
    });
    closer.start();
    auto press = [&](int row, Qt::Key key) {
        // A window that was open took the activation with it; the keys go to the active one.
        ASSERT_TRUE(testing::ShowActive(window.get()));
        view->setFocus();
        // Not selectRow: it reads the modifiers of the last key, and Ctrl would add the row.
        view->selectionModel()->setCurrentIndex(
            view->model()->index(row, 0),
            QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        QTest::keyClick(view, key, Qt::ControlModifier);
        QApplication::processEvents();
    };
    const std::size_t asked = prompts.shown.size();

    press(0, Qt::Key_E);  // ordered: no editor
    EXPECT_EQ(opened, 0);
    press(2, Qt::Key_E);  // refused: the editor, to correct it
    EXPECT_EQ(opened, 1);
    press(2, Qt::Key_B);  // neither the refused row nor the one without order id is cancelled
    press(3, Qt::Key_B);
    EXPECT_EQ(prompts.shown.size(), asked);

    // The question names the waybill; No sends nothing.
    const QString waybill = Cell(0, kColumnWaybill);
    prompts.answers = {false};
    press(0, Qt::Key_B);
    ASSERT_EQ(prompts.shown.size(), asked + 1);
    EXPECT_TRUE(prompts.shown.back().question);
    EXPECT_EQ(prompts.shown.back().text, QStringLiteral("确定要对快递单号 ") + waybill +
                                             QStringLiteral(" 申请退单吗？退单后费用退回余额。"));
    EXPECT_EQ(Cell(0, kColumnStatus), QStringLiteral("下单成功"));

    // Yes: the row is cancelling at once, so a second press sends nothing more.
    prompts.answers = {true};
    press(0, Qt::Key_B);
    press(0, Qt::Key_B);
    ASSERT_TRUE(WaitFor([&] { return prompts.shown.back().text == QStringLiteral("退单成功！"); }));
    EXPECT_EQ(prompts.shown.size(), asked + 3);
    EXPECT_EQ(Cell(0, kColumnStatus), QStringLiteral("已退单"));
    EXPECT_EQ(Cell(0, kColumnWaybill), waybill);
    EXPECT_EQ(service->Cancelled(), std::vector<std::string>{waybill.toStdString()});

    // Cancelled: neither key does anything on it any more.
    press(0, Qt::Key_B);
    press(0, Qt::Key_E);
    EXPECT_EQ(prompts.shown.size(), asked + 3);
    EXPECT_EQ(opened, 1);
    closer.stop();
    EXPECT_EQ(service->Cancelled().size(), 1u);
}

TEST_F(OrderTabTest, TheTemplateGoesIntoTheChosenFolderWithoutReplacingAFile) {
    OpenWindow("order05", 0);
    kelvari::testing::TempDir dir;
    const QString folder = QString::fromStdString(dir.path());
    g.files.answers = {folder, folder, QString()};
    for (int i = 0; i < 2; ++i)
        Button("按钮15")->click();
    Button("按钮15")->click();  // cancelled: nothing
    ASSERT_EQ(prompts.shown.size(), 2u);
    EXPECT_EQ(g.files.titles[0], QStringLiteral("请选择存放模板的目录"));
    EXPECT_EQ(prompts.shown[0].title, QStringLiteral("成功："));
    const QString first =
        QStringLiteral("模板已保存至：") + folder + QStringLiteral("/ParcelTemplete.xls");
    EXPECT_EQ(prompts.shown[0].text, first);
    EXPECT_NE(prompts.shown[1].text, first);
    int files = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path()))
        ++files;
    EXPECT_EQ(files, 2);
}

TEST_F(OrderTabTest, TheWizardsChoiceIsWhatTheFileHolds) {
    OpenWindow("order06", 0);
    tab->Table().AppendRow({"1", "YT100", kSenderLine, Receiver(1).toStdString(), "衣服", "1",
                            "2.1", "yto", "2026-12-14 10:00:00", "下单成功"});
    tab->Table().AppendRow(
        {"2", "YT200", kSenderLine, Receiver(2).toStdString(), "", "", "", "", "", ""});
    kelvari::testing::TempDir dir;
    const std::string path = dir.File("orders.csv");
    g.files.answers = {QString::fromStdString(path)};
    // The wizard opens modally: choose 快递单号 then 收货信息, with titles.
    QTimer::singleShot(0, [&] {
        auto* wizard = qobject_cast<ExportWizardWindow*>(QApplication::activeModalWidget());
        ASSERT_TRUE(wizard);
        Control<QPushButton>(wizard, "全部左移")->click();
        for (const QString& title : {QStringLiteral("快递单号"), QStringLiteral("收货信息")}) {
            wizard->AllColumns()->setCurrentItem(
                wizard->AllColumns()->findItems(title, Qt::MatchExactly).value(0));
            Control<QPushButton>(wizard, "单右移")->click();
        }
        Control<QComboBox>(wizard, "组合框1")->setCurrentIndex(1);  // 导出列标题
        Control<QPushButton>(wizard, "保存导出")->click();
    });
    Button("按钮5")->click();
    ASSERT_TRUE(
        WaitFor([&] { return tab->OrderGuard().IsIdle() && std::filesystem::exists(path); }));
    EXPECT_TRUE(g.files.proposedNames.back().startsWith(QStringLiteral("空包数据")));
    EXPECT_EQ(g.files.saveTypes.back(), 3);  // Excel 工作簿 (*.xlsx) selected at first
    EXPECT_EQ(text::LocalToUtf8(kelvari::testing::ReadFileBytes(path)),
              "快递单号,收货信息\r\nYT100,\"" + Receiver(1).toStdString() + "\"\r\nYT200,\"" +
                  Receiver(2).toStdString() + "\"\r\n");

    // The next export starts from these choices, in another window of the account too.
    window.reset();
    window = std::make_unique<MainWindow>(g.services, MainWindowOptions{});
    tab = window->Orders();
    tab->Table().AppendRow({"1", "YT100", kSenderLine, "甲"});
    QStringList chosen;
    int titles = -1;
    QTimer::singleShot(0, [&] {
        auto* wizard = qobject_cast<ExportWizardWindow*>(QApplication::activeModalWidget());
        ASSERT_TRUE(wizard);
        for (int i = 0; i < wizard->ChosenColumns()->count(); ++i)
            chosen << wizard->ChosenColumns()->item(i)->text();
        titles = Control<QComboBox>(wizard, "组合框1")->currentIndex();
        wizard->reject();
    });
    Button("按钮5")->click();
    EXPECT_EQ(chosen, QStringList({QStringLiteral("快递单号"), QStringLiteral("收货信息")}));
    EXPECT_EQ(titles, 1);

    // An empty table is refused before the wizard opens.
    tab->Table().Clear();
    Button("按钮5")->click();
    EXPECT_EQ(prompts.shown.back().text, QStringLiteral("没有值得可导出的数据！"));
}

// After a query, "全部" writes every page of it (the stand-in pages by 20), fetched on the export's
// job, with the receiver's phone and the company's title from the loaded list; the page on
// screen stays.
TEST_F(OrderTabTest, AllPagesOfTheQueryAreExportedWithTheChosenExtraColumns) {
    OpenWindow("order31", 1);
    companies->setCurrentIndex(6);  // 圆通速递
    sendersBox->setCurrentIndex(1);
    QStringList lines;
    for (int n = 1; n <= 23; ++n)
        lines << Receiver(n);
    Control<QPlainTextEdit>(window.get(), "编辑框3")->setPlainText(lines.join(QLatin1Char('\n')));
    ASSERT_TRUE(Submit().startsWith(QStringLiteral("下单完成！成功：23 笔")));
    Button("按钮2")->click();
    ASSERT_TRUE(WaitFor([&] { return tab->HistoryGuard().IsIdle(); }));
    ASSERT_EQ(tab->Table().RowCount(), 20);

    kelvari::testing::TempDir dir;
    const std::string path = dir.File("all.csv");
    g.files.answers = {QString::fromStdString(path)};
    QTimer::singleShot(0, [&] {
        auto* wizard = qobject_cast<ExportWizardWindow*>(QApplication::activeModalWidget());
        ASSERT_TRUE(wizard);
        Control<QPushButton>(wizard, "全部左移")->click();
        for (const QString& title : {QStringLiteral("快递单号"), QStringLiteral("收件电话"),
                                     QStringLiteral("快递公司名称")}) {
            wizard->AllColumns()->setCurrentItem(
                wizard->AllColumns()->findItems(title, Qt::MatchExactly).value(0));
            Control<QPushButton>(wizard, "单右移")->click();
        }
        auto* range = Control<QComboBox>(wizard, "组合框2");
        EXPECT_TRUE(range->isEnabled());
        range->setCurrentIndex(range->findText(QStringLiteral("全部")));
        Control<QPushButton>(wizard, "保存导出")->click();
    });
    Button("按钮5")->click();
    ASSERT_TRUE(
        WaitFor([&] { return tab->OrderGuard().IsIdle() && std::filesystem::exists(path); }));
    const QString file =
        QString::fromStdString(text::LocalToUtf8(kelvari::testing::ReadFileBytes(path)));
    const QStringList rows = file.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    ASSERT_EQ(rows.size(), 23) << file.toStdString();
    QStringList phones;
    for (const QString& row : rows) {
        const QStringList cells = row.split(QLatin1Char(','));
        ASSERT_EQ(cells.size(), 3) << row.toStdString();
        EXPECT_FALSE(cells[0].isEmpty());
        EXPECT_EQ(cells[2], QStringLiteral("圆通速递"));
        phones << cells[1];
    }
    phones.sort();
    EXPECT_EQ(phones.first(), QStringLiteral("13800000001"));
    EXPECT_EQ(phones.last(), QStringLiteral("13800000023"));
    EXPECT_EQ(tab->Table().RowCount(), 20);
    EXPECT_TRUE(Control<QLabel>(window.get(), "连接提示_标签")
                    ->text()
                    .startsWith(QStringLiteral("已导出 23 行")));
}

// Runs `steps` on the editor of the table's first row once it is open, then closes it if the
// steps left it open, so that a failed expectation still ends the test.
template <typename Steps>
void WithEditor(OrderTab* tab, Steps steps) {
    tab->View()->selectRow(0);
    QTimer::singleShot(0, [&] {
        auto* editor = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        ASSERT_TRUE(editor);
        struct Closer {
            QDialog* dialog;
            ~Closer() {
                if (dialog->isVisible())
                    dialog->reject();
            }
        } closer{editor};
        steps(editor);
    });
    tab->OpenRowEditor();
}

QLineEdit* EditorBox(QDialog* editor, int n) {
    return Control<QLineEdit>(editor, QStringLiteral("编辑框%1").arg(n).toUtf8().constData());
}
QString EditorMessage(QDialog* editor, int n) {
    return Control<QLabel>(editor, QStringLiteral("提示%1").arg(n).toUtf8().constData())->text();
}
int EditorPage(QDialog* editor) {
    return editor->findChild<QTabWidget*>()->currentIndex();  // 0 发货信息, 1 收货信息
}
void Leave(QLineEdit* box, const QString& text) {
    box->setText(text);
    QFocusEvent out(QEvent::FocusOut);
    QApplication::sendEvent(box, &out);
}

// A receiver line without a phone used to open on an empty page, and 提交 asked for every field
// to be visited first. Now the editor opens on the failing page with everything the cell holds,
// and a change of one field is enough.
TEST_F(OrderTabTest, TheEditorChecksItsFieldsAndMakesTheRowPendingAgain) {
    OpenWindow("order07", 0);
    tab->Table().AppendRow({"1", "", kSenderLine, "张三 1381234567 广东省深圳市福田区幸福路1号", "",
                            "", "", "", "", "收货信息中未找到联系电话"});
    ASSERT_TRUE(WaitFor([&] { return tab->Model()->rowCount() == 1; }));
    WithEditor(tab, [&](QDialog* editor) {
        EXPECT_EQ(EditorPage(editor), 1);
        EXPECT_EQ(editor->focusWidget(), EditorBox(editor, 6));
        const QString filled[8] = {
            "王发货", "13912345678", "浙江省 杭州市 余杭区 文一西路1号", "311100",
            "张三",   "1381234567",  "广东省 深圳市 福田区 幸福路1号",   "000000"};
        for (int n = 1; n <= 8; ++n)
            EXPECT_EQ(EditorBox(editor, n)->text(), filled[n - 1]) << n;
        EXPECT_EQ(EditorMessage(editor, 6), QStringLiteral("格式错误"));
        EXPECT_TRUE(Control<QLabel>(editor, "勾5")->isVisibleTo(editor));
        EXPECT_FALSE(Control<QLabel>(editor, "勾6")->isVisibleTo(editor));

        EditorBox(editor, 6)->setText(QStringLiteral("13812345678"));  // typed, never left
        Control<QPushButton>(editor, "按钮1")->click();
    });
    EXPECT_TRUE(prompts.shown.empty()) << prompts.shown.front().text.toStdString();
    EXPECT_EQ(Cell(0, parcel::kColumnSender),
              QStringLiteral("王发货,13912345678,浙江省 杭州市 余杭区 文一西路1号,311100"));
    EXPECT_EQ(Cell(0, kColumnReceiver),
              QStringLiteral("张三,13812345678,广东省 深圳市 福田区 幸福路1号,000000"));
    EXPECT_EQ(Cell(0, kColumnStatus), QString());  // pending again
}

// 提交 checks the fields the user never went to as well, and shows the page of the first problem
// with the focus in its field. Both cells fail here, so the editor opens on the sender.
TEST_F(OrderTabTest, TheEditorsSubmitFindsProblemsInFieldsNeverVisited) {
    OpenWindow("order21", 0);
    const std::string receiver = "张三,,广东省 深圳市 福田区 幸福路1号,000000";
    tab->Table().AppendRow({"1", "", "王发货,13912345678,浙江省杭州市文一西路1号,311100", receiver,
                            "", "", "", "", "", "发货信息中未找到区县"});
    ASSERT_TRUE(WaitFor([&] { return tab->Model()->rowCount() == 1; }));
    struct Step {
        QString message;
        int page;
        int focus;
        QString fieldMessage;
    };
    std::vector<Step> steps;
    WithEditor(tab, [&](QDialog* editor) {
        auto submit = [&](int field) {
            const std::size_t before = prompts.shown.size();
            Control<QPushButton>(editor, "按钮1")->click();
            ASSERT_EQ(prompts.shown.size(), before + 1);
            int focus = 0;
            for (int n = 1; n <= 8; ++n)
                if (editor->focusWidget() == EditorBox(editor, n))
                    focus = n;
            steps.push_back({prompts.shown.back().text, EditorPage(editor), focus,
                             EditorMessage(editor, field)});
        };
        EXPECT_EQ(EditorPage(editor), 0);
        EXPECT_EQ(editor->focusWidget(), EditorBox(editor, 3));
        EXPECT_EQ(EditorMessage(editor, 3), QStringLiteral("缺少区县"));
        EXPECT_EQ(EditorBox(editor, 5)->text(), QStringLiteral("张三"));
        EXPECT_EQ(EditorBox(editor, 7)->text(), QStringLiteral("广东省 深圳市 福田区 幸福路1号"));

        Leave(EditorBox(editor, 3), QStringLiteral("浙江省杭州市余杭区文一西路1号"));
        submit(6);  // the receiver's phone, empty since the editor opened
        EditorBox(editor, 6)->setText(QStringLiteral("13812345678"));
        EditorBox(editor, 4)->setText(QStringLiteral("31110"));  // on the page not shown
        submit(4);
        EditorBox(editor, 4)->clear();  // the postcode may be left out
        Control<QPushButton>(editor, "按钮1")->click();
    });
    ASSERT_EQ(steps.size(), 2u);
    EXPECT_EQ(steps[0].message, QStringLiteral("收货信息不完整，请根据提示进行填写！"));
    EXPECT_EQ(steps[0].page, 1);
    EXPECT_EQ(steps[0].focus, 6);
    EXPECT_EQ(steps[0].fieldMessage, QStringLiteral("不能为空"));
    EXPECT_EQ(steps[1].message, QStringLiteral("发货信息存在错误，请更正后提交！"));
    EXPECT_EQ(steps[1].page, 0);
    EXPECT_EQ(steps[1].focus, 4);
    EXPECT_EQ(steps[1].fieldMessage, QStringLiteral("格式错误"));
    EXPECT_EQ(prompts.shown.size(), 2u);
    EXPECT_EQ(Cell(0, parcel::kColumnSender),
              QStringLiteral("王发货,13912345678,浙江省 杭州市 余杭区 文一西路1号,000000"));
    EXPECT_EQ(Cell(0, kColumnReceiver),
              QStringLiteral("张三,13812345678,广东省 深圳市 福田区 幸福路1号,000000"));
    EXPECT_EQ(Cell(0, kColumnStatus), QString());
}

// An address that names no place offers the divisions it may mean; one click puts it right.
// A former district name is kept, with today's name shown under it.
TEST_F(OrderTabTest, TheEditorOffersThePlacesAnAddressMayMean) {
    OpenWindow("order20", 0);
    tab->Table().AppendRow(
        {"1", "", kSenderLine, "李四,13812345678,河北省秦皇岛市北戴和区海滨路1号"});
    ASSERT_TRUE(WaitFor([&] { return tab->Model()->rowCount() == 1; }));
    tab->View()->selectRow(0);
    QString offered, afterClick, note;
    bool confirmed = false, panelAfterTyping = true;
    QTimer::singleShot(0, [&] {
        auto* editor = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        ASSERT_TRUE(editor);
        struct Closer {
            QDialog* dialog;
            ~Closer() { dialog->reject(); }
        } closer{editor};
        editor->findChild<QTabWidget*>()->setCurrentIndex(1);  // 收货信息
        auto* address = Control<QLineEdit>(editor, "编辑框7");
        auto* help = Control<QWidget>(editor, "地址建议7");
        auto* first = Control<QPushButton>(editor, "地址选项7_1");
        QFocusEvent out(QEvent::FocusOut);
        QApplication::sendEvent(address, &out);
        ASSERT_TRUE(help->isVisibleTo(editor));
        offered = first->text();
        EXPECT_EQ(first->accessibleName(), QStringLiteral("地址改为：") + offered);
        first->click();
        afterClick = address->text();
        confirmed = Control<QLabel>(editor, "勾7")->isVisibleTo(editor);
        // Typing takes the offer away; a former name shows today's name.
        QTest::keyClick(address, Qt::Key_End);
        QTest::keyClicks(address, "a");
        panelAfterTyping = help->isVisibleTo(editor);
        address->setText(QStringLiteral("浙江省杭州市下城区武林路1号"));
        QApplication::sendEvent(address, &out);
        note = Control<QLabel>(editor, "地址说明7")->text();
        EXPECT_TRUE(help->isVisibleTo(editor));
        EXPECT_EQ(address->text(), QStringLiteral("浙江省 杭州市 下城区 武林路1号"));
    });
    tab->OpenRowEditor();
    EXPECT_EQ(offered, QStringLiteral("北戴河区"));
    EXPECT_EQ(afterClick, QStringLiteral("河北省 秦皇岛市 北戴河区 海滨路1号"));
    EXPECT_TRUE(confirmed);
    EXPECT_FALSE(panelAfterTyping);
    EXPECT_EQ(note, QStringLiteral("下城区今为拱墅区"));
}

TEST_F(OrderTabTest, WhatAClearADeleteOrAQueryTookCanBeHadBack) {
    OpenWindow("order08", 0);
    for (const char* name : {"甲", "乙", "丙"})
        tab->Table().AppendRow({"", "", kSenderLine, name});
    auto receivers = [&] {
        QStringList names;
        for (int row = 0; row < tab->Table().RowCount(); ++row)
            names << Cell(row, kColumnReceiver);
        return names;
    };
    ASSERT_TRUE(WaitFor([&] { return tab->Model()->rowCount() == 3; }));
    EXPECT_FALSE(tab->CanUndo());

    // A delete: the row comes back at its place.
    tab->View()->selectRow(1);
    Button("按钮6")->click();
    EXPECT_EQ(receivers(), QStringList({"甲", "丙"}));
    tab->Table().SetCell(tab->Table().IdAt(0), kColumnStatus, "下单成功");
    tab->UndoRemoval();
    EXPECT_EQ(receivers(), QStringList({"甲", "乙", "丙"}));
    EXPECT_EQ(Cell(0, kColumnStatus), QStringLiteral("下单成功"));  // what happened since stays
    EXPECT_FALSE(tab->CanUndo());

    // A clear, with a row added after it: both are there afterwards.
    Button("按钮7")->click();
    tab->Table().AppendRow({"", "", kSenderLine, "丁"});
    tab->UndoRemoval();
    EXPECT_EQ(receivers(), QStringList({"甲", "乙", "丙", "丁"}));

    // A history query replaced rows not yet ordered: they come back, the page goes.
    ASSERT_TRUE(WaitFor([&] { return tab->Model()->rowCount() == 4; }));
    prompts.answers = {true};
    Button("按钮2")->click();
    ASSERT_TRUE(WaitFor([&] { return tab->HistoryGuard().IsIdle(); }));
    EXPECT_EQ(tab->Table().RowCount(), 0);  // this account has no orders
    ASSERT_TRUE(tab->CanUndo());
    tab->UndoRemoval();
    EXPECT_EQ(receivers(), QStringList({"甲", "乙", "丙", "丁"}));
    EXPECT_EQ(tab->SetAsideCount(), 0);

    // Again, and a clear after it takes the undo: that comes back first, then what the query
    // set aside.
    prompts.answers = {true};
    Button("按钮2")->click();
    ASSERT_TRUE(WaitFor([&] { return tab->HistoryGuard().IsIdle(); }));
    tab->Table().AppendRow({"", "", kSenderLine, "戊"});
    ASSERT_TRUE(WaitFor([&] { return tab->Model()->rowCount() == 1; }));
    Button("按钮7")->click();
    tab->UndoRemoval();
    EXPECT_EQ(receivers(), QStringList({"戊"}));
    ASSERT_TRUE(tab->CanUndo());
    tab->UndoRemoval();
    // 甲 was ordered: it is the service's to show, and only the rows not ordered were kept.
    EXPECT_EQ(receivers(), QStringList({"戊", "乙", "丙", "丁"}));
    EXPECT_FALSE(tab->CanUndo());
}

// A query takes rows not ordered yet out of view only after a Yes, and they stay kept: a window
// closed after it offers them at the next login. Enter in the waybill box is the query.
TEST_F(OrderTabTest, AQueryAsksBeforeSettingUnsentRowsAsideAndTheyOutliveTheWindow) {
    OpenWindow("history01", 0);
    ASSERT_TRUE(testing::ShowActive(window.get()));
    tab->Table().AppendRow({"1", "", kSenderLine, "甲"});
    tab->Table().AppendRow({"2", "YT1", kSenderLine, "乙", "", "", "", "", "", "下单成功"});
    tab->Table().AppendRow({"3", "", kSenderLine, "丙", "", "", "", "", "", "余额不足"});
    ASSERT_TRUE(WaitFor([&] { return tab->Model()->rowCount() == 3; }));
    auto* waybill = Control<QLineEdit>(window.get(), "编辑框4");
    auto* pageText = Control<QLabel>(window.get(), "外形框2_页码");

    // No: nothing happens.
    prompts.answers = {false};
    const std::size_t asked = prompts.shown.size();
    QTest::keyClick(waybill, Qt::Key_Return);
    ASSERT_EQ(prompts.shown.size(), asked + 1);
    EXPECT_TRUE(prompts.shown.back().question);
    EXPECT_EQ(prompts.shown.back().text,
              QStringLiteral("表格中还有 2 行没有下单。查询会把它们移出表格（仍保存在本机），"
                             "之后可用“撤销”（Ctrl+Z）恢复。是否继续查询？"));
    EXPECT_TRUE(tab->HistoryGuard().IsIdle());
    EXPECT_EQ(tab->Table().RowCount(), 3);
    EXPECT_TRUE(pageText->text().isEmpty());

    // Yes: the page (this account has none) with its count, the two rows kept on disk.
    prompts.answers = {true};
    QTest::keyClick(waybill, Qt::Key_Enter);
    ASSERT_TRUE(
        WaitFor([&] { return tab->HistoryGuard().IsIdle() && !pageText->text().isEmpty(); }));
    EXPECT_EQ(tab->Table().RowCount(), 0);
    EXPECT_EQ(pageText->text(), QStringLiteral("第 1 / 1 页，共 0 条"));
    EXPECT_EQ(tab->SetAsideCount(), 2);
    const std::string kept = parcel::PendingRowsPath(g.dir.path(), "history01");
    ASSERT_TRUE(WaitFor(
        [&] { return parcel::LoadPendingRows(kept, parcel::kOrderColumnCount).size() == 2; },
        15000));

    // Closed now, and opened again on the same account: they are offered.
    window.reset();
    prompts.answers = {true};
    window = std::make_unique<MainWindow>(g.services, MainWindowOptions{});
    tab = window->Orders();
    ASSERT_TRUE(testing::ShowActive(window.get()));
    ASSERT_TRUE(WaitFor([&] { return tab->Table().RowCount() == 2; }));
    EXPECT_EQ(prompts.shown.back().text,
              QStringLiteral("上次还有 2 行收货信息没有下单，是否恢复到表格中？"));
    EXPECT_EQ(Cell(0, kColumnReceiver), QStringLiteral("甲"));
    EXPECT_EQ(Cell(1, kColumnReceiver), QStringLiteral("丙"));
    EXPECT_EQ(Cell(1, kColumnStatus), QStringLiteral("余额不足"));
}

// A header click sorts the view by the column's kind, stable, and a second click reverses it;
// the filter box narrows it. The table keeps its order and numbers, and the commands act on the
// rows the user sees selected.
TEST_F(OrderTabTest, SortAndFilterAreTheViewsAndCommandsHitTheRowsShown) {
    auto service = std::make_shared<HeldOrderRequest>(g->api, 0);
    OpenWindow("history02", 1, MainWindowOptions{.parcels = service});
    companies->setCurrentIndex(6);
    sendersBox->setCurrentIndex(1);
    Control<QPlainTextEdit>(window.get(), "编辑框3")
        ->setPlainText(Receiver(1) + "\n" + Receiver(2) + "\n" + Receiver(3));
    ASSERT_TRUE(Submit().startsWith(QStringLiteral("下单完成！成功：3 笔")));
    // Beside them two rows not ordered, one lighter than the rest.
    tab->Table().AppendRow({"10", "", kSenderLine, Receiver(10).toStdString(), "", "1"});
    tab->Table().AppendRow({"9", "", kSenderLine, Receiver(9).toStdString(), "", "0.5"});
    ASSERT_TRUE(WaitFor([&] { return tab->Model()->rowCount() == 5; }));
    ASSERT_TRUE(testing::ShowActive(window.get()));
    QTableView* view = tab->View();
    QHeaderView* header = view->horizontalHeader();
    auto clickHeader = [&](int column) {
        QTest::mouseClick(
            header->viewport(), Qt::LeftButton, {},
            QPoint(header->sectionViewportPosition(column) + 5, header->height() / 2));
    };
    auto shown = [&](int column) {
        QStringList cells;
        for (int row = 0; row < view->model()->rowCount(); ++row)
            cells << view->model()->index(row, column).data().toString();
        return cells;
    };
    const QStringList entry = shown(0);
    auto numbered = [&](const QString& caption) {
        for (int row = 0; row < tab->Table().RowCount(); ++row)
            if (Cell(row, 0) == caption)
                return row;
        return -1;
    };
    for (int row = 0; row < 5; ++row)  // the three ordered rows weigh 1 kg too
        ASSERT_EQ(Cell(row, parcel::kColumnWeight).toDouble(), row == 4 ? 0.5 : 1.0) << row;

    clickHeader(0);  // numbers, not text: 9 before 10
    EXPECT_EQ(shown(0), QStringList({"1", "2", "3", "9", "10"}));
    clickHeader(0);
    EXPECT_EQ(shown(0), QStringList({"10", "9", "3", "2", "1"}));
    // By weight: equal weights keep their order of entry, both ways round.
    QStringList heavier = entry;
    heavier.removeLast();
    clickHeader(parcel::kColumnWeight);
    EXPECT_EQ(shown(0), QStringList({"9"}) + heavier);
    clickHeader(parcel::kColumnWeight);
    EXPECT_EQ(shown(0), heavier + QStringList({"9"}));
    clickHeader(parcel::kColumnWeight);  // the third click: the order of entry
    EXPECT_EQ(shown(0), entry);
    for (int row = 0; row < tab->Table().RowCount(); ++row)  // the table is as it was
        EXPECT_EQ(Cell(row, 0), entry[row]) << row;

    // Newest number first, then only the rows with a phone 1380000000x: 9, 3, 2, 1.
    clickHeader(0);
    clickHeader(0);
    auto* filter = Control<QLineEdit>(window.get(), "筛选框");
    EXPECT_FALSE(filter->placeholderText().isEmpty());
    EXPECT_EQ(filter->accessibleName(), QStringLiteral("筛选"));
    QTest::keyClicks(filter, QStringLiteral("1380000000"));
    ASSERT_EQ(shown(0), QStringList({"9", "3", "2", "1"}));

    // Cancel on the second row shown is the order numbered 3.
    const int third = numbered(QStringLiteral("3"));
    const QString waybill = Cell(third, kColumnWaybill);
    ASSERT_FALSE(waybill.isEmpty());
    view->selectionModel()->setCurrentIndex(
        view->model()->index(1, 0),
        QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    prompts.answers = {true};
    tab->CancelSelectedOrder();
    ASSERT_TRUE(WaitFor([&] { return prompts.shown.back().text == QStringLiteral("退单成功！"); }));
    EXPECT_EQ(service->Cancelled(), std::vector<std::string>{waybill.toStdString()});
    EXPECT_EQ(Cell(third, kColumnStatus), QStringLiteral("已退单"));
    EXPECT_EQ(Cell(numbered(QStringLiteral("2")), kColumnStatus), QStringLiteral("下单成功"));

    // Delete on the first row shown takes the row numbered 9, and no other.
    view->selectionModel()->setCurrentIndex(
        view->model()->index(0, 0),
        QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    Button("按钮6")->click();
    ASSERT_TRUE(WaitFor([&] { return view->model()->rowCount() == 3; }));
    EXPECT_EQ(shown(0), QStringList({"3", "2", "1"}));
    EXPECT_EQ(tab->Table().RowCount(), 4);
    EXPECT_EQ(numbered(QStringLiteral("9")), -1);
    EXPECT_EQ(numbered(QStringLiteral("10")), 3);

    // An emptied filter shows every row again, still sorted.
    filter->clear();
    EXPECT_EQ(shown(0), QStringList({"10", "3", "2", "1"}));
}

TEST_F(OrderTabTest, RowsNotYetOrderedOutliveTheWindowAndComeBackAtTheNextLogin) {
    OpenWindow("order09", 0);
    tab->Table().AppendRow({"1", "", kSenderLine, "甲"});
    tab->Table().AppendRow({"2", "YT1", kSenderLine, "乙", "", "", "", "", "", "下单成功"});
    tab->Table().AppendRow({"3", "", kSenderLine, "丙,\"引号\"", "", "", "", "", "", "余额不足"});
    // Kept a few seconds after the change, while the window is still up: a kill now loses
    // nothing.
    const std::string kept = parcel::PendingRowsPath(g.dir.path(), "order09");
    ASSERT_TRUE(WaitFor([&] { return std::filesystem::exists(kept); }, 15000));
    const std::string saved = kelvari::testing::ReadFileBytes(kept);
    window.reset();  // as if the process had ended here
    kelvari::testing::WriteFileBytes(kept, saved);

    // The next window of the same account offers them; Yes puts them back.
    prompts.answers = {true};
    window = std::make_unique<MainWindow>(g.services, MainWindowOptions{});
    tab = window->Orders();
    ASSERT_TRUE(testing::ShowActive(window.get()));
    ASSERT_TRUE(WaitFor([&] { return !prompts.shown.empty(); }));
    EXPECT_EQ(prompts.shown.back().text,
              QStringLiteral("上次还有 2 行收货信息没有下单，是否恢复到表格中？"));
    ASSERT_EQ(tab->Table().RowCount(), 2);
    EXPECT_EQ(Cell(0, kColumnReceiver), QStringLiteral("甲"));
    EXPECT_EQ(Cell(1, kColumnReceiver), QStringLiteral("丙,\"引号\""));
    EXPECT_EQ(Cell(1, kColumnStatus), QStringLiteral("余额不足"));
}

// The company and sender an account chose come back at its next login, found by what they are:
// the sender by its id when the list has moved. Another account starts with neither.
TEST_F(OrderTabTest, TheChosenCompanyAndSenderComeBackAtTheAccountsNextLogin) {
    OpenWindow("order30", 2);
    ASSERT_TRUE(testing::ShowActive(window.get()));
    // Chosen as a person does, with the keys of the lists.
    companies->setFocus();
    for (int i = 0; i < 3; ++i)
        QTest::keyClick(companies, Qt::Key_Down);
    sendersBox->setFocus();
    for (int i = 0; i < 2; ++i)
        QTest::keyClick(sendersBox, Qt::Key_Down);
    ASSERT_EQ(companies->currentIndex(), 3);
    ASSERT_EQ(sendersBox->currentIndex(), 2);
    const QString company = companies->currentText();
    const QString sender = sendersBox->currentText();
    window.reset();

    // The first sender goes meanwhile: the chosen one is entry 1 now.
    parcel::ApiParcelService service(g->api);
    {
        parcel::OrderTable book;
        const parcel::AddressBookLoad load = parcel::LoadAddressBook(book, service);
        ASSERT_TRUE(load.ok);
        ASSERT_EQ(load.senders.size(), 3u);
        ASSERT_TRUE(service.DeleteAddress(load.senders[1].id).Ok());
    }
    window = std::make_unique<MainWindow>(g.services, MainWindowOptions{});
    companies = Control<QComboBox>(window.get(), "组合框1");
    sendersBox = Control<QComboBox>(window.get(), "组合框2");
    ASSERT_TRUE(WaitFor([&] { return companies->count() == 7 && sendersBox->count() == 2; }));
    EXPECT_EQ(companies->currentText(), company);
    EXPECT_EQ(sendersBox->currentIndex(), 1);
    EXPECT_EQ(sendersBox->currentText(), sender);
    window.reset();

    OpenWindow("order31", 2);
    EXPECT_EQ(companies->currentIndex(), 0);
    EXPECT_EQ(sendersBox->currentIndex(), 0);
}

// The stand-in's answers, except that the company and address lists fail while `down` is set.
class FlakyLists : public parcel::ApiParcelService {
public:
    using ApiParcelService::ApiParcelService;
    api::Answer<std::vector<api::CourierCompany>> ListCompanies() override {
        return down ? Lost<std::vector<api::CourierCompany>>() : ApiParcelService::ListCompanies();
    }
    api::Answer<std::vector<parcel::SenderAddress>> ListAddresses() override {
        return down ? Lost<std::vector<parcel::SenderAddress>>()
                    : ApiParcelService::ListAddresses();
    }
    std::atomic<bool> down{true};

private:
    template <class T>
    static api::Answer<T> Lost() {
        return api::Answer<T>::Lost("网络连接失败，请确认网络后重试！");
    }
};

// Lists that failed at login are asked for again when the tab shows and by 刷新; until then 下单
// says what is missing.
TEST_F(OrderTabTest, ListsThatFailedToLoadComeBackWhenTheTabShowsAndByRefresh) {
    AddUser("order32", "order32pass");
    ASSERT_TRUE(AnswerOk(g->api.Login("order32", "order32pass", api::kProductWord)));
    ASSERT_TRUE(
        parcel::ApiParcelService(g->api)
            .CreateAddress({0, "王发货", "13912345678", "浙江省杭州市余杭区文一西路1号", "311100"})
            .Ok());
    auto flaky = std::make_shared<FlakyLists>(g->api);
    auto open = [&] {
        window = std::make_unique<MainWindow>(g.services, MainWindowOptions{.parcels = flaky});
        tab = window->Orders();
        companies = Control<QComboBox>(window.get(), "组合框1");
        sendersBox = Control<QComboBox>(window.get(), "组合框2");
        ASSERT_TRUE(testing::ShowActive(window.get()));
        // Both loads end with the placeholder alone.
        ASSERT_TRUE(WaitFor([&] {
            return companies->count() == 1 && sendersBox->count() == 1 &&
                   !window->Settings()->Addresses()->Busy();
        }));
    };
    open();
    Control<QPlainTextEdit>(window.get(), "编辑框3")->setPlainText(Receiver(1));
    Button("按钮1")->click();
    EXPECT_EQ(prompts.shown.back().text, QStringLiteral("请选择快递公司！"));

    // The service is back: showing the tab again loads both.
    flaky->down = false;
    auto* tabs = Control<QTabWidget>(window.get(), "高级选择夹1");
    tabs->setCurrentIndex(1);
    tabs->setCurrentIndex(0);
    EXPECT_TRUE(WaitFor([&] { return companies->count() == 7 && sendersBox->count() == 2; }));

    // Once more failed at login; 刷新 (found by its name) loads both, and a failed 刷新 keeps them.
    flaky->down = true;
    open();
    flaky->down = false;
    QPushButton* refresh = Button("刷新列表");
    EXPECT_EQ(refresh->accessibleName(), QStringLiteral("刷新"));
    refresh->click();
    ASSERT_TRUE(WaitFor([&] { return companies->count() == 7 && sendersBox->count() == 2; }));
    flaky->down = true;
    refresh->click();
    EXPECT_TRUE(tab->CompaniesLoading());
    ASSERT_TRUE(WaitFor([&] { return !tab->CompaniesLoading(); }));
    EXPECT_EQ(companies->count(), 7);
    EXPECT_EQ(sendersBox->count(), 2);
}

// The history's and the consumption page's dates follow the day unless the user set them.
TEST_F(OrderTabTest, TheDatesNobodyChangedFollowTheDay) {
    OpenWindow("order33", 0);
    ASSERT_TRUE(testing::ShowActive(window.get()));
    QDate today = QDate::currentDate();
    tab->SetToday([&] { return today; });
    auto* from = Control<QDateTimeEdit>(window.get(), "日期框1");
    auto* to = Control<QDateTimeEdit>(window.get(), "日期框2");
    auto query = [&] {
        Button("按钮2")->click();
        ASSERT_TRUE(WaitFor([&] { return tab->HistoryGuard().IsIdle(); }));
    };
    today = today.addDays(1);  // midnight passed with the window open
    query();
    EXPECT_EQ(to->dateTime(), QDateTime(today, QTime(23, 59, 59)));
    EXPECT_EQ(from->dateTime(), QDateTime(today.addDays(-30), QTime(0, 0)));

    // The user's own end date stays; the start nobody touched still moves.
    const QDateTime chosen(QDate(2026, 1, 15), QTime(12, 0));
    to->setDateTime(chosen);
    today = today.addDays(1);
    query();
    EXPECT_EQ(to->dateTime(), chosen);
    EXPECT_EQ(from->dateTime(), QDateTime(today.addDays(-30), QTime(0, 0)));

    // The consumption page follows when it shows.
    ConsumptionPage* records = window->Settings()->Consumption();
    records->SetToday([&] { return today; });
    Control<QTabWidget>(window.get(), "高级选择夹1")->setCurrentIndex(1);
    qobject_cast<QAbstractButton*>(Control<QWidget>(window.get(), "图形按钮2"))->click();
    ASSERT_TRUE(records->isVisible());
    EXPECT_EQ(Control<QDateTimeEdit>(window.get(), "日期框4")->dateTime(),
              QDateTime(today, QTime(23, 59, 59)));
}

// The receiver box: its line count, Ctrl+Enter for 下单, and a height the user drags that the
// account keeps.
TEST_F(OrderTabTest, TheReceiverBoxCountsItsLinesOrdersOnCtrlEnterAndKeepsItsHeight) {
    OpenWindow("order34", 1);
    window->resize(1000, 680);
    ASSERT_TRUE(testing::ShowActive(window.get()));
    auto* receivers = Control<QPlainTextEdit>(window.get(), "编辑框3");
    auto* count = Control<QLabel>(window.get(), "收货行数");
    EXPECT_EQ(count->text(), QStringLiteral("0 行"));
    receivers->setPlainText(Receiver(1) + "\n\n" + Receiver(2) + "\n");
    EXPECT_EQ(count->text(), QStringLiteral("2 行"));

    companies->setCurrentIndex(6);
    sendersBox->setCurrentIndex(1);
    prompts.answers = {true};
    receivers->setFocus();
    QTest::keyClick(receivers, Qt::Key_Return, Qt::ControlModifier);
    ASSERT_TRUE(
        WaitFor([&] { return prompts.shown.size() >= 2 && tab->OrderGuard().IsIdle(); }, 30000));
    EXPECT_TRUE(prompts.shown.back().text.startsWith(QStringLiteral("下单完成！成功：2 笔")))
        << prompts.shown.back().text.toStdString();
    EXPECT_EQ(count->text(), QStringLiteral("0 行"));

    // Dragged 120 pixels down, the box is that much taller, and so at the next login.
    QSplitter* splitter = tab->Splitter();
    QSplitterHandle* handle = splitter->handle(1);
    const int before = receivers->height();
    const QPoint grip(handle->width() / 2, handle->height() / 2);
    QTest::mousePress(handle, Qt::LeftButton, Qt::NoModifier, grip);
    QMouseEvent move(QEvent::MouseMove, QPointF(grip + QPoint(0, 120)),
                     handle->mapToGlobal(QPointF(grip + QPoint(0, 120))), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(handle, &move);
    QTest::mouseRelease(handle, Qt::LeftButton, Qt::NoModifier, grip + QPoint(0, 120));
    ASSERT_TRUE(WaitFor([&] { return receivers->height() > before + 100; }))
        << before << " -> " << receivers->height();
    const int dragged = receivers->height();
    window.reset();
    window = std::make_unique<MainWindow>(g.services, MainWindowOptions{});
    window->resize(1000, 680);
    ASSERT_TRUE(testing::ShowActive(window.get()));
    receivers = Control<QPlainTextEdit>(window.get(), "编辑框3");
    EXPECT_TRUE(WaitFor([&] { return std::abs(receivers->height() - dragged) <= 2; }))
        << receivers->height() << " vs " << dragged;
}

// Run only as the child of the test below: a window of the given account whose table grows by a
// row every few milliseconds, the row before it changed in between, until the process is killed.
TEST(KeptRowsChild, DISABLED_EditsRowsUntilKilled) {
    const char* folder = std::getenv("KELVARI_CHILD_HOME");
    const char* account = std::getenv("KELVARI_CHILD_ACCOUNT");
    const char* url = std::getenv("KELVARI_CHILD_API_URL");
    if (!folder || !account || !url)
        GTEST_SKIP() << "started by the kill test only";
    testing::Globals g;
    g->config.Open(std::string(folder) + "/Config.ini", true);  // none there yet: only the path
    g->api.SetBaseUrl(url);
    ASSERT_TRUE(AnswerOk(g->api.Login(account, std::string(account) + "pass", api::kProductWord)));
    MainWindow window(g.services, MainWindowOptions{});
    parcel::OrderTable& table = window.Orders()->Table();
    for (int n = 0;; ++n) {
        table.AppendRow({"", "", kSenderLine, Receiver(n).toStdString()});
        if (n > 0)
            table.SetCell(table.IdAt(n - 1), parcel::kColumnGoods, "衣服");
        QTest::qWait(5);
    }
}

TEST_F(OrderTabTest, RowsNotYetOrderedSurviveAKillOfTheClientMidEdit) {
    AddUser("order11", "order11pass");
    kelvari::testing::TempDir home;
    std::filesystem::create_directory(home.File("tmp"));  // the child's own temporary folders
    const pid_t pid =
        testing::SpawnWith({std::filesystem::read_symlink("/proc/self/exe").string(),
                            "--gtest_filter=KeptRowsChild.DISABLED_EditsRowsUntilKilled",
                            "--gtest_also_run_disabled_tests"},
                           {{"KELVARI_CHILD_HOME", home.path()},
                            {"KELVARI_CHILD_ACCOUNT", "order11"},
                            {"KELVARI_CHILD_API_URL", service_->BaseUrl()},
                            {"QT_QPA_PLATFORM", "offscreen"},
                            {"TMPDIR", home.File("tmp")}});
    ASSERT_GT(pid, 0);
    // Killed once the kept file has been replaced while rows kept coming.
    const std::string kept = parcel::PendingRowsPath(home.path(), "order11");
    auto read = [&] { return kelvari::testing::ReadFileBytes(kept); };
    std::string first;
    bool ended = false;
    const bool replaced = WaitFor(
        [&] {
            if (::waitpid(pid, nullptr, WNOHANG) == pid)
                ended = true;
            if (ended)
                return true;
            if (first.empty())
                first = read();
            return !first.empty() && read() != first;
        },
        60000);
    if (!ended) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
    ASSERT_FALSE(ended) << "the child ended by itself";
    ASSERT_TRUE(replaced) << "the child kept nothing";

    // Whole rows in their order, as many as the last save had: nothing torn, nothing mixed.
    const std::vector<parcel::TableRow> rows =
        parcel::LoadPendingRows(kept, parcel::kOrderColumnCount);
    ASSERT_GE(rows.size(), 2u);
    for (std::size_t i = 0; i < rows.size(); ++i)
        ASSERT_EQ(rows[i].cells[kColumnReceiver], Receiver(static_cast<int>(i)).toStdString()) << i;

    // The next window of the account in that run folder offers them all back.
    g->config.Open(home.File("Config.ini"), true);
    ASSERT_TRUE(AnswerOk(g->api.Login("order11", "order11pass", api::kProductWord)));
    prompts.answers = {true};
    window = std::make_unique<MainWindow>(g.services, MainWindowOptions{});
    tab = window->Orders();
    ASSERT_TRUE(testing::ShowActive(window.get()));
    ASSERT_TRUE(WaitFor([&] { return !prompts.shown.empty(); }));
    EXPECT_EQ(
        prompts.shown.back().text,
        QStringLiteral("上次还有 %1 行收货信息没有下单，是否恢复到表格中？").arg(rows.size()));
    EXPECT_EQ(tab->Table().RowCount(), static_cast<int>(rows.size()));
}

}  // namespace
}  // namespace kelvari::desktop
