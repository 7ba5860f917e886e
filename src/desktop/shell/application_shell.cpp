/*
 * Runs the program's window sequence: a login window first, then, after a successful login, a main
 * window that replaces it after a delay, and a fresh login window again when the account is
 * switched. The shell owns both windows and deletes them itself; account windows are children of
 * whichever window asked for them. Logout and shutdown go through the shell's job runner, and
 * EndNow signals the end once, after which a pending account switch shows no login window.
 */
#include "desktop/shell/application_shell.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QTimer>

#include "core/startup/app_globals.h"
#include "desktop/account/change_password_window.h"
#include "desktop/account/find_password_window.h"
#include "desktop/account/login_window.h"
#include "desktop/account/register_window.h"
#include "desktop/app/qt_support.h"
#include "desktop/shell/main_window.h"
#include "desktop/shell/service_windows.h"

namespace kelvari::desktop {

ApplicationShell::ApplicationShell(startup::AppGlobals& globals, Prompts& prompts,
                                   FileChooser& files, ShellOptions options, QObject* parent)
    : QObject(parent),
      services_{globals, prompts, files, jobs_, options.shadowImages},
      remembered_(globals.config, globals.credentials),
      options_(std::move(options)) {}

ApplicationShell::~ApplicationShell() {
    ShutDown();
}

// Both windows are deleted before the job runner is shut down with a bounded wait, whose result is
// returned.
bool ApplicationShell::ShutDown() {
    delete main_.data();
    delete login_.data();
    return jobs_.ShutDown(JobRunner::kShutDownBound);
}

LoginWindow* ApplicationShell::CreateLoginWindow() {
    auto* window = new LoginWindow(AccountServicesOf(services_), remembered_,
                                   services_.globals.skinLibrary, services_.shadowImages);
    // Not deleted on close: the shell deletes the login window itself when the main window takes
    // over or at shutdown.
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    connect(window, &LoginWindow::loggedIn, this, &ApplicationShell::OnLoggedIn);
    connect(window, &LoginWindow::endProgramRequested, this, &ApplicationShell::EndNow);
    ConnectAccountWindows(window, nullptr);
    return window;
}

namespace {

// Shows an account window, made of `arguments` and `owner`, modally over `owner`, which owns it.
// A second request while one is up brings that one forward and returns null.
template <typename Window, typename... Arguments>
Window* OpenAccountWindow(QWidget* owner, Arguments&&... arguments) {
    // A direct child of this type means one is already open over this owner.
    if (Window* open = owner->findChild<Window*>(QString(), Qt::FindDirectChildrenOnly)) {
        open->raise();
        open->activateWindow();
        return nullptr;
    }
    auto* window = new Window(std::forward<Arguments>(arguments)..., owner);
    // Deleted on close, so the next request finds no child and builds a new one.
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setWindowModality(Qt::ApplicationModal);
    window->show();
    window->raise();
    window->activateWindow();
    return window;
}

}  // namespace

void ApplicationShell::ConnectAccountWindows(LoginWindow* login, MainWindow* main) {
    if (login) {
        // The login window is the connection's context, so the connection goes when that window is
        // deleted.
        connect(login, &LoginWindow::registrationRequested, login, [this, login] {
            auto* window = OpenAccountWindow<RegisterWindow>(login, AccountServicesOf(services_));
            if (!window)
                return;
            // The new account is the one to log in with next.
            connect(window, &RegisterWindow::registered, login, [login](const QString& name) {
                login->AccountBox()->setText(name);
                login->PasswordBox()->clear();
                login->PasswordBox()->setFocus(Qt::OtherFocusReason);
            });
        });
        connect(login, &LoginWindow::passwordRecoveryRequested, login, [this, login] {
            auto* window = OpenAccountWindow<FindPasswordWindow>(
                login, AccountServicesOf(services_), remembered_);
            if (!window)
                return;
            // The old password in the login form no longer logs in.
            connect(window, &FindPasswordWindow::passwordReset, login, [login] {
                login->PasswordBox()->clear();
                login->RememberBox()->setChecked(false);
            });
        });
    }
    if (main) {
        connect(main, &MainWindow::changePasswordRequested, main, [this, main] {
            OpenAccountWindow<ChangePasswordWindow>(main, AccountServicesOf(services_),
                                                    remembered_);
        });
    }
}

LoginWindow* ApplicationShell::ShowLoginWindow() {
    login_ = CreateLoginWindow();
    login_->show();
    login_->raise();
    login_->activateWindow();
    emit loginWindowShown(login_);
    return login_;
}

void ApplicationShell::OnLoggedIn() {
    QPointer<LoginWindow> from = login_;
    MainWindowOptions options;
    options.heartbeatPeriodMs = options_.heartbeatPeriodMs;
    options.releaseNotesDelayMs = options_.releaseNotesDelayMs;
    options.arguments = options_.arguments;
    // The main window is made now and shown once the delay has passed; the event loop keeps
    // running meanwhile, so the login window stays alive with its button disabled.
    QPointer<MainWindow> to = new MainWindow(services_, options);
    connect(to, &MainWindow::switchAccountRequested, this, &ApplicationShell::SwitchAccount);
    connect(to, &MainWindow::endProgramRequested, this, &ApplicationShell::EndNow);
    ConnectServiceWindows(to);
    ConnectAccountWindows(nullptr, to);
    main_ = to;
    // The shell is the timer's context; the login window is deleted in any case, and a main window
    // deleted meanwhile, for example by ShutDown, is not shown.
    QTimer::singleShot(options_.loginTransitionMs, this, [this, from, to] {
        delete from.data();
        if (!to)
            return;
        to->show();
        to->raise();
        to->activateWindow();
        emit mainWindowShown(to);
    });
}

void ApplicationShell::ConnectServiceWindows(MainWindow* window) {
    desktop::ConnectServiceWindows(services_, window);
}

void ApplicationShell::SwitchAccount() {
    // switching_ drops repeated requests while a logout is under way.
    if (switching_ || !main_)
        return;
    switching_ = true;
    // The heartbeat stops and the window is disabled during the logout, whose result is ignored.
    main_->StopHeartbeat();
    main_->setEnabled(false);
    api::ApiClient& api = services_.globals.api;
    jobs_.Run<bool>(
        this, [&api](std::stop_token) { return api.Logout(); },
        [this](bool) {
            // Forgotten in memory; the file follows at the next save.
            remembered_.Forget();
            QPointer<MainWindow> from = main_;
            // main_ is cleared before the deletion, so ErrorMessageTarget and BringForward no
            // longer reach the old window.
            main_ = nullptr;
            login_ = CreateLoginWindow();
            delete from.data();
            switching_ = false;
            // If the program was ended during the logout, the new login window is made but never
            // shown.
            if (ended_)
                return;
            login_->show();
            login_->raise();
            login_->activateWindow();
            emit loginWindowShown(login_);
        });
}

FatalErrorReporter::MessageTarget ApplicationShell::ErrorMessageTarget() const {
    MainWindow* window = main_.data();
    // With no main window the target is empty; otherwise its callback removes the window's tray
    // icon.
    if (!window)
        return {};
    return {window, [window] { window->RemoveTrayIcon(); }};
}

void ApplicationShell::BringForward() {
    if (main_) {
        main_->RestoreFromTray();
    } else if (login_) {
        login_->show();
        login_->raise();
        login_->activateWindow();
    }
}

void ApplicationShell::EndNow() {
    // Repeated requests emit programEnded only once.
    if (ended_)
        return;
    ended_ = true;
    emit programEnded();
}

}  // namespace kelvari::desktop
