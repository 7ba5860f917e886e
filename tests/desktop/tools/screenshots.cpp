// desktop_screenshots: draws the login window and the main window (the batch order tab, the
// address page and the consumption page) after logging in to the demo account into PNG files,
// for the README. Run it on a real (or virtual) display against a service started with --demo:
//
//   xvfb-run -a -s "-screen 0 1280x800x24" desktop_screenshots http://127.0.0.1:8640/v2 docs

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QEventLoop>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <cstdio>
#include <memory>

#include "core/startup/app_globals.h"
#include "desktop/account/login_window.h"
#include "desktop/app/application_shell.h"
#include "desktop/app/file_chooser.h"
#include "desktop/app/prompts.h"
#include "desktop/ui/skin.h"

using namespace kelvari;

namespace {

void Pause(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

bool Save(QWidget* window, const QString& path) {
    const bool saved = window->grab().save(path, "PNG");
    std::printf("%s %s\n", saved ? "wrote" : "could not write", qPrintable(path));
    return saved;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: desktop_screenshots <service base URL> <folder>\n");
        return 2;
    }
    desktop::InitialiseDesktopResources();
    const QString folder = QString::fromLocal8Bit(argv[2]);
    QDir().mkpath(folder);

    startup::AppGlobals globals;
    globals.api.SetBaseUrl(argv[1]);
    desktop::MessageBoxPrompts prompts;
    desktop::DialogFileChooser files;
    desktop::ShellOptions options;
    options.loginTransitionMs = 300;
    desktop::ApplicationShell shell(globals, prompts, files, options);
    desktop::LoginWindow* login = shell.ShowLoginWindow();
    desktop::ApplySkin(application);
    login->AccountBox()->setText(QStringLiteral("demo1"));
    login->PasswordBox()->setText(QStringLiteral("demo1234"));
    login->RememberBox()->setChecked(true);
    Pause(600);
    bool ok = Save(login, folder + QStringLiteral("/login-window.png"));

    login->LoginButton()->click();
    for (int i = 0;
         i < 100 && !(shell.CurrentMainWindow() && shell.CurrentMainWindow()->isVisible()); ++i)
        Pause(100);
    desktop::MainWindow* main = shell.CurrentMainWindow();
    if (!main || !main->isVisible()) {
        std::fprintf(stderr, "the login did not reach the main window\n");
        return 1;
    }
    main->resize(1000, 640);
    Pause(800);
    ok = Save(main, folder + QStringLiteral("/main-window.png")) && ok;
    main->findChild<QTabWidget*>(QStringLiteral("高级选择夹1"))->setCurrentIndex(1);
    Pause(300);
    ok = Save(main, folder + QStringLiteral("/main-window-settings.png")) && ok;
    main->ShowSettingsPage(1);
    Pause(300);
    ok = Save(main, folder + QStringLiteral("/main-window-records.png")) && ok;
    return ok ? 0 : 1;
}
