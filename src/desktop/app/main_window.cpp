/*
 * Builds and lays out the main window: a menu, an account line, two tabs (the order page, and a
 * settings page with three side buttons beside a stacked page control), a tray icon and two
 * timers. LayOut looks most page controls up by object name and sizes them from the window size
 * whenever the window is resized or comes back from minimised, then emits laidOut. The first
 * activation starts the heartbeat and the notice timer. Each heartbeat answer sets the next
 * period, stops the timer or asks to switch account. Closing asks whether to end the program or
 * hide it to the tray.
 */
#include "desktop/app/main_window.h"

#include <QCloseEvent>
#include <QFrame>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QStackedWidget>
#include <QSystemTrayIcon>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QWindowStateChangeEvent>
#include <algorithm>
#include <climits>

#include "core/startup/startup.h"
#include "core/text/number_format.h"
#include "desktop/app/prompts.h"
#include "desktop/app/qt_support.h"
#include "desktop/ui/pictures.h"
#include "desktop/ui/skin.h"

namespace kelvari::desktop {
namespace {

struct SettingsPage {
    const char* button;
    const char* caption;
    const char* title;
    const char* subtitle;
};

// Indexed by settings page: the side button, page and banner texts for page i all come from entry
// i, and ShowSettingsPage accepts only 0 to 2.
const SettingsPage kSettingsPages[3] = {
    {"图形按钮1", "地址管理", "地址管理", "添加常用的发货信息让下单更便捷"},
    {"图形按钮2", "消费明细", "消费明细", "明明白白清清楚楚每一笔消费"},
    {"图形按钮3", "插件管理", "插件管理", "插件可以帮您自动提取平台中待发货的订单"},
};

// Index of the settings tab in tabs_; it matches the order in which BuildControls adds the tabs.
constexpr int kSettingsTab = 1;

// The right edge as the layout counts it: the first pixel after the control.
int RightOf(const QWidget* w) {
    // For example, x 7 and width 100 give 107.
    return w->x() + w->width();
}

// These helpers do nothing for a null widget, because LayOut passes them the result of Named,
// which is null for a control that has not been added. A negative size is clamped to 0.
void SetWidth(QWidget* w, int width) {
    if (w)
        w->resize(std::max(width, 0), w->height());
}
void SetHeight(QWidget* w, int height) {
    if (w)
        w->resize(w->width(), std::max(height, 0));
}
void SetLeft(QWidget* w, int left) {
    if (w)
        w->move(left, w->y());
}
void SetTop(QWidget* w, int top) {
    if (w)
        w->move(w->x(), top);
}

}  // namespace

// Price tier 3 shows 『SVIP』 and 2 shows 『VIP』; any other tier shows no mark.
QString AccountBarText(const api::AccountInfo& account) {
    QString tier;
    if (account.priceTier == 3)
        tier = QStringLiteral("『SVIP』");
    else if (account.priceTier == 2)
        tier = QStringLiteral("『VIP』");
    // One multi-argument pass, so a "%1" inside the user name stays as it is.
    return QStringLiteral("您好，尊敬的%1%2，当前余额：%3 元")
        .arg(tier, ToQt(account.userName), ToQt(text::MoneyText(account.balance)));
}

MainWindow::MainWindow(std::shared_ptr<startup::AppGlobals> globals, Prompts& prompts,
                       MainWindowOptions options, QWidget* parent)
    : QMainWindow(parent),
      globals_(std::move(globals)),
      prompts_(prompts),
      options_(std::move(options)) {
    setObjectName(QStringLiteral("MainWindow"));
    const api::AgentInfo agent = globals_->agent.Get();
    setWindowTitle(ToQt(agent.name) + ToQt(api::kProductWord) + ToQt(startup::kVersionTitle));
    QIcon icon = IconFromBytes(agent.icon);
    // An agent icon that cannot be decoded falls back to the default window icon.
    setWindowIcon(icon.isNull() ? DefaultWindowIcon() : icon);
    setMinimumSize(800, 520);

    heartbeatTimer_ = new QTimer(this);
    heartbeatTimer_->setObjectName(QStringLiteral("时钟1"));
    connect(heartbeatTimer_, &QTimer::timeout, this, &MainWindow::Heartbeat);
    noticeTimer_ = new QTimer(this);
    noticeTimer_->setObjectName(QStringLiteral("时钟2"));
    // 时钟2 stops itself on its first timeout and signals that the next notice is due, so each start
    // yields one signal.
    connect(noticeTimer_, &QTimer::timeout, this, [this] {
        noticeTimer_->stop();
        emit nextNoticeDue();
    });

    // Order matters. BuildTray gives the tray the mainMenu_ made by BuildMenu, along with the icon
    // and title set above, and ShowSettingsPage needs the controls that BuildControls made.
    BuildMenu();
    BuildControls();
    BuildTray();
    StartLoaders();
    ShowSettingsPage(0);
    RefreshAccountBar();
    resize(1000, 680);
}

void MainWindow::StartLoaders() {
    // The service's notices wait in the pending list; the first activation starts 时钟2 when
    // some have arrived by then.
    std::shared_ptr<startup::AppGlobals> globals = globals_;
    // The task holds its own copy of the globals pointer, so they stay alive as long as the task
    // does. Notices are appended only when the request succeeds.
    app::TaskHandle notices = app::StartTask([globals](int) {
        std::vector<api::ServiceNotice> fetched;
        if (api::RequestNotifications(globals->api, globals->agent.Name(), fetched)) {
            for (api::ServiceNotice& n : fetched)
                globals->notices.Append({std::move(n.message), std::move(n.description), 20000});
        }
        return 0;
    });
    app::CloseTaskHandle(notices);
}

MainWindow::~MainWindow() {
    // The tray icon goes first. The pending notices are cleared so that no later consumer shows
    // them without the window.
    RemoveTrayIcon();
    globals_->notices.Clear();
}

void MainWindow::BuildMenu() {
    mainMenu_ = new QMenu(QStringLiteral("菜单(&M)"), this);
    mainMenu_->setObjectName(QStringLiteral("主菜单"));
    // Each menu action only re-emits one of the window's signals; what the choice does is left to
    // whoever connects them.
    auto add = [this](const QString& caption, void (MainWindow::*signal)()) {
        QAction* action = mainMenu_->addAction(caption);
        connect(action, &QAction::triggered, this, signal);
        return action;
    };
    add(QStringLiteral("切换账号(&T)"), &MainWindow::switchAccountRequested);
    add(QStringLiteral("修改密码(&C)"), &MainWindow::changePasswordRequested);
    mainMenu_->addSeparator();
    add(QStringLiteral("关于我们(&A)"), &MainWindow::aboutRequested);
    add(QStringLiteral("账户充值(&U)"), &MainWindow::topUpRequested);
    add(QStringLiteral("退出(&X)"), &MainWindow::endProgramRequested);
    // The menu bar is drawn inside the window rather than handed to a platform menu bar.
    menuBar()->setNativeMenuBar(false);
    menuBar()->addMenu(mainMenu_);
}

void MainWindow::BuildControls() {
    auto* central = new QWidget(this);
    setCentralWidget(central);

    accountBar_ = new QLabel(central);
    accountBar_->setObjectName(QStringLiteral("账户提示"));
    accountBar_->setGeometry(7, 4, 900, 22);
    accountBar_->setTextInteractionFlags(Qt::TextSelectableByMouse);

    tabs_ = new QTabWidget(central);
    tabs_->setObjectName(QStringLiteral("高级选择夹1"));
    tabs_->setAccessibleName(QStringLiteral("主页面"));
    tabs_->setGeometry(7, 30, 986, 600);

    // Tab "批量下单": the order form panel; the order table and its paging join it.
    auto* orderPage = new QWidget;
    orderPage->setObjectName(QStringLiteral("批量下单页"));
    tabs_->addTab(orderPage, QStringLiteral("批量下单"));
    orderPanel_ = new QFrame(orderPage);
    orderPanel_->setObjectName(QStringLiteral("图片框1"));
    orderPanel_->setGeometry(0, 0, 984, 150);
    statusPicture_ = new QLabel(orderPage);
    statusPicture_->setObjectName(QStringLiteral("连接提示_图片"));
    statusPicture_->setPixmap(StatusDot(QColor(82, 196, 26)));
    statusPicture_->setGeometry(8, 540, 12, 18);
    statusLabel_ = new QLabel(orderPage);
    statusLabel_->setObjectName(QStringLiteral("连接提示_标签"));
    statusLabel_->setGeometry(24, 540, 400, 18);
    // The status line stays empty until the order tab has something to report.
    statusPicture_->hide();

    // Tab "系统配置": banner, side bar and the page control.
    auto* settingsPage = new QWidget;
    settingsPage->setObjectName(QStringLiteral("系统配置页"));
    tabs_->addTab(settingsPage, QStringLiteral("系统配置"));
    banner_ = new QFrame(settingsPage);
    banner_->setObjectName(QStringLiteral("图片框2"));
    banner_->setGeometry(0, 0, 984, 64);
    bannerTitle_ = new QLabel(banner_);
    bannerTitle_->setObjectName(QStringLiteral("透明标签9"));
    bannerTitle_->setGeometry(24, 10, 400, 24);
    bannerSubtitle_ = new QLabel(banner_);
    bannerSubtitle_->setObjectName(QStringLiteral("透明标签10"));
    bannerSubtitle_->setGeometry(24, 36, 600, 18);

    sideBar_ = new QFrame(settingsPage);
    sideBar_->setObjectName(QStringLiteral("外形框3"));
    sideBar_->setGeometry(0, 64, 128, 500);
    // Button i shows page i; i is captured by value, so each button keeps its own page. Only the
    // third button also emits pluginPageShown.
    for (int i = 0; i < 3; ++i) {
        auto* b = new QToolButton(sideBar_);
        b->setObjectName(QString::fromUtf8(kSettingsPages[i].button));
        b->setText(QString::fromUtf8(kSettingsPages[i].caption));
        b->setAccessibleName(b->text());
        b->setIcon(SideButtonPicture(i));
        b->setIconSize(QSize(20, 20));
        b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        b->setProperty("sideButton", true);
        b->setGeometry(0, 16 + i * 48, 128, 44);
        sideButtons_[i] = b;
        connect(b, &QToolButton::clicked, this, [this, i] {
            ShowSettingsPage(i);
            if (i == 2)
                emit pluginPageShown();
        });
    }

    pages_ = new QStackedWidget(settingsPage);
    pages_->setObjectName(QStringLiteral("高级选择夹2"));
    pages_->setGeometry(128, 64, 856, 500);
    // Page order must match kSettingsPages, because ShowSettingsPage uses one index for both.
    for (const char* name : {"地址管理页", "消费明细页", "插件管理页"}) {
        auto* page = new QWidget;
        page->setObjectName(QString::fromUtf8(name));
        pages_->addWidget(page);
    }

    loading_ = new QLabel(settingsPage);
    loading_->setObjectName(QStringLiteral("Loading"));
    loading_->setGeometry(486, 240, 140, 9);
    loading_->setStyleSheet(
        QStringLiteral("background: %1; border-radius: 4px;").arg(CssColour(colours::kAccent)));
    loading_->setAccessibleName(QStringLiteral("正在加载"));
    loading_->hide();

    // Switching to the settings tab while its first page is showing runs ShowSettingsPage(0)
    // again, which resets the banner and hides the busy picture.
    connect(tabs_, &QTabWidget::currentChanged, this, [this](int index) {
        if (index == kSettingsTab && pages_->currentIndex() == 0)
            ShowSettingsPage(0);
    });
}

void MainWindow::BuildTray() {
    trayIcon_ = new QSystemTrayIcon(windowIcon(), this);
    trayIcon_->setToolTip(windowTitle());
    trayIcon_->setContextMenu(mainMenu_);
    connect(trayIcon_, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
                    RestoreFromTray();
            });
    // Without a system tray the icon is made but never shown.
    if (QSystemTrayIcon::isSystemTrayAvailable())
        trayIcon_->show();
}

void MainWindow::RemoveTrayIcon() {
    // A second call does nothing, since the pointer is cleared below.
    if (!trayIcon_)
        return;
    trayIcon_->hide();
    // mainMenu_ belongs to the window and stays in the menu bar, so it is detached before the icon
    // is deleted.
    trayIcon_->setContextMenu(nullptr);
    delete trayIcon_;
    trayIcon_ = nullptr;
}

void MainWindow::RefreshAccountBar() {
    accountBar_->setText(AccountBarText(globals_->api.GetAccount()));
}

void MainWindow::ShowSettingsPage(int page) {
    // Pages outside 0 to 2 are ignored and the current page stays.
    if (page < 0 || page > 2)
        return;
    bannerTitle_->setText(QString::fromUtf8(kSettingsPages[page].title));
    bannerSubtitle_->setText(QString::fromUtf8(kSettingsPages[page].subtitle));
    loading_->hide();
    // The disabled picture marks the current page.
    for (int i = 0; i < 3; ++i)
        sideButtons_[i]->setEnabled(i != page);
    pages_->setCurrentIndex(page);
}

void MainWindow::RestoreFromTray() {
    // A minimised window is restored to normal size; a hidden one (closed to the tray) is simply
    // shown again. It is then brought to the front.
    if (isMinimized())
        showNormal();
    else
        show();
    raise();
    activateWindow();
}

// Finds any descendant with that object name, or null when there is none, which LayOut's helpers
// tolerate.
QWidget* MainWindow::Named(const char* name) const {
    return findChild<QWidget*>(QString::fromUtf8(name));
}

void MainWindow::LayOut() {
    // A minimised window has no useful size, so layout waits until changeEvent sees the window
    // restored.
    if (isMinimized())
        return;
    ++layoutRuns_;
    // At the starting size of 1000x680 the tabs become 986x624 and inner is 984; at the 800x520
    // minimum they become 786x464.
    const int W = width(), H = height();
    // 1. The tabs; T stands for them from here on.
    tabs_->resize(std::max(W - 14, 0), std::max(H - 56, 0));
    const int tw = tabs_->width();
    const int inner = tw - 2;
    // The pages start below the tab headers, so what is placed from the bottom of the tabs is
    // placed from the bottom of the page area.
    const int th = tabs_->height() - tabs_->tabBar()->sizeHint().height();
    // 2. Order form panel and banner.
    SetWidth(orderPanel_, inner);
    SetWidth(banner_, inner);
    // 3. to 5. The order form's boxes and button.
    QWidget* courier = Named("组合框1");
    QWidget* sender = Named("组合框2");
    // The two combo boxes take 42.4% of the inner width, truncated: 984 * 0.424 gives 417 px.
    const int comboWidth = static_cast<int>(inner * 0.424);
    SetWidth(courier, comboWidth);
    SetWidth(sender, comboWidth);
    QWidget* receivers = Named("编辑框3");
    QWidget* orderButton = Named("按钮1");
    if (receivers && courier && orderButton) {
        // The receivers box and the order button together span the courier box's width with a 16
        // px gap. With a 417 px courier box and a 75 px button, the box is 326 px and the button
        // starts 16 px after it.
        SetWidth(receivers, courier->width() - 16 - orderButton->width());
        SetLeft(orderButton, RightOf(receivers) + 16);
    }
    QWidget* goods = Named("编辑框1");
    QWidget* weight = Named("编辑框2");
    if (receivers) {
        // Goods and weight each take half the receivers width, and weight starts 10 px after
        // goods, so together they reach 10 px past the receivers box.
        SetWidth(goods, receivers->width() / 2);
        SetWidth(weight, receivers->width() / 2);
        if (goods && weight)
            SetLeft(weight, RightOf(goods) + 10);
    }
    // 6. and 7. Paging frame and the order table above it.
    QWidget* paging = Named("外形框2");
    if (paging) {
        SetLeft(paging, inner - paging->width() - 24);
        // Placed 24 px in from the right and 16 px up from the bottom of the page area (th), not
        // from the bottom of the tab widget.
        SetTop(paging, th - paging->height() - 16);
    }
    if (QWidget* table = Named("超级列表框1")) {
        SetWidth(table, inner);
        // The table runs from the bottom of the order panel down to 32 px above the paging frame,
        // so the frame must be placed first.
        if (paging)
            SetHeight(table, paging->y() - 32 - orderPanel_->height() - orderPanel_->y());
    }
    // 8. The query fields right of the courier box.
    if (courier) {
        // The query column starts 24 px right of the courier box, so it moves whenever the combo
        // width changes.
        const int left = RightOf(courier) + 24;
        // These labels are found by their text among the order panel's labels. A label whose text
        // differs is not found and stays where it is.
        auto label = [this](const QString& text) -> QLabel* {
            for (QLabel* l : orderPanel_->findChildren<QLabel*>())
                if (l->text() == text)
                    return l;
            return nullptr;
        };
        struct Pair {
            const char* label;
            const char* field;
        };
        for (const Pair& p : {Pair{"下单时间：", "日期框1"}, Pair{"订单状态：", "组合框3"},
                              Pair{"快递单号：", "编辑框4"}}) {
            QLabel* l = label(QString::fromUtf8(p.label));
            SetLeft(l, left);
            if (l)
                SetLeft(Named(p.field), RightOf(l) + 1);
        }
        SetLeft(Named("外形框1"), left);
        QWidget* from = Named("日期框1");
        QLabel* dash = label(QStringLiteral("-"));
        if (from && dash) {
            // The date range reads "from - to", with each piece 4 px after the previous one.
            SetLeft(dash, RightOf(from) + 4);
            SetLeft(Named("日期框2"), RightOf(dash) + 4);
        }
        if (QWidget* status = Named("组合框3"))
            SetLeft(Named("按钮2"), RightOf(status) + 16);
    }
    // 9. The status line.
    SetTop(statusPicture_, th - statusLabel_->height() - 16);
    SetTop(statusLabel_, th - statusLabel_->height() - 16);
    // 10. Side bar, page control and the lists on its pages.
    const int pageWidth = inner - sideBar_->width();
    SetWidth(pages_, pageWidth);
    QWidget* addresses = Named("超级列表框2");
    QWidget* records = Named("超级列表框3");
    SetWidth(addresses, pageWidth);
    SetWidth(records, pageWidth);
    // The side bar and the pages run from their top down to the bottom of the page area.
    SetHeight(sideBar_, th - sideBar_->y());
    SetHeight(pages_, th - sideBar_->y());
    if (addresses)
        SetHeight(addresses, pages_->height() - addresses->y());
    // 11. Consumption paging and the list above it.
    if (QWidget* recordPaging = Named("外形框4")) {
        SetLeft(recordPaging, pages_->width() - recordPaging->width() - 24);
        SetTop(recordPaging, pages_->height() - recordPaging->height() - 16);
        if (records)
            SetHeight(records, recordPaging->y() - records->y() - 16);
    }
    // 12. The busy picture, centred over the pages.
    SetLeft(loading_, sideBar_->width() + (pages_->width() - loading_->width()) / 2);
    // 13. Lists with rows of their own lay them out again.
    emit laidOut();
}

void MainWindow::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    LayOut();
}

void MainWindow::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    if (event->type() != QEvent::WindowStateChange)
        return;
    const bool minimised = isMinimized();
    // Layout runs only on the change from minimised to not minimised, because resizes while
    // minimised were skipped.
    if (wasMinimised_ && !minimised)
        LayOut();
    wasMinimised_ = minimised;
}

bool MainWindow::event(QEvent* event) {
    const bool handled = QMainWindow::event(event);
    // activated_ makes FirstActivation run once, on the first WindowActivate, after the base class
    // has handled the event.
    if (event->type() == QEvent::WindowActivate && !activated_) {
        activated_ = true;
        FirstActivation();
    }
    return handled;
}

void MainWindow::FirstActivation() {
    // Notices already waiting start 时钟2 almost at once (1 ms). With none waiting, the timer is not
    // started here.
    if (!globals_->notices.Empty())
        noticeTimer_->start(1);
    heartbeatTimer_->start(options_.heartbeatPeriodMs);
    // Release notes are scheduled only when the first argument after the program name is -N, in
    // either case.
    if (options_.arguments.size() >= 2 &&
        QString::fromStdString(options_.arguments[1]).toUpper() == QStringLiteral("-N")) {
        QTimer::singleShot(options_.releaseNotesDelayMs, this, &MainWindow::releaseNotesDue);
    }
}

void MainWindow::StopHeartbeat() {
    heartbeatTimer_->stop();
    heartbeatStopped_ = true;
}

void MainWindow::Heartbeat() {
    // A tick is skipped while the previous request is still out, so at most one heartbeat is in
    // flight.
    if (heartbeatRunning_)
        return;
    heartbeatRunning_ = true;
    std::shared_ptr<startup::AppGlobals> globals = globals_;
    using Answer = std::pair<bool, std::string>;
    RunInBackground<Answer>(
        this,
        [globals] {
            std::string text;
            const bool alive = globals->api.Heartbeat(api::kProductWord, text);
            return Answer{alive, text};
        },
        [this](Answer answer) { FinishHeartbeat(answer.first, ToQt(answer.second)); });
}

void MainWindow::FinishHeartbeat(bool alive, const QString& text) {
    heartbeatRunning_ = false;
    // The running flag is cleared before this check, so an answer that arrives after StopHeartbeat
    // is dropped without leaving the flag set.
    if (heartbeatStopped_)
        return;
    if (!alive) {
        // The service no longer knows the session: back to the login window, without a word.
        StopHeartbeat();
        emit switchAccountRequested();
        return;
    }
    if (text.isEmpty())
        return;
    // The answer gives the next period in seconds: "30" restarts the timer at 30000 ms, and a
    // value of 0 or less stops the heartbeat. An empty text, checked above, keeps the current
    // period.
    const int seconds = text::LeadingInteger(FromQt(text));
    if (seconds <= 0) {
        StopHeartbeat();
        return;
    }
    // The seconds are capped at INT_MAX / 1000, so multiplying by 1000 cannot overflow int.
    heartbeatTimer_->start(std::min(seconds, INT_MAX / 1000) * 1000);
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // The close is always ignored. Answering yes asks for the program to end through the signal;
    // no hides the window, and the tray icon can bring it back.
    event->ignore();
    if (prompts_.Ask(this, QStringLiteral("退出软件请选：是，托盘最小化请选：否"))) {
        emit endProgramRequested();
        return;
    }
    hide();
}

}  // namespace kelvari::desktop
