/*
 * Wires the main window's request signals to the windows that answer them. Each request builds a
 * new window parented to the main window, and that window deletes itself when closed. The notice
 * display is created once and is owned by the main window. From the top-up checkstand, a balance
 * change refreshes the account bar and a registration request opens at most one application-modal
 * registration window. The lambdas capture `services` by reference, so it must outlive the main
 * window.
 */
#include "desktop/shell/service_windows.h"

#include "core/startup/app_globals.h"
#include "desktop/account/checkstand_window.h"
#include "desktop/account/register_window.h"
#include "desktop/shell/about_window.h"
#include "desktop/shell/desktop_services.h"
#include "desktop/shell/main_window.h"
#include "desktop/shell/notification_window.h"
#include "desktop/shell/release_notes_window.h"

namespace kelvari::desktop {
namespace {

// WA_DeleteOnClose frees the dialog once it closes. open() shows it window-modal and returns at
// once, unlike exec().
void OpenModal(QDialog* window) {
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->open();
}

}  // namespace

void ConnectServiceWindows(DesktopServices& services, MainWindow* window) {
    // Parented to the main window, so it is deleted with it; no pointer to it is kept here.
    new NoticeDisplay(services.globals.notices, services.globals.agent, window);
    // The main window is the context object, so the connection is dropped when that window is
    // destroyed.
    QObject::connect(window, &MainWindow::aboutRequested, window, [&services, window] {
        OpenModal(new AboutWindow(services.globals.agent, window));
    });
    QObject::connect(window, &MainWindow::releaseNotesDue, window, [&services, window] {
        OpenModal(new ReleaseNotesWindow(services.globals.api, services.globals.agent,
                                         services.jobs, window));
    });
    QObject::connect(window, &MainWindow::topUpRequested, window, [&services, window] {
        // The checkstand is returned so that its signals can be connected here.
        CheckstandWindow* checkstand =
            OpenCheckstand(AccountServicesOf(services), window, QStringLiteral("账户充值"), 4, 0);
        QObject::connect(checkstand, &CheckstandWindow::balanceChanged, window,
                         &MainWindow::RefreshAccountBar);
        // "没有账号？": the checkstand has closed; the registration takes its place.
        QObject::connect(
            checkstand, &CheckstandWindow::registrationRequested, window, [&services, window] {
                // Searches only the main window's direct children: while a registration window is
                // open there, a second request opens nothing.
                if (window->findChild<RegisterWindow*>(QString(), Qt::FindDirectChildrenOnly))
                    return;
                auto* registration = new RegisterWindow(AccountServicesOf(services), window);
                registration->setAttribute(Qt::WA_DeleteOnClose);
                // Application-modal, so input to every other window is blocked until it closes.
                registration->setWindowModality(Qt::ApplicationModal);
                registration->show();
                // raise() and activateWindow() put it in front and give it the keyboard focus.
                registration->raise();
                registration->activateWindow();
            });
    });
}

}  // namespace kelvari::desktop
