#pragma once
// The application window after a successful login: title, window and tray icon from the
// agent's branding, the main menu (also at the tray icon), the account bar, the tabs "批量下单"
// (batch order) and "系统配置" (system settings) with the side bar and its pages, the resize
// layout, the close question, the heartbeat that keeps the session alive, and the timers of the
// notices and the release notes. The tabs' contents are added by their own windows' code,
// under the control names the layout looks for.

#include <QMainWindow>
#include <memory>
#include <string>
#include <vector>

#include "core/api/api_client.h"

class QLabel;
class QMenu;
class QStackedWidget;
class QSystemTrayIcon;
class QTabWidget;
class QTimer;
class QToolButton;
class QFrame;

namespace kelvari::startup {
class AppGlobals;
}

namespace kelvari::desktop {

class Prompts;

struct MainWindowOptions {
    int heartbeatPeriodMs = 60 * 1000;   // until the service names another period
    int releaseNotesDelayMs = 2000;      // after the first activation, when started with -N
    std::vector<std::string> arguments;  // positional command-line arguments
};

// "您好，尊敬的『VIP』zhang，当前余额：1,234.50 元".
QString AccountBarText(const api::AccountInfo& account);

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    MainWindow(std::shared_ptr<startup::AppGlobals> globals, Prompts& prompts,
               MainWindowOptions options, QWidget* parent = nullptr);
    ~MainWindow() override;

    // Rebuilds the account bar from the API client's account (after anything that changes the
    // balance).
    void RefreshAccountBar();
    // Runs the resize layout for the current size (nothing while minimised).
    void LayOut();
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
    int LayoutRuns() const { return layoutRuns_; }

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
    // The layout ran; lists that lay out rows of their own follow.
    void laidOut();

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void BuildMenu();
    void BuildControls();
    void BuildTray();
    // The background loaders of a new window (the service's notices).
    void StartLoaders();
    void FirstActivation();
    void Heartbeat();
    void FinishHeartbeat(bool alive, const QString& text);
    QWidget* Named(const char* name) const;

    std::shared_ptr<startup::AppGlobals> globals_;
    Prompts& prompts_;
    MainWindowOptions options_;

    QMenu* mainMenu_ = nullptr;
    QLabel* accountBar_ = nullptr;
    QTabWidget* tabs_ = nullptr;
    QFrame* orderPanel_ = nullptr;
    QFrame* banner_ = nullptr;
    QLabel* bannerTitle_ = nullptr;
    QLabel* bannerSubtitle_ = nullptr;
    QFrame* sideBar_ = nullptr;
    QToolButton* sideButtons_[3] = {};
    QStackedWidget* pages_ = nullptr;
    QLabel* loading_ = nullptr;
    QLabel* statusPicture_ = nullptr;
    QLabel* statusLabel_ = nullptr;
    QSystemTrayIcon* trayIcon_ = nullptr;
    QTimer* heartbeatTimer_ = nullptr;  // 时钟1
    QTimer* noticeTimer_ = nullptr;     // 时钟2

    bool activated_ = false;
    bool heartbeatRunning_ = false;
    bool heartbeatStopped_ = false;
    bool wasMinimised_ = false;
    int layoutRuns_ = 0;
};

}  // namespace kelvari::desktop
