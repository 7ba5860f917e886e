#pragma once
// Which window is up, and the moves between them: the login window first; after a login the
// main window (shown once the transition delay has passed, the event loop running meanwhile);
// switching the account (menu or rejected heartbeat) logs out, forgets the remembered login in
// memory and brings a fresh login window; ending the program from either window. The shell owns
// the job runner the windows' background work runs on, and ends it at shut-down.

#include <QObject>
#include <QPointer>
#include <string>
#include <vector>

#include "desktop/account/login_window.h"
#include "desktop/app/fatal_error.h"
#include "desktop/app/job_runner.h"
#include "desktop/app/remembered_login.h"
#include "desktop/shell/desktop_services.h"
#include "desktop/shell/main_window.h"

namespace kelvari::desktop {

struct ShellOptions {
    int loginTransitionMs = 1500;       // login window -> main window
    int heartbeatPeriodMs = 60 * 1000;  // the main window's first heartbeat period
    int releaseNotesDelayMs = 2000;
    std::vector<std::string> arguments;    // positional command-line arguments
    ShadowImages* shadowImages = nullptr;  // see DesktopServices
};

class ApplicationShell : public QObject {
    Q_OBJECT
public:
    // The objects given outlive the shell.
    ApplicationShell(startup::AppGlobals& globals, Prompts& prompts, FileChooser& files,
                     ShellOptions options, QObject* parent = nullptr);
    // Runs ShutDown.
    ~ApplicationShell() override;

    // Destroys the windows, then asks the running jobs to stop and waits for them (within
    // JobRunner::kShutDownBound). False when a job was still running after the bound.
    bool ShutDown();

    JobRunner& Jobs() { return jobs_; }
    DesktopServices& Services() { return services_; }

    // Creates and shows a fresh login window.
    LoginWindow* ShowLoginWindow();

    LoginWindow* CurrentLoginWindow() const { return login_; }
    MainWindow* CurrentMainWindow() const { return main_; }
    bool HasEnded() const { return ended_; }
    // Where a fatal error is told: over the main window, once its tray icon is gone.
    FatalErrorReporter::MessageTarget ErrorMessageTarget() const;

public slots:
    // Stops the heartbeat, logs out, drops section login in memory, shows a fresh login window.
    void SwitchAccount();
    // Ends the program: the owner quits the event loop on programEnded.
    void EndNow();
    // Shows, raises and activates the window that is up (a later start of the program asks).
    void BringForward();

signals:
    void programEnded();
    void mainWindowShown(MainWindow* window);
    void loginWindowShown(LoginWindow* window);

private:
    LoginWindow* CreateLoginWindow();
    void OnLoggedIn();
    // The top-up, notices, release notes and about window of a new main window.
    void ConnectServiceWindows(MainWindow* window);
    // The account windows opened from the login window's links and the main window's menu
    // (either window may be null): modal, owned by the window they were opened from.
    void ConnectAccountWindows(LoginWindow* login, MainWindow* main);

    JobRunner jobs_;
    DesktopServices services_;
    RememberedLoginStore remembered_;
    ShellOptions options_;
    QPointer<LoginWindow> login_;
    QPointer<MainWindow> main_;
    bool switching_ = false;
    bool ended_ = false;
};

}  // namespace kelvari::desktop
