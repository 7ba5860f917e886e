#pragma once
// The application window after a successful login: title, window and tray icon from the
// agent's branding, the main menu (also at the tray icon), the account bar, the host of the two
// tabs "批量下单" (batch order, OrderTab) and "系统配置" (system settings, SettingsTab), which lay
// themselves out, the close question, the heartbeat that keeps the session alive, and the
// timers of the notices and the release notes.

#include <QMainWindow>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/client/api_client.h"
#include "core/parcel/parcel_service.h"
#include "core/plugins/plugin_catalog.h"

class QLabel;
class QMenu;
class QSystemTrayIcon;
class QTabWidget;
class QTimer;

namespace kelvari::desktop {

struct DesktopServices;
class OrderTab;
class SettingsTab;

struct MainWindowOptions {
    int heartbeatPeriodMs = 60 * 1000;   // until the service names another period
    int releaseNotesDelayMs = 2000;      // after the first activation, when started with -N
    std::vector<std::string> arguments;  // positional command-line arguments
    // The service the pages order, query and keep addresses through; the API client's when
    // empty.
    std::shared_ptr<parcel::ParcelService> parcels;
    // The plugin catalogue; one on the plugins folder beside Config.ini when empty.
    std::shared_ptr<plugins::PluginCatalog> plugins;
    // Whether the desktop shows tray icons (asked at each close); the system's answer when empty.
    std::function<bool()> trayAvailable;
};

// The close question: with a tray the window can go there; without one only to the task bar.
QString CloseQuestion(bool trayAvailable);

// "您好，尊敬的『VIP』zhang，当前余额：1,234.50 元".
QString AccountBarText(const api::AccountInfo& account);

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    MainWindow(DesktopServices& services, MainWindowOptions options, QWidget* parent = nullptr);
    ~MainWindow() override;

    // Rebuilds the account bar from the API client's account (after anything that changes the
    // balance).
    void RefreshAccountBar();
    // Shows page 0 (address book), 1 (consumption) or 2 (plugins) of the settings tab.
    void ShowSettingsPage(int page);
    // Shows the window again from the tray, restored when it was minimised.
    void RestoreFromTray();
    void StopHeartbeat();
    // Takes the tray icon away (before a fatal-error message, and on destruction).
    void RemoveTrayIcon();

    QTimer* HeartbeatTimer() const { return heartbeatTimer_; }
    QTimer* NoticeTimer() const { return noticeTimer_; }
    QSystemTrayIcon* TrayIcon() const { return trayIcon_; }
    QMenu* MainMenu() const { return mainMenu_; }
    OrderTab* Orders() const { return orderTab_; }
    SettingsTab* Settings() const { return settingsTab_; }

signals:
    void switchAccountRequested();
    void changePasswordRequested();
    void aboutRequested();
    void topUpRequested();
    void endProgramRequested();
    // The release notes are due (started with -N), two seconds after the first activation.
    void releaseNotesDue();
    // 时钟2 ticked: the next pending notice is due.
    void nextNoticeDue();
    // The plugin page became current; the plugin list takes over.
    void pluginPageShown();

protected:
    bool event(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void BuildMenu();
    void BuildControls();
    void BuildTray();
    // The background loaders of a new window: the service's notices, the sender address book
    // (the address page's table and the order tab's sender list) and the courier companies.
    void StartLoaders();
    void FirstActivation();
    // The account's remembered size, place and maximised state, fitted to its screen.
    void RestoreGeometry();
    void SaveGeometry();
    void Heartbeat();
    void FinishHeartbeat(bool alive, std::optional<int> seconds);

    DesktopServices& services_;
    MainWindowOptions options_;

    QMenu* mainMenu_ = nullptr;
    QLabel* accountBar_ = nullptr;
    QTabWidget* tabs_ = nullptr;
    OrderTab* orderTab_ = nullptr;
    SettingsTab* settingsTab_ = nullptr;
    QSystemTrayIcon* trayIcon_ = nullptr;
    QTimer* heartbeatTimer_ = nullptr;  // 时钟1
    QTimer* noticeTimer_ = nullptr;     // 时钟2

    std::string account_;  // whose geometry this window keeps
    bool shown_ = false;
    bool activated_ = false;
    bool heartbeatRunning_ = false;
    bool heartbeatStopped_ = false;
};

}  // namespace kelvari::desktop
