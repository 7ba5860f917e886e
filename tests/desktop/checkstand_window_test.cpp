// The checkstand against a started stand-in service: the amount rule, the payment order with
// its QR code, a payment made on the stand-in's pay page, and the recharge that refreshes the
// main window's account bar.

#include <algorithm>

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSignalSpy>

#include "core/client/api_client.h"
#include "core/http/http_fetch.h"
#include "desktop/account/checkstand_window.h"
#include "desktop/shell/main_window.h"
#include "desktop/shell/service_windows.h"
#include "service_fixture.h"
#include "support/answers.h"

namespace kelvari::desktop {
namespace {

using testing::Control;
using testing::WaitFor;

// The helpers find checkstand controls by object name and wait on Busy() after each press. LogIn
// creates the user with the name plus "pass" as the password and opens a session with it.
class CheckstandTest : public testing::ServiceSuite {
protected:
    void LogIn(const std::string& user) {
        AddUser(user, user + "pass");
        ASSERT_TRUE(AnswerOk(g->api.Login(user, user + "pass", api::kProductWord)));
    }
    void Open() {
        // Resetting deletes any earlier window, so each Open starts a fresh checkstand with
        // nothing carried over.
        window.reset(new CheckstandWindow(g.Account(), {QStringLiteral("账户充值"), 4, 0}));
        window->show();
    }
    // Defaults to QPushButton; controls are looked up by object name.
    template <typename T = QPushButton>
    T* Find(const char* name) {
        return Control<T>(window.get(), name);
    }
    // Presses a button and waits for the window to be idle again.
    void Press(const char* name) {
        Find(name)->click();
        // The click returns before the service answers, so Busy() is polled until the request is
        // done.
        ASSERT_TRUE(WaitFor([&] { return !window->Busy(); }));
    }
    QString LastPrompt() const {
        return prompts.shown.empty() ? QString()
                                     : prompts.shown.back().title + prompts.shown.back().text;
    }
    // Opens the order's page on the stand-in, as scanning the code does; the trade number.
    std::string PayOnThePayPage(std::int64_t orderId) {
        const std::string root = service_->Root();
        // Fetching the order's pay page pays it. The trade number is read from the element whose
        // id is trade-no, and an empty string comes back when that element is absent.
        std::string page = http::HttpFetch(root + "/pay/" + std::to_string(orderId));
        const QRegularExpressionMatch match =
            QRegularExpression(QStringLiteral("id=\"trade-no\">([0-9]+)<"))
                .match(QString::fromStdString(page));
        return match.hasMatch() ? match.captured(1).toStdString() : std::string();
    }

    // Members are destroyed in reverse order, so window is deleted first. Deleting main first
    // would take its child checkstand with it and leave window pointing at freed memory.
    std::unique_ptr<MainWindow> main;  // goes after the checkstand, which may be its child
    std::unique_ptr<CheckstandWindow> window;
};

TEST_F(CheckstandTest, AmountRuleAndPayableAmount) {
    Open();
    auto* amount = Find<QLineEdit>("编辑框1");
    auto* payable = Find<QLabel>("标签4");
    EXPECT_EQ(payable->text(), QStringLiteral("0"));
    struct Case {
        const char* typed;
        const char* box;
        const char* payable;
    } cases[] = {{"0", "1", "1"},       {"25", "25", "25"},  {"00", "10", "10"},
                 {"007", "107", "107"}, {"12a", "12", "12"}, {"", "", "0"}};
    // A zero typed into an empty box becomes 1 and later zeros stay, so 0 gives 1, 00 gives 10 and
    // 007 gives 107. Letters are dropped. The payable label copies the box, and an empty box shows
    // 0.
    for (const Case& c : cases) {
        amount->clear();
        QTest::keyClicks(amount, QString::fromUtf8(c.typed));
        EXPECT_EQ(amount->text(), QString::fromUtf8(c.box)) << c.typed;
        EXPECT_EQ(payable->text(), QString::fromUtf8(c.payable)) << c.typed;
    }
    // PayableText maps empty text to 0 and keeps a nine-digit amount unchanged.
    EXPECT_EQ(PayableText(QString()), QStringLiteral("0"));
    EXPECT_EQ(PayableText(QStringLiteral("123456789")), QStringLiteral("123456789"));
}

TEST_F(CheckstandTest, EveryControlIsNamedAsAPersonReadsIt) {
    Open();
    // Every button and line edit must have both an accessible name and an object name.
    for (QWidget* control : window->findChildren<QWidget*>()) {
        if (!qobject_cast<QAbstractButton*>(control) && !qobject_cast<QLineEdit*>(control))
            continue;
        EXPECT_FALSE(control->accessibleName().isEmpty()) << control->objectName().toStdString();
        EXPECT_FALSE(control->objectName().isEmpty());
    }
    EXPECT_EQ(Find<QLineEdit>("编辑框1")->accessibleName(), QStringLiteral("充值金额："));
    EXPECT_EQ(Find<QLineEdit>("编辑框4")->accessibleName(), QStringLiteral("交易号："));
    EXPECT_EQ(Find("按钮1")->accessibleName(), QStringLiteral("下一步"));
    EXPECT_EQ(Find<QLabel>("图片框4")->toolTip(),
              QStringLiteral("对应支付宝的交易号，对应微信支付的转账单号 "));
}

TEST_F(CheckstandTest, NextWithoutAmountAsksForItAndCreatesNoOrder) {
    LogIn("stand01");
    Open();
    ASSERT_TRUE(testing::ShowActive(window.get()));
    // Focus is moved away first, so that the check that the amount box regains focus means
    // something.
    Find<QRadioButton>("单选框2")->setFocus();
    Press("按钮1");
    EXPECT_EQ(LastPrompt(), QStringLiteral("提示：请输入充值金额！"));
    EXPECT_EQ(window->Page(), 0);
    // An order id of 0 means no order was created.
    EXPECT_EQ(window->CurrentPayment().orderId, 0);
    EXPECT_TRUE(Find<QLineEdit>("编辑框1")->hasFocus());
}

TEST_F(CheckstandTest, TheMethodChosenNamesTheAppToScanWith) {
    LogIn("stand02");
    struct Case {
        const char* radio;
        const char* instruction;
    } cases[] = {{"单选框1", "使用支付宝扫一扫付款"}, {"单选框2", "使用微信扫一扫付款"}};
    // Each method gets a fresh window and a new order, and the QR pixmap must be 120 pixels on its
    // longer side.
    for (const Case& c : cases) {
        Open();
        Find<QLineEdit>("编辑框1")->setText(QStringLiteral("30"));
        Find<QRadioButton>(c.radio)->click();
        Press("按钮1");
        ASSERT_EQ(window->Page(), 1) << c.radio << " " << LastPrompt().toStdString();
        EXPECT_EQ(Find<QLabel>("标签11")->text(), QString::fromUtf8(c.instruction));
        EXPECT_EQ(Find<QLabel>("标签7")->text(), QStringLiteral("￥30"));
        EXPECT_GT(window->CurrentPayment().orderId, 0);
        const QPixmap code = Find<QLabel>("图片框1")->pixmap();
        EXPECT_FALSE(code.isNull());
        EXPECT_EQ(std::max(code.width(), code.height()), 120);
    }
}

TEST_F(CheckstandTest, OrderTheServiceRefusesKeepsTheAmountPage) {
    LogIn("stand03");
    Open();
    // Over the stand-in's largest top-up.
    Find<QLineEdit>("编辑框1")->setText(QStringLiteral("999999"));
    Press("按钮1");
    // The service refuses an amount above its top-up limit; the window stays on page 0 with the
    // button usable again.
    EXPECT_EQ(LastPrompt(), QStringLiteral("失败：创建订单失败，请重新尝试或者联系我们！"));
    EXPECT_EQ(window->Page(), 0);
    EXPECT_TRUE(Find("按钮1")->isEnabled());
}

TEST_F(CheckstandTest, PaidOnThePayPageTheTradeNumberTopsUpAndTheAccountBarShowsIt) {
    LogIn("stand04");
    main = std::make_unique<MainWindow>(g.services, MainWindowOptions{});
    // ConnectServiceWindows wires the main window's requests, such as topUpRequested, to opening
    // their windows.
    ConnectServiceWindows(g.services, main.get());
    auto* bar = Control<QLabel>(main.get(), "账户提示");
    ASSERT_NE(bar, nullptr);
    // This is the user's starting balance, shown with a thousands separator.
    ASSERT_TRUE(bar->text().contains(QStringLiteral("1,234.50")));
    emit main->topUpRequested();
    window.reset(main->findChild<CheckstandWindow*>());
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("账户充值"));
    EXPECT_TRUE(window->isModal());
    // Without this, closing after a successful top-up would delete the window that the unique_ptr
    // still owns.
    window->setAttribute(Qt::WA_DeleteOnClose, false);

    Find<QLineEdit>("编辑框1")->setText(QStringLiteral("100"));
    Press("按钮1");
    ASSERT_EQ(window->Page(), 1) << LastPrompt().toStdString();
    // This button moves from the QR page to the trade-number page, page 2.
    Find("超级按钮1")->click();
    EXPECT_EQ(window->Page(), 2);
    // With a session only the trade row is asked for.
    EXPECT_TRUE(Find<QFrame>("外形框3")->isHidden());
    EXPECT_TRUE(Find("按钮2")->isDefault());

    // Blanks only, then a number the service does not know, then one not yet paid.
    auto* trade = Find<QLineEdit>("编辑框4");
    // Blanks only are refused before any request. An unknown number is refused by the service,
    // leaving the button usable and the window open.
    trade->setText(QStringLiteral("   "));
    Press("按钮2");
    EXPECT_EQ(LastPrompt(), QStringLiteral("错误：交易号不能留空！"));
    trade->setText(QStringLiteral("123"));
    Press("按钮2");
    EXPECT_EQ(LastPrompt(), QStringLiteral("失败：交易号不存在，请核对后重试"));
    EXPECT_EQ(Find("按钮2")->text(), QStringLiteral("提交"));
    EXPECT_TRUE(Find("按钮2")->isEnabled());
    EXPECT_TRUE(window->isVisible());

    const std::string tradeNo = PayOnThePayPage(window->CurrentPayment().orderId);
    ASSERT_FALSE(tradeNo.empty());
    // Blanks around the real trade number are trimmed.
    trade->setText(QStringLiteral("  ") + QString::fromStdString(tradeNo) + QStringLiteral(" "));
    Find("按钮2")->click();
    EXPECT_EQ(Find("按钮2")->text(), QStringLiteral("正在提交"));
    EXPECT_FALSE(Find("按钮2")->isEnabled());
    ASSERT_TRUE(WaitFor([&] { return !window->Busy(); }));
    // 1234.50 plus 100 gives 1334.50. The prompt shows it without a separator, while the refreshed
    // account bar shows 1,334.50.
    EXPECT_EQ(LastPrompt(), QStringLiteral("成功：充值成功，目前账户余额：1334.50元！"));
    EXPECT_FALSE(window->isVisible());
    EXPECT_DOUBLE_EQ(g->api.GetAccount().balance, 1334.5);
    EXPECT_TRUE(bar->text().contains(QStringLiteral("1,334.50"))) << bar->text().toStdString();

    // The same trade number a second time adds nothing.
    Open();
    window->ShowConfirmPage();
    Find<QLineEdit>("编辑框4")->setText(QString::fromStdString(tradeNo));
    Press("按钮2");
    EXPECT_EQ(LastPrompt(), QStringLiteral("失败：该交易号已使用"));
}

// With no session the account and password rows are shown and checked in turn: an empty account,
// then a blank-only password, then a wrong one refused by the service.
TEST_F(CheckstandTest, WithoutASessionTheAccountAndPasswordAreAskedFor) {
    AddUser("stand05", "stand05pass");
    Open();
    window->ShowConfirmPage();
    EXPECT_FALSE(Find<QFrame>("外形框3")->isHidden());
    Find<QLineEdit>("编辑框4")->setText(QStringLiteral("1"));
    Press("按钮2");
    EXPECT_EQ(LastPrompt(), QStringLiteral("错误：账号不能留空！"));
    Find<QLineEdit>("编辑框2")->setText(QStringLiteral("stand05"));
    Find<QLineEdit>("编辑框3")->setText(QStringLiteral("  "));
    Press("按钮2");
    EXPECT_EQ(LastPrompt(), QStringLiteral("错误：密码不能留空！"));
    Find<QLineEdit>("编辑框3")->setText(QStringLiteral("wrong-pass"));
    Press("按钮2");
    EXPECT_EQ(LastPrompt(), QStringLiteral("失败：账号或密码错误"));
}

}  // namespace
}  // namespace kelvari::desktop
