/*
 * Builds the main window from the fixture's services, with a short release-notes delay, chosen
 * start arguments and a tray check the test can switch, then checks what it shows and how it
 * reacts. The checks cover the account bar text, the title, icon, tray and menu, the layout of the
 * order and settings tabs at two window sizes, accessible names, the order tab's two guards,
 * closing to the tray or the task bar, the settings side buttons and what the first activation
 * starts. Controls are looked up by object name through Control. The layout checks map each
 * control into page coordinates and first let posted layout requests run, so sizes are read after
 * the layouts have acted.
 */
#include "desktop/shell/main_window.h"

#include <QAbstractSpinBox>
#include <QBuffer>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QElapsedTimer>
#include <QFrame>
#include <QLabel>
#include <QLayoutItem>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QSystemTrayIcon>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <QToolButton>

#include "desktop/app/qt_support.h"
#include "desktop/parcel/order_tab.h"
#include "desktop_testing.h"

namespace kelvari::desktop {
namespace {

using testing::Control;

class MainWindowTest : public ::testing::Test {
protected:
    std::unique_ptr<MainWindow> NewWindow(std::vector<std::string> arguments = {}) {
        MainWindowOptions options;
        // A 100 ms delay keeps the tests short; the activation test checks that at least this long
        // passes before the notes are due.
        options.releaseNotesDelayMs = 100;
        options.arguments = std::move(arguments);
        // The lambda reads trayAvailable each time it is called, so a test can change it after the
        // window exists and the window sees the change at its next close.
        options.trayAvailable = [this] { return trayAvailable; };
        return std::make_unique<MainWindow>(g.services, options);
    }

    bool trayAvailable = true;

    testing::Globals g;
    testing::ScriptedPrompts& prompts = g.prompts;
};

TEST_F(MainWindowTest, AccountBarNamesTierUserAndBalance) {
    struct Case {
        int tier;
        double balance;
        const char* text;
    };
    // Tier 2 adds 『VIP』, tier 3 『SVIP』, tiers 0 and 1 nothing; the balance gets two decimals and
    // thousands separators, e.g. 1234.5 is shown as 1,234.50 and 1000000 as 1,000,000.00.
    const Case cases[] = {
        {1, 0, "您好，尊敬的zhang01，当前余额：0.00 元"},
        {2, 1234.5, "您好，尊敬的『VIP』zhang01，当前余额：1,234.50 元"},
        {3, 1234.5, "您好，尊敬的『SVIP』zhang01，当前余额：1,234.50 元"},
        {0, 1000000, "您好，尊敬的zhang01，当前余额：1,000,000.00 元"},
    };
    auto window = NewWindow();
    for (const Case& c : cases) {
        g->api.SetAccount({.userName = "zhang01", .balance = c.balance, .priceTier = c.tier});
        // The bar is refreshed by hand after each SetAccount, so the label follows the new account
        // before it is read.
        window->RefreshAccountBar();
        EXPECT_EQ(Control<QLabel>(window.get(), "账户提示")->text().toStdString(), c.text);
    }
    // A user name is shown as it is, placeholders and all.
    EXPECT_EQ(AccountBarText({.userName = "%1%2", .balance = 1, .priceTier = 2}),
              QStringLiteral("您好，尊敬的『VIP』%1%2，当前余额：1.00 元"));
}

TEST_F(MainWindowTest, TitleIconTrayAndMenu) {
    auto plain = NewWindow();
    // Without an agent name the title is the product name with its version.
    EXPECT_EQ(plain->windowTitle(), QStringLiteral("KelvariV1.3.0"));
    EXPECT_FALSE(plain->windowIcon().isNull());  // the default icon

    QImage red(16, 16, QImage::Format_ARGB32);
    red.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    red.save(&buffer, "PNG");
    // The agent's icon is handed over as PNG bytes; the window icon drawn at 16 by 16 must show
    // that red at its centre pixel (8, 8).
    g->agent.Set({.name = "星辰", .icon = png.toStdString()});
    auto branded = NewWindow();
    EXPECT_EQ(branded->windowTitle(), QStringLiteral("星辰KelvariV1.3.0"));
    QImage shown = branded->windowIcon().pixmap(16, 16).toImage();
    EXPECT_EQ(QColor(shown.pixel(8, 8)), QColor(Qt::red));
    ASSERT_TRUE(branded->TrayIcon());
    EXPECT_EQ(branded->TrayIcon()->toolTip(), branded->windowTitle());
    // The tray's context menu is the main menu itself, so the checks below on MainMenu cover the
    // tray as well.
    EXPECT_EQ(branded->TrayIcon()->contextMenu(), branded->MainMenu());

    QStringList items;
    for (QAction* a : branded->MainMenu()->actions())
        items << (a->isSeparator() ? QStringLiteral("-") : a->text());
    EXPECT_EQ(items, QStringList({"切换账号(&T)", "修改密码(&C)", "-", "关于我们(&A)",
                                  "账户充值(&U)", "退出(&X)"}));
    QSignalSpy exit(branded.get(), &MainWindow::endProgramRequested);
    QSignalSpy switching(branded.get(), &MainWindow::switchAccountRequested);
    // The last action is the exit entry and the first the account switch; each emits its own
    // signal exactly once.
    branded->MainMenu()->actions().last()->trigger();
    branded->MainMenu()->actions().first()->trigger();
    EXPECT_EQ(exit.count(), 1);
    EXPECT_EQ(switching.count(), 1);
}

// The controls a person reads or uses on a page: what is shown and is no mere container.
std::vector<QWidget*> VisibleControls(QWidget* page) {
    std::vector<QWidget*> controls;
    for (QWidget* w : page->findChildren<QWidget*>()) {
        // Visibility is judged relative to the page, so a page that is not the current tab can
        // still be checked; separate windows such as popups are skipped.
        if (!w->isVisibleTo(page) || w->isWindow())
            continue;
        const bool control =
            qobject_cast<QAbstractButton*>(w) || qobject_cast<QLineEdit*>(w) ||
            qobject_cast<QComboBox*>(w) || qobject_cast<QPlainTextEdit*>(w) ||
            qobject_cast<QAbstractSpinBox*>(w) || qobject_cast<QAbstractItemView*>(w) ||
            (qobject_cast<QLabel*>(w) && !qobject_cast<QLabel*>(w)->text().isEmpty());
        // Parts of composite controls (a spin box's edit, a view's scroll bars) go with them.
        QWidget* p = w->parentWidget();
        bool inner = false;
        // Walks up to the page, and any composite ancestor marks the widget as its part; otherwise
        // a spin box's inner edit would be counted as well and would overlap the spin box it lies
        // in.
        for (; p && p != page; p = p->parentWidget())
            inner = inner || qobject_cast<QAbstractSpinBox*>(p) || qobject_cast<QComboBox*>(p) ||
                    qobject_cast<QAbstractItemView*>(p);
        if (control && !inner)
            controls.push_back(w);
    }
    return controls;
}

// Object name plus any label or button text, for failure messages; the class name is used when all
// of these are empty.
QString Describe(QWidget* w) {
    QString text = w->objectName();
    if (auto* l = qobject_cast<QLabel*>(w))
        text += QLatin1Char(' ') + l->text();
    if (auto* b = qobject_cast<QAbstractButton*>(w))
        text += QLatin1Char(' ') + b->text();
    return text.isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : text;
}

// Nothing clipped: every control lies inside every widget around it up to the page, and has at
// least the room it needs for its text. Nothing overlapping: no two controls share a pixel.
void ExpectNothingClippedOrOverlapping(QWidget* page) {
    const std::vector<QWidget*> controls = VisibleControls(page);
    // More than three controls are required, so a page on which nothing was found cannot pass with
    // no checks.
    ASSERT_GT(controls.size(), 3u);
    std::vector<QRect> rects;
    for (QWidget* w : controls) {
        const QRect r(w->mapTo(page, QPoint(0, 0)), w->size());
        rects.push_back(r);
        // Every ancestor up to and including the page must contain the control; the break at the
        // page stops before the page's own parents.
        for (QWidget* p = w->parentWidget(); p; p = p->parentWidget()) {
            const QRect inside(p->mapTo(page, QPoint(0, 0)), p->size());
            EXPECT_TRUE(inside.contains(r))
                << Describe(w).toStdString() << " sticks out of " << Describe(p).toStdString();
            if (p == page)
                break;
        }
        // A caption must show whole; other controls get at least what the layouts promise
        // them (a box scrolls its text, a list its rows).
        QSize need = QWidgetItem(w).minimumSize();
        // A button needs its caption's advance plus 8 pixels of width and no particular height,
        // e.g. a caption 40 pixels wide needs 48.
        if (auto* b = qobject_cast<QAbstractButton*>(w))
            need = QSize(b->fontMetrics().horizontalAdvance(b->text()) + 8, 0);
        else if (auto* l = qobject_cast<QLabel*>(w))
            need = l->minimumSizeHint();
        EXPECT_GE(w->width(), need.width()) << Describe(w).toStdString();
        EXPECT_GE(w->height(), need.height()) << Describe(w).toStdString();
    }
    // Each pair is compared once; QRect::intersects is false for rectangles that only meet at an
    // edge, so controls placed side by side pass.
    for (std::size_t i = 0; i < rects.size(); ++i)
        for (std::size_t j = i + 1; j < rects.size(); ++j)
            EXPECT_FALSE(rects[i].intersects(rects[j]))
                << Describe(controls[i]).toStdString() << " overlaps "
                << Describe(controls[j]).toStdString();
}

// Lets the layouts act on what was just changed: their requests are posted events, handled
// however long the machine takes.
void Settle() {
    // Three rounds let a layout that reacts to one request post another for its parent; each round
    // sends the pending LayoutRequest events and then handles whatever else is queued.
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCoreApplication::processEvents();
    }
}

// QRect right() and bottom() are the last pixels inside, which is why the gap checks below
// subtract 1.
QRect In(QWidget* w, QWidget* page) {
    return QRect(w->mapTo(page, QPoint(0, 0)), w->size());
}

TEST_F(MainWindowTest, WhatAPersonSeesAtSmallAndLargeSizes) {
    auto window = NewWindow();
    auto* tabs = Control<QTabWidget>(window.get(), "高级选择夹1");
    ASSERT_TRUE(testing::ShowActive(window.get()));
    // The resize is awaited because the window system may apply it only later.
    for (const QSize size : {QSize(1000, 640), QSize(1920, 1080)}) {
        SCOPED_TRACE(size.width());
        window->resize(size);
        ASSERT_TRUE(testing::WaitFor([&] { return window->size() == size; }));

        // The batch order tab.
        tabs->setCurrentIndex(0);
        QWidget* orders = Control(window.get(), "批量下单页");
        Settle();
        ExpectNothingClippedOrOverlapping(orders);
        QWidget* panel = Control(window.get(), "图片框1");
        const QRect company = In(Control(window.get(), "组合框1"), orders);
        const QRect sender = In(Control(window.get(), "组合框2"), orders);
        const QRect receivers = In(Control(window.get(), "编辑框3"), orders);
        const QRect submit = In(Control(window.get(), "按钮1"), orders);
        const QRect goods = In(Control(window.get(), "编辑框1"), orders);
        const QRect weight = In(Control(window.get(), "编辑框2"), orders);
        EXPECT_EQ(panel->width(), orders->width());
        // The company list takes about 42.4% of the tab's width, within 3 pixels, e.g. about 424
        // pixels of a 1000-pixel-wide tab.
        EXPECT_NEAR(company.width(), orders->width() * 0.424, 3);
        EXPECT_EQ(sender.width(), company.width());
        // The receiver box and the order button beside it share the lists' width.
        EXPECT_EQ(receivers.left(), company.left());
        EXPECT_NEAR(submit.right(), company.right(), 3);
        // The gap between the receiver box and the order button is 16 pixels, give or take 3: left
        // of one, minus right of the other, minus 1.
        EXPECT_NEAR(submit.left() - receivers.right() - 1, 16, 3);
        // The goods box is about half as wide as the receiver box, with the weight box 10 pixels
        // to its right.
        EXPECT_NEAR(goods.width(), (receivers.width()) / 2, 3);
        EXPECT_NEAR(weight.left() - goods.right() - 1, 10, 3);
        // 刷新 beside the lists; the query fields start right of it.
        const QRect refresh = In(Control(window.get(), "刷新列表"), orders);
        EXPECT_NEAR(refresh.left() - company.right() - 1, 8, 3);
        // The 90-pixel tolerance leaves room for the width of the label in front of the date box.
        EXPECT_NEAR(In(Control(window.get(), "日期框1"), orders).left(), refresh.right() + 24,
                    90);  // after their label
        EXPECT_GT(In(Control(window.get(), "外形框1"), orders).left(), company.right() + 20);
        // The table spans the tab below the form; the paging frame sits at the bottom right.
        const QRect table = In(Control(window.get(), "超级列表框1"), orders);
        const QRect paging = In(Control(window.get(), "外形框2"), orders);
        EXPECT_EQ(table.width(), orders->width());
        EXPECT_GT(table.top(), In(panel, orders).bottom());
        // The paging frame sits 24 pixels from the right edge, 16 from the bottom and 16 below the
        // table, each within 3 pixels.
        EXPECT_NEAR(orders->width() - paging.right() - 1, 24, 3);
        EXPECT_NEAR(orders->height() - paging.bottom() - 1, 16, 3);
        EXPECT_NEAR(paging.top() - table.bottom() - 1, 16, 3);
        // At either window size the table keeps more than a third of the window's height.
        EXPECT_GT(table.height(), size.height() / 3);

        // The settings tab: side bar, pages beside it, the lists as wide as the pages.
        tabs->setCurrentIndex(1);
        QWidget* settings = Control(window.get(), "系统配置页");
        QWidget* pages = Control(window.get(), "高级选择夹2");
        QWidget* sideBar = Control(window.get(), "外形框3");
        // The pages start exactly where the side bar ends and reach the last row of the settings
        // tab.
        EXPECT_EQ(In(pages, settings).left(), sideBar->width());
        EXPECT_EQ(pages->width(), settings->width() - sideBar->width());
        EXPECT_EQ(In(pages, settings).bottom(), settings->height() - 1);
        // Both settings pages are shown in turn and each is checked for clipping and overlap.
        for (int page = 0; page < 2; ++page) {
            window->ShowSettingsPage(page);
            Settle();
            ExpectNothingClippedOrOverlapping(settings);
        }
        window->ShowSettingsPage(0);
        Settle();
        const QRect addresses = In(Control(window.get(), "超级列表框2"), pages);
        EXPECT_EQ(addresses.width(), pages->width());
        EXPECT_EQ(addresses.bottom(), pages->height() - 1);
        window->ShowSettingsPage(1);
        Settle();
        const QRect records = In(Control(window.get(), "超级列表框3"), pages);
        const QRect recordPaging = In(Control(window.get(), "外形框4"), pages);
        EXPECT_EQ(records.width(), pages->width());
        EXPECT_NEAR(pages->width() - recordPaging.right() - 1, 24, 3);
        EXPECT_NEAR(pages->height() - recordPaging.bottom() - 1, 16, 3);
        EXPECT_NEAR(recordPaging.top() - records.bottom() - 1, 16, 3);
        QWidget* loading = Control(window.get(), "Loading");
        // The loading indicator is centred over the pages within 2 pixels, measured in
        // settings-tab coordinates.
        EXPECT_NEAR(In(loading, settings).center().x(), In(pages, settings).center().x(), 2);
    }
}

TEST_F(MainWindowTest, EveryControlIsNamedAsAPersonReadsIt) {
    auto window = NewWindow();
    ASSERT_TRUE(testing::ShowActive(window.get()));
    for (const char* pageName : {"批量下单页", "地址管理页", "消费明细页"}) {
        QWidget* page = Control(window.get(), pageName);
        for (QWidget* w : page->findChildren<QWidget*>()) {
            const bool usable = qobject_cast<QAbstractButton*>(w) || qobject_cast<QLineEdit*>(w) ||
                                qobject_cast<QComboBox*>(w) || qobject_cast<QPlainTextEdit*>(w) ||
                                qobject_cast<QDateTimeEdit*>(w) || qobject_cast<QTableView*>(w);
            // The inner parts of combo boxes, date boxes and lists belong to them.
            bool inner = false;
            for (QWidget* p = w->parentWidget(); p && p != page; p = p->parentWidget())
                inner = inner || qobject_cast<QComboBox*>(p) ||
                        qobject_cast<QAbstractSpinBox*>(p) || qobject_cast<QAbstractItemView*>(p);
            if (!usable || inner)
                continue;
            // Every usable control on these pages needs an accessible name and an object name; the
            // message names the control that lacks one.
            EXPECT_FALSE(w->accessibleName().isEmpty()) << Describe(w).toStdString();
            EXPECT_FALSE(w->objectName().isEmpty()) << Describe(w).toStdString();
        }
        // A label names its field exactly.
        for (QLabel* label : page->findChildren<QLabel*>())
            if (label->buddy()) {
                EXPECT_EQ(label->buddy()->accessibleName(), label->text());
            }
    }
    EXPECT_EQ(Control(window.get(), "组合框1")->accessibleName(), QStringLiteral("快递公司："));
    EXPECT_EQ(Control(window.get(), "编辑框3")->accessibleName(), QStringLiteral("收货信息："));
    EXPECT_EQ(
        Control<QPlainTextEdit>(window.get(), "编辑框3")->placeholderText(),
        QStringLiteral("例: 张三,18888888888,广东省 深圳市 福田区 联合广场B座,000000（一行一个）"));
    EXPECT_EQ(Control<QLineEdit>(window.get(), "编辑框2")->accessibleName(),
              QStringLiteral("物品重量(KG)"));
    EXPECT_EQ(Control<QDateTimeEdit>(window.get(), "日期框1")->displayFormat(),
              QStringLiteral("yyyy.MM.dd HH:mm:ss"));
}

TEST_F(MainWindowTest, TheOrderTabsGuardsEachDisableTheOthersButtons) {
    auto window = NewWindow();
    OrderTab* tab = window->Orders();
    auto button = [&](const char* name) { return Control<QPushButton>(window.get(), name); };
    // While the order guard runs, 按钮1 becomes its stop button and stays enabled, the other six
    // buttons are disabled, and the history guard stays idle.
    ASSERT_TRUE(tab->OrderGuard().Begin("停止", true, false));
    EXPECT_EQ(button("按钮1")->text(), QStringLiteral("停止"));
    EXPECT_TRUE(button("按钮1")->isEnabled());
    for (const char* other : {"按钮2", "按钮3", "按钮4", "按钮5", "按钮6", "按钮7"})
        EXPECT_FALSE(button(other)->isEnabled()) << other;
    EXPECT_FALSE(tab->HistoryGuard().IsRunning());
    tab->OrderGuard().End(false);
    EXPECT_EQ(button("按钮1")->text(), QStringLiteral("下单"));

    // The history guard takes 按钮2 as its stop button and also turns off the table's updates, which
    // End(true) turns back on.
    ASSERT_TRUE(tab->HistoryGuard().Begin("停止", true, true));
    EXPECT_EQ(button("按钮2")->text(), QStringLiteral("停止"));
    for (const char* other : {"按钮1", "按钮3", "按钮4", "按钮5", "按钮6", "按钮7"})
        EXPECT_FALSE(button(other)->isEnabled()) << other;
    EXPECT_FALSE(tab->View()->updatesEnabled());
    tab->HistoryGuard().End(true);
    for (const char* name : {"按钮1", "按钮2", "按钮3", "按钮4", "按钮5", "按钮6", "按钮7"})
        EXPECT_TRUE(button(name)->isEnabled()) << name;
    EXPECT_EQ(button("按钮2")->text(), QStringLiteral("查询"));
    EXPECT_TRUE(tab->View()->updatesEnabled());

    // The table shows the tab's order table with its ten columns.
    EXPECT_EQ(tab->View()->model()->columnCount(), 10);
    tab->Table().AppendRow({"1", "", "发货", "收货"});
    // The row is awaited because the model may show it only later.
    ASSERT_TRUE(testing::WaitFor([&] { return tab->View()->model()->rowCount() == 1; }));
}

TEST_F(MainWindowTest, CloseQuestionEndsOrHidesToTheTray) {
    auto window = NewWindow();
    ASSERT_TRUE(testing::ShowActive(window.get()));
    QSignalSpy ended(window.get(), &MainWindow::endProgramRequested);

    // answers queues the reply the scripted question gives: false means keep the program and hide
    // the window to the tray.
    prompts.answers = {false};
    window->close();
    ASSERT_EQ(prompts.shown.size(), 1u);
    EXPECT_EQ(prompts.shown[0].title, QStringLiteral("提示："));
    EXPECT_EQ(prompts.shown[0].text, QStringLiteral("退出软件请选：是，托盘最小化请选：否"));
    EXPECT_TRUE(prompts.shown[0].question);
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(ended.count(), 0);

    window->resize(1100, 700);
    window->RestoreFromTray();  // a click on the tray icon
    EXPECT_TRUE(window->isVisible());
    // The size set while the window was hidden is kept when it is restored.
    EXPECT_EQ(window->size(), QSize(1100, 700));

    prompts.answers = {true};
    window->close();
    EXPECT_EQ(ended.count(), 1);
}

TEST_F(MainWindowTest, WithoutATrayClosingMinimisesToTheTaskBarOrEnds) {
    trayAvailable = false;
    auto window = NewWindow();
    ASSERT_TRUE(testing::ShowActive(window.get()));
    // With no tray the icon stays hidden, and the question offers the task bar instead.
    EXPECT_FALSE(window->TrayIcon()->isVisible());
    QSignalSpy ended(window.get(), &MainWindow::endProgramRequested);

    prompts.answers = {false};
    window->close();
    ASSERT_EQ(prompts.shown.size(), 1u);
    EXPECT_EQ(prompts.shown[0].text, QStringLiteral("退出软件请选：是，最小化到任务栏请选：否"));
    EXPECT_FALSE(prompts.shown[0].text.contains(QStringLiteral("托盘")));
    // Still a window on the task bar, never an invisible program.
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(window->isMinimized());
    EXPECT_EQ(ended.count(), 0);

    window->RestoreFromTray();  // from the task bar
    EXPECT_FALSE(window->isMinimized());
    prompts.answers = {true};
    window->close();
    EXPECT_EQ(ended.count(), 1);

    // A tray that appears later is used at the next close.
    trayAvailable = true;
    prompts.answers = {false};
    window->close();
    EXPECT_EQ(prompts.shown.back().text, QStringLiteral("退出软件请选：是，托盘最小化请选：否"));
    EXPECT_FALSE(window->isVisible());
}

// The side buttons behave as one group: a click shows that button's page, sets the title and
// subtitle and disables the clicked button while enabling the others; the third button emits
// pluginPageShown, the second does not.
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
    // The window gets an empty first argument and "-n"; with a notice waiting, the first
    // activation starts the one-minute heartbeat, emits nextNoticeDue, and later releaseNotesDue.
    auto window = NewWindow({"", "-n"});
    QSignalSpy notice(window.get(), &MainWindow::nextNoticeDue);
    QSignalSpy notes(window.get(), &MainWindow::releaseNotesDue);
    EXPECT_FALSE(window->HeartbeatTimer()->isActive());
    QElapsedTimer sinceShown;
    sinceShown.start();
    ASSERT_TRUE(testing::ShowActive(window.get()));
    EXPECT_TRUE(window->HeartbeatTimer()->isActive());
    EXPECT_EQ(window->HeartbeatTimer()->interval(), 60 * 1000);
    ASSERT_TRUE(testing::WaitFor([&] { return notice.count() == 1; }));
    EXPECT_FALSE(window->NoticeTimer()->isActive());  // idle until the notice window sets it
    // The release notes follow the first activation after their delay, not at once.
    ASSERT_TRUE(testing::WaitFor([&] { return notes.count() == 1; }));
    // At least the 100 ms delay set in NewWindow has passed before the notes are due.
    EXPECT_GE(sinceShown.elapsed(), 100);

    // Without waiting notices and without -N neither timer runs.
    g->notices.Clear();
    // A single path argument without "-n"; 200 ms is twice the notes delay, long enough for a due
    // signal to have come.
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
