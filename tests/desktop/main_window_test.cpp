#include "desktop/app/main_window.h"

#include <QBuffer>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QSystemTrayIcon>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>

#include "desktop/app/qt_support.h"
#include "desktop_testing.h"

namespace kelvari::desktop {
namespace {

using testing::Control;

class MainWindowTest : public ::testing::Test {
protected:
    std::unique_ptr<MainWindow> NewWindow(std::vector<std::string> arguments = {}) {
        MainWindowOptions options;
        options.releaseNotesDelayMs = 100;
        options.arguments = std::move(arguments);
        return std::make_unique<MainWindow>(g.globals, prompts, options);
    }

    testing::Globals g;
    testing::ScriptedPrompts prompts;
};

TEST_F(MainWindowTest, AccountBarNamesTierUserAndBalance) {
    struct Case {
        int tier;
        double balance;
        const char* text;
    };
    const Case cases[] = {
        {1, 0, "您好，尊敬的zhang01，当前余额：0.00 元"},
        {2, 1234.5, "您好，尊敬的『VIP』zhang01，当前余额：1,234.50 元"},
        {3, 1234.5, "您好，尊敬的『SVIP』zhang01，当前余额：1,234.50 元"},
        {0, 1000000, "您好，尊敬的zhang01，当前余额：1,000,000.00 元"},
    };
    auto window = NewWindow();
    for (const Case& c : cases) {
        g->api.SetAccount({.userName = "zhang01", .balance = c.balance, .priceTier = c.tier});
        window->RefreshAccountBar();
        EXPECT_EQ(Control<QLabel>(window.get(), "账户提示")->text().toStdString(), c.text);
    }
    // A user name is shown as it is, placeholders and all.
    EXPECT_EQ(AccountBarText({.userName = "%1%2", .balance = 1, .priceTier = 2}),
              QStringLiteral("您好，尊敬的『VIP』%1%2，当前余额：1.00 元"));
}

TEST_F(MainWindowTest, TitleIconTrayAndMenu) {
    auto plain = NewWindow();
    EXPECT_EQ(plain->windowTitle(), QStringLiteral("KelvariV1.3.0"));
    EXPECT_FALSE(plain->windowIcon().isNull());  // the default icon

    QImage red(16, 16, QImage::Format_ARGB32);
    red.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    red.save(&buffer, "PNG");
    g->agent.Set({.name = "星辰", .icon = png.toStdString()});
    auto branded = NewWindow();
    EXPECT_EQ(branded->windowTitle(), QStringLiteral("星辰KelvariV1.3.0"));
    QImage shown = branded->windowIcon().pixmap(16, 16).toImage();
    EXPECT_EQ(QColor(shown.pixel(8, 8)), QColor(Qt::red));
    ASSERT_TRUE(branded->TrayIcon());
    EXPECT_EQ(branded->TrayIcon()->toolTip(), branded->windowTitle());
    EXPECT_EQ(branded->TrayIcon()->contextMenu(), branded->MainMenu());

    QStringList items;
    for (QAction* a : branded->MainMenu()->actions())
        items << (a->isSeparator() ? QStringLiteral("-") : a->text());
    EXPECT_EQ(items, QStringList({"切换账号(&T)", "修改密码(&C)", "-", "关于我们(&A)",
                                  "账户充值(&U)", "退出(&X)"}));
    QSignalSpy exit(branded.get(), &MainWindow::endProgramRequested);
    QSignalSpy switching(branded.get(), &MainWindow::switchAccountRequested);
    branded->MainMenu()->actions().last()->trigger();
    branded->MainMenu()->actions().first()->trigger();
    EXPECT_EQ(exit.count(), 1);
    EXPECT_EQ(switching.count(), 1);
}

TEST_F(MainWindowTest, LayoutFollowsTheWindowSize) {
    auto window = NewWindow();
    // The order tab's controls, as the batch-order code creates them.
    QWidget* panel = Control(window.get(), "图片框1");
    auto named = [](QWidget* w, const char* name, QRect geometry) {
        w->setObjectName(QString::fromUtf8(name));
        w->setGeometry(geometry);
        return w;
    };
    named(new QComboBox(panel), "组合框1", {10, 10, 300, 24});
    named(new QComboBox(panel), "组合框2", {10, 40, 300, 24});
    named(new QLineEdit(panel), "编辑框3", {10, 70, 200, 24});
    named(new QPushButton(panel), "按钮1", {220, 70, 80, 24});
    named(new QLineEdit(panel), "编辑框1", {10, 100, 100, 24});
    named(new QLineEdit(panel), "编辑框2", {120, 100, 100, 24});
    auto* dateLabel = new QLabel(QStringLiteral("下单时间："), panel);
    dateLabel->setGeometry(400, 10, 60, 24);
    named(new QLineEdit(panel), "日期框1", {470, 10, 150, 24});
    auto* dash = new QLabel(QStringLiteral("-"), panel);
    dash->setGeometry(630, 10, 8, 24);
    named(new QLineEdit(panel), "日期框2", {640, 10, 150, 24});
    auto* statusLabel = new QLabel(QStringLiteral("订单状态："), panel);
    statusLabel->setGeometry(400, 40, 60, 24);
    named(new QComboBox(panel), "组合框3", {470, 40, 100, 24});
    named(new QPushButton(panel), "按钮2", {600, 40, 80, 24});
    QWidget* orderPage = panel->parentWidget();
    named(new QFrame(orderPage), "外形框2", {0, 0, 200, 30});
    named(new QWidget(orderPage), "超级列表框1", {0, 160, 100, 100});

    auto* tabs = Control<QTabWidget>(window.get(), "高级选择夹1");
    ASSERT_TRUE(testing::ShowActive(window.get()));
    window->resize(1000, 700);
    ASSERT_TRUE(testing::WaitFor([&] { return tabs->width() == 986; }));
    EXPECT_EQ(tabs->size(), QSize(986, 644));
    const int inner = 984;
    // Heights are measured from the bottom of the page area, below the tab headers.
    const int th = 644 - tabs->tabBar()->sizeHint().height();
    EXPECT_EQ(panel->width(), inner);
    EXPECT_EQ(Control(window.get(), "图片框2")->width(), inner);
    EXPECT_EQ(Control(window.get(), "组合框1")->width(), 417);  // 984 × 0.424, truncated
    EXPECT_EQ(Control(window.get(), "组合框2")->width(), 417);
    EXPECT_EQ(Control(window.get(), "编辑框3")->width(), 417 - 16 - 80);
    EXPECT_EQ(Control(window.get(), "按钮1")->x(), 10 + 321 + 16);
    EXPECT_EQ(Control(window.get(), "编辑框1")->width(), 160);  // 321 / 2
    EXPECT_EQ(Control(window.get(), "编辑框2")->x(), 10 + 160 + 10);
    EXPECT_EQ(Control(window.get(), "外形框2")->geometry(),
              QRect(inner - 200 - 24, th - 30 - 16, 200, 30));
    EXPECT_EQ(Control(window.get(), "超级列表框1")->size(), QSize(inner, th - 46 - 32 - 150 - 0));
    const int queryLeft = 10 + 417 + 24;
    EXPECT_EQ(dateLabel->x(), queryLeft);
    EXPECT_EQ(statusLabel->x(), queryLeft);
    EXPECT_EQ(Control(window.get(), "日期框1")->x(), queryLeft + 60 + 1);
    EXPECT_EQ(dash->x(), queryLeft + 61 + 150 + 4);
    EXPECT_EQ(Control(window.get(), "日期框2")->x(), dash->x() + 8 + 4);
    EXPECT_EQ(Control(window.get(), "按钮2")->x(), queryLeft + 61 + 100 + 16);
    QWidget* sideBar = Control(window.get(), "外形框3");
    QWidget* pages = Control(window.get(), "高级选择夹2");
    EXPECT_EQ(pages->width(), inner - sideBar->width());
    EXPECT_EQ(pages->height(), th - sideBar->y());
    EXPECT_EQ(sideBar->height(), th - sideBar->y());
    QWidget* loading = Control(window.get(), "Loading");
    EXPECT_EQ(loading->x(), sideBar->width() + (pages->width() - loading->width()) / 2);
    QWidget* status = Control(window.get(), "连接提示_标签");
    EXPECT_EQ(status->y(), th - status->height() - 16);
    // Everything placed from the bottom stays inside the page.
    EXPECT_LE(status->geometry().bottom(), status->parentWidget()->height());

    // A second size moves everything again.
    window->resize(1200, 800);
    ASSERT_TRUE(testing::WaitFor([&] { return tabs->width() == 1186; }));
    EXPECT_EQ(tabs->size(), QSize(1186, 744));
    EXPECT_EQ(Control(window.get(), "组合框1")->width(), static_cast<int>(1184 * 0.424));
}

TEST_F(MainWindowTest, CloseQuestionEndsOrHidesToTheTray) {
    auto window = NewWindow();
    ASSERT_TRUE(testing::ShowActive(window.get()));
    QSignalSpy ended(window.get(), &MainWindow::endProgramRequested);

    prompts.answers = {false};
    window->close();
    ASSERT_EQ(prompts.shown.size(), 1u);
    EXPECT_EQ(prompts.shown[0].title, QStringLiteral("提示："));
    EXPECT_EQ(prompts.shown[0].text, QStringLiteral("退出软件请选：是，托盘最小化请选：否"));
    EXPECT_TRUE(prompts.shown[0].question);
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(ended.count(), 0);

    window->resize(900, 600);
    window->RestoreFromTray();  // a click on the tray icon
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->size(), QSize(900, 600));

    prompts.answers = {true};
    window->close();
    EXPECT_EQ(ended.count(), 1);
}

TEST_F(MainWindowTest, SideButtonsSwitchThePages) {
    auto window = NewWindow();
    auto* tabs = Control<QTabWidget>(window.get(), "高级选择夹1");
    auto* pages = Control<QStackedWidget>(window.get(), "高级选择夹2");
    auto* title = Control<QLabel>(window.get(), "透明标签9");
    auto* subtitle = Control<QLabel>(window.get(), "透明标签10");
    QToolButton* buttons[3] = {Control<QToolButton>(window.get(), "图形按钮1"),
                               Control<QToolButton>(window.get(), "图形按钮2"),
                               Control<QToolButton>(window.get(), "图形按钮3")};
    QSignalSpy plugins(window.get(), &MainWindow::pluginPageShown);
    tabs->setCurrentIndex(1);
    ASSERT_TRUE(testing::ShowActive(window.get()));

    buttons[1]->click();
    EXPECT_EQ(pages->currentIndex(), 1);
    EXPECT_EQ(title->text(), QStringLiteral("消费明细"));
    EXPECT_EQ(subtitle->text(), QStringLiteral("明明白白清清楚楚每一笔消费"));
    EXPECT_TRUE(buttons[0]->isEnabled() && buttons[2]->isEnabled());
    EXPECT_FALSE(buttons[1]->isEnabled());
    EXPECT_EQ(plugins.count(), 0);

    buttons[2]->click();
    EXPECT_EQ(pages->currentIndex(), 2);
    EXPECT_EQ(title->text(), QStringLiteral("插件管理"));
    EXPECT_EQ(subtitle->text(), QStringLiteral("插件可以帮您自动提取平台中待发货的订单"));
    EXPECT_EQ(plugins.count(), 1);

    buttons[0]->click();
    EXPECT_EQ(title->text(), QStringLiteral("地址管理"));
    EXPECT_EQ(subtitle->text(), QStringLiteral("添加常用的发货信息让下单更便捷"));
    EXPECT_FALSE(buttons[0]->isEnabled());
    for (QToolButton* b : buttons)
        EXPECT_FALSE(b->accessibleName().isEmpty());
}

TEST_F(MainWindowTest, FirstActivationStartsHeartbeatNoticesAndReleaseNotes) {
    g->notices.Append({"维护通知", "<b>今晚</b>"});
    auto window = NewWindow({"", "-n"});
    QSignalSpy notice(window.get(), &MainWindow::nextNoticeDue);
    QSignalSpy notes(window.get(), &MainWindow::releaseNotesDue);
    EXPECT_FALSE(window->HeartbeatTimer()->isActive());
    ASSERT_TRUE(testing::ShowActive(window.get()));
    EXPECT_TRUE(window->HeartbeatTimer()->isActive());
    EXPECT_EQ(window->HeartbeatTimer()->interval(), 60 * 1000);
    ASSERT_TRUE(testing::WaitFor([&] { return notice.count() == 1; }));
    EXPECT_FALSE(window->NoticeTimer()->isActive());  // idle until the notice window sets it
    EXPECT_EQ(notes.count(), 0);
    ASSERT_TRUE(testing::WaitFor([&] { return notes.count() == 1; }));

    // Without waiting notices and without -N neither timer runs.
    g->notices.Clear();
    auto plain = NewWindow({"/tmp/old-file"});
    QSignalSpy plainNotes(plain.get(), &MainWindow::releaseNotesDue);
    ASSERT_TRUE(testing::ShowActive(plain.get()));
    EXPECT_FALSE(plain->NoticeTimer()->isActive());
    QTest::qWait(200);
    EXPECT_EQ(plainNotes.count(), 0);

    // Destruction takes the tray icon away and empties the pending notices.
    g->notices.Append({"a", "b"});
    window.reset();
    EXPECT_TRUE(g->notices.Empty());
}

}  // namespace
}  // namespace kelvari::desktop
