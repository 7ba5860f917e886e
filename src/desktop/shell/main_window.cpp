/*
 * Builds the post-login window in a fixed order: defaults for missing options, branding, both
 * timers, the menu, the tabs, the tray icon, the background loaders and the account bar, then the
 * account's remembered geometry. The first WindowActivate, not construction, starts the heartbeat,
 * the notice timer and the -N release-notes timer. The heartbeat runs on the job runner with one
 * request at a time. Its answer either re-arms the timer with the period the service names, stops
 * it, or asks for an account switch. Closing asks whether to end, and otherwise hides to the tray
 * or minimises. Destruction saves the geometry, removes the tray icon and clears the pending
 * notices.
 */
#include "desktop/shell/main_window.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <climits>
#include <filesystem>

#include "core/api/price_tier.h"
#include "core/parcel/address_book.h"
#include "core/parcel/api_parcel_service.h"
#include "core/parcel/pending_rows.h"
#include "core/platform/paths.h"
#include "core/plugins/plugin_folder.h"
#include "core/startup/startup.h"
#include "core/text/number_format.h"
#include "desktop/app/job_runner.h"
#include "desktop/app/prompts.h"
#include "desktop/app/qt_support.h"
#include "desktop/app/window_placement.h"
#include "desktop/parcel/address_page.h"
#include "desktop/parcel/order_tab.h"
#include "desktop/shell/desktop_services.h"
#include "desktop/shell/settings_tab.h"
#include "desktop/ui/pictures.h"

namespace kelvari::desktop {
namespace {

// The settings tab's index in tabs_, because BuildControls adds the order tab first and the
// settings tab second.
constexpr int kSettingsTab = 1;

}  // namespace

QString CloseQuestion(bool trayAvailable) {
    return trayAvailable ? QStringLiteral("退出软件请选：是，托盘最小化请选：否")
                         : QStringLiteral("退出软件请选：是，最小化到任务栏请选：否");
}

QString AccountBarText(const api::AccountInfo& account) {
    const api::PriceTier priceTier = api::PriceTierFromWire(account.priceTier);
    QString tier;
    // A standard tier adds nothing, so the name follows 尊敬的 directly; any other tier puts its name
    // in 『』 before the name.
    if (priceTier != api::PriceTier::Standard)
        tier = QStringLiteral("『%1』").arg(ToQt(api::PriceTierName(priceTier)));
    // One multi-argument pass, so a "%1" inside the user name stays as it is.
    return QStringLiteral("您好，尊敬的%1%2，当前余额：%3 元")
        .arg(tier, ToQt(account.userName), ToQt(text::MoneyText(account.balance)));
}

MainWindow::MainWindow(DesktopServices& services, MainWindowOptions options, QWidget* parent)
    : QMainWindow(parent), services_(services), options_(std::move(options)) {
    setObjectName(QStringLiteral("MainWindow"));
    // Each empty option gets its default here, before BuildControls and BuildTray use them, so the
    // later code can rely on all three being set.
    if (!options_.parcels)
        options_.parcels = std::make_shared<parcel::ApiParcelService>(services_.globals.api);
    if (!options_.trayAvailable)
        options_.trayAvailable = [] { return QSystemTrayIcon::isSystemTrayAvailable(); };
    // Plugins are looked for beside the remembered Config.ini; with no remembered path, the run
    // directory is used instead.
    if (!options_.plugins) {
        const std::string config = services_.globals.config.RememberedPath();
        const std::string runFolder = config.empty()
                                          ? platform::RunDirectory()
                                          : std::filesystem::path(config).parent_path().string();
        options_.plugins = std::make_shared<plugins::PluginCatalog>(
            services_.globals.api, plugins::PluginsFolder(runFolder),
            plugins::PluginTrust::FromEnvironment());
    }
    const api::AgentInfo agent = services_.globals.agent.Get();
    setWindowTitle(ToQt(agent.name) + ToQt(api::kProductWord) + ToQt(startup::kVersionTitle));
    QIcon icon = IconFromBytes(agent.icon);
    // Falls back to the default icon when the agent's icon bytes give no image.
    setWindowIcon(icon.isNull() ? DefaultWindowIcon() : icon);
    setMinimumSize(960, 600);

    // Neither timer runs yet; FirstActivation and EnqueueNotice start them. The notice timer stops
    // itself on each tick, so it fires once per start, and whoever handles nextNoticeDue decides
    // whether it starts again.
    heartbeatTimer_ = new QTimer(this);
    heartbeatTimer_->setObjectName(QStringLiteral("时钟1"));
    connect(heartbeatTimer_, &QTimer::timeout, this, &MainWindow::Heartbeat);
    noticeTimer_ = new QTimer(this);
    noticeTimer_->setObjectName(QStringLiteral("时钟2"));
    connect(noticeTimer_, &QTimer::timeout, this, [this] {
        noticeTimer_->stop();
        emit nextNoticeDue();
    });

    // The order matters: BuildTray reuses mainMenu_ and the window icon, while StartLoaders and
    // ShowSettingsPage need the tabs made by BuildControls.
    BuildMenu();
    BuildControls();
    BuildTray();
    StartLoaders();
    ShowSettingsPage(0);
    RefreshAccountBar();
    // A default size that RestoreGeometry replaces when this account has kept geometry.
    resize(1000, 680);
    // Set before RestoreGeometry, which looks up the geometry under this account name.
    account_ = services_.globals.api.GetAccount().userName;
    RestoreGeometry();
}

void MainWindow::RestoreGeometry() {
    const std::optional<WindowGeometry> kept =
        ReadWindowGeometry(services_.globals.config, account_);
    if (!kept)
        return;
    // Uses the screen that held the kept window's centre, or the primary screen when that one is
    // gone, and pulls the rectangle into its available area; with no screen at all the kept
    // rectangle is used as it is.
    QScreen* screen = QGuiApplication::screenAt(kept->normal.center());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    setGeometry(screen ? FitIntoArea(kept->normal, screen->availableGeometry()) : kept->normal);
    // Maximised after the normal rectangle is set, so un-maximising returns to the kept normal
    // size.
    if (kept->maximized)
        setWindowState(windowState() | Qt::WindowMaximized);
}

void MainWindow::SaveGeometry() {
    // Before the first show the geometry is only the constructor's, so saving it would overwrite
    // the kept one; without an account there is no key to save it under.
    if (!shown_ || account_.empty())
        return;
    // normalGeometry is the un-maximised rectangle, even while the window is maximised.
    WriteWindowGeometry(services_.globals.config, account_,
                        {normalGeometry(), bool(windowState() & Qt::WindowMaximized)});
    services_.globals.config.Save();
}

void MainWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    shown_ = true;
}

void MainWindow::StartLoaders() {
    // The service's notices wait in the pending list; the first activation starts 时钟2 when
    // some have arrived by then.
    startup::AppGlobals& globals = services_.globals;
    // The job captures only the globals, not the window. Each fetched notice is queued to stay
    // 20000 ms (20 s).
    services_.jobs.Run(this, [&globals](std::stop_token) {
        api::Answer<std::vector<api::ServiceNotice>> fetched =
            api::RequestNotifications(globals.api, globals.agent.Name());
        for (api::ServiceNotice& n : fetched.Value())
            globals.notices.Append({std::move(n.message), std::move(n.description), 20000});
    });
    // The address book feeds the order tab's sender list through the connections made in
    // BuildControls.
    settingsTab_->Addresses()->Load();
    orderTab_->LoadCompanies();
}

MainWindow::~MainWindow() {
    // Saved first, while the window's state is still whole.
    SaveGeometry();
    RemoveTrayIcon();
    // Pending notices belong to this window's session; clearing them keeps a later main window
    // from showing them.
    services_.globals.notices.Clear();
}

void MainWindow::BuildMenu() {
    mainMenu_ = new QMenu(QStringLiteral("菜单(&M)"), this);
    mainMenu_->setObjectName(QStringLiteral("主菜单"));
    // Each item only re-emits one of the window's signals, so the action is left to whoever
    // connects to that signal.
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
    // Keeps the menu inside the window on platforms that would otherwise move it to a global menu
    // bar.
    menuBar()->setNativeMenuBar(false);
    menuBar()->addMenu(mainMenu_);
}

void MainWindow::BuildControls() {
    auto* central = new QWidget(this);
    setCentralWidget(central);

    accountBar_ = new QLabel;
    // Plain text, so any markup in the service-supplied user name is shown literally.
    accountBar_->setTextFormat(Qt::PlainText);  // the user name is the service's
    accountBar_->setObjectName(QStringLiteral("账户提示"));
    accountBar_->setTextInteractionFlags(Qt::TextSelectableByMouse);

    tabs_ = new QTabWidget;
    tabs_->setObjectName(QStringLiteral("高级选择夹1"));
    tabs_->setAccessibleName(QStringLiteral("主页面"));
    // Both tabs share the same parcel service instance.
    orderTab_ = new OrderTab(OrderServicesOf(services_, options_.parcels));
    settingsTab_ = new SettingsTab(services_, options_.parcels, options_.plugins);
    tabs_->addTab(orderTab_, QStringLiteral("批量下单"));
    tabs_->addTab(settingsTab_, QStringLiteral("系统配置"));
    connect(settingsTab_, &SettingsTab::pluginPageShown, this, &MainWindow::pluginPageShown);
    connect(orderTab_, &OrderTab::balanceChanged, this, &MainWindow::RefreshAccountBar);
    // The address book is the sender list's one source.
    connect(settingsTab_->Addresses(), &AddressPage::sendersChanged, orderTab_,
            &OrderTab::SetSenders);
    connect(settingsTab_->Addresses(), &AddressPage::loadEnded, orderTab_,
            &OrderTab::SendersLoaded);
    connect(orderTab_, &OrderTab::sendersReloadRequested, settingsTab_->Addresses(),
            &AddressPage::Load);
    // Rows not yet ordered are kept beside Config.ini, per account.
    const std::string config = services_.globals.config.RememberedPath();
    const std::string account = services_.globals.api.GetAccount().userName;
    // Pending rows are kept only when both the config path and the account are known; otherwise
    // they are not written anywhere.
    if (!config.empty() && !account.empty())
        orderTab_->KeepPendingRows(
            parcel::PendingRowsPath(std::filesystem::path(config).parent_path().string(), account));
    connect(orderTab_, &OrderTab::addressBookRequested, this, [this] {
        tabs_->setCurrentIndex(kSettingsTab);
        ShowSettingsPage(0);
    });
    // Coming back to the settings tab while its address page is current runs ShowSettingsPage(0)
    // again; other pages are left as they were.
    connect(tabs_, &QTabWidget::currentChanged, this, [this](int index) {
        if (index == kSettingsTab && settingsTab_->CurrentPage() == 0)
            ShowSettingsPage(0);
    });

    auto* column = new QVBoxLayout(central);
    column->setContentsMargins(7, 4, 7, 7);
    column->setSpacing(4);
    column->addWidget(accountBar_);
    // Stretch 1 gives the tabs all the extra height, and the account bar keeps its natural height.
    column->addWidget(tabs_, 1);
}

void MainWindow::BuildTray() {
    // The icon is always made, but shown only when a tray exists; closeEvent can show it later if
    // a tray appears.
    trayIcon_ = new QSystemTrayIcon(windowIcon(), this);
    trayIcon_->setToolTip(windowTitle());
    // The same menu object serves both the menu bar and the tray's context menu.
    trayIcon_->setContextMenu(mainMenu_);
    connect(trayIcon_, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                // Only a click or a double click restores the window; a context click opens the
                // menu instead.
                if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
                    RestoreFromTray();
            });
    if (options_.trayAvailable())
        trayIcon_->show();
}

void MainWindow::RemoveTrayIcon() {
    // The guard lets this run twice, before a fatal-error message and again on destruction.
    if (!trayIcon_)
        return;
    trayIcon_->hide();
    // The menu belongs to the window and outlives the icon, so it is detached before the icon is
    // deleted.
    trayIcon_->setContextMenu(nullptr);
    delete trayIcon_;
    trayIcon_ = nullptr;
}

void MainWindow::RefreshAccountBar() {
    accountBar_->setText(AccountBarText(services_.globals.api.GetAccount()));
}

void MainWindow::ShowSettingsPage(int page) {
    settingsTab_->ShowPage(page);
}

void MainWindow::RestoreFromTray() {
    // Un-minimised, a maximised window stays maximised.
    if (isMinimized())
        setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
}

bool MainWindow::event(QEvent* event) {
    const bool handled = QMainWindow::event(event);
    // activated_ is never reset, so this runs once per window, after the base class has handled
    // the event.
    if (event->type() == QEvent::WindowActivate && !activated_) {
        activated_ = true;
        FirstActivation();
    }
    return handled;
}

void MainWindow::FirstActivation() {
    // Offered once the window is up, not while it is being made.
    QTimer::singleShot(0, orderTab_, &OrderTab::OfferKeptRows);
    // Notices that the loader appends after this point do not start 时钟2 by themselves.
    if (!services_.globals.notices.Empty())
        noticeTimer_->start(1);
    heartbeatTimer_->start(options_.heartbeatPeriodMs);
    // The -N check is case-insensitive, so -n also matches, and it looks only at arguments[1].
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
    // A tick that arrives while a request is still running is dropped, so slow answers never
    // overlap.
    if (heartbeatRunning_)
        return;
    heartbeatRunning_ = true;
    api::ApiClient& api = services_.globals.api;
    using Answer = api::Answer<std::optional<int>>;
    services_.jobs.Run<Answer>(
        this, [&api](std::stop_token) { return api.Heartbeat(api::kProductWord); },
        [this](Answer answer) {
            // No answer at all keeps the session and the period.
            FinishHeartbeat(answer.Ok() || !answer.Answered(),
                            answer.Ok() ? answer.Value() : std::nullopt);
        });
}

void MainWindow::FinishHeartbeat(bool alive, std::optional<int> seconds) {
    heartbeatRunning_ = false;
    // A reply arriving after StopHeartbeat is ignored, so a stopped window never asks for a second
    // switch.
    if (heartbeatStopped_)
        return;
    if (!alive) {
        // The service no longer knows the session: back to the login window, without a word.
        StopHeartbeat();
        emit switchAccountRequested();
        return;
    }
    if (!seconds)
        return;
    // A period of zero or less stops the heartbeat for this window.
    if (*seconds <= 0) {
        StopHeartbeat();
        return;
    }
    // The clamp keeps seconds*1000 within int: 3000000 s becomes 2147483 s, which is 2147483000
    // ms. start() restarts the timer with the new interval.
    heartbeatTimer_->start(std::min(*seconds, INT_MAX / 1000) * 1000);
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // Always ignored, so the window never closes through this event; ending goes through
    // endProgramRequested.
    event->ignore();
    // Asked now: a panel with a tray can come and go while the program runs.
    const bool tray = options_.trayAvailable();
    if (services_.prompts.Ask(this, CloseQuestion(tray))) {
        emit endProgramRequested();
        return;
    }
    if (!tray) {
        // Hidden without a tray icon, the window could never be brought back.
        showMinimized();
        return;
    }
    // The icon may have been left hidden when no tray existed at construction; it is null after
    // RemoveTrayIcon.
    if (trayIcon_ && !trayIcon_->isVisible())
        trayIcon_->show();
    hide();
}

}  // namespace kelvari::desktop
