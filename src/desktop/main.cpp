// kelvari: the desktop client. Start-up, the login window, the event loop, shut-down.

#include <fcntl.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <QStringList>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "core/platform/paths.h"
#include "core/platform/processes.h"
#include "core/startup/startup.h"
#include "desktop/account/login_window.h"
#include "desktop/app/application_shell.h"
#include "desktop/app/fatal_error.h"
#include "desktop/app/main_window.h"
#include "desktop/app/prompts.h"
#include "desktop/app/qt_support.h"
#include "desktop/ui/skin.h"

using namespace kelvari;

namespace {

// A termination request (the session ending, kill, Ctrl+C) ends the program the ordinary way,
// so that Config.ini and the log are written. The handler only writes a byte; the event loop
// reads it.
int signalPipe[2] = {-1, -1};

void OnTerminationSignal(int) {
    const char byte = 1;
    [[maybe_unused]] auto n = ::write(signalPipe[1], &byte, 1);
}

void CatchTerminationSignals() {
    if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    struct sigaction action {};
    action.sa_handler = &OnTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(signal, &action, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
    auto globals = std::make_shared<startup::AppGlobals>();
    desktop::KelvariApplication application(argc, argv);
    application.setQuitOnLastWindowClosed(false);
    desktop::InitialiseDesktopResources();
    desktop::ScopedMessagePump pump;
    desktop::MessageBoxPrompts prompts;
    desktop::FatalErrorReporter reporter(globals->log, prompts);
    // Like the end of the process: nothing else runs, the store and log are written.
    reporter.SetEnd([globals] {
        globals->ShutDown();
        std::fflush(nullptr);
        std::_Exit(0);
    });

    startup::StartupEnvironment environment;
    environment.runDirectory = platform::RunDirectory();
    environment.programFolder = platform::ExecutableDirectory();
    environment.executableName = platform::OwnExecutableName();
    // Qt's own options are already taken out; what is left is positional.
    const QStringList arguments = application.arguments();
    for (qsizetype i = 1; i < arguments.size(); ++i)
        environment.arguments.push_back(arguments[i].toStdString());
    environment.installFatalErrorHandler = [&reporter] { reporter.Install(); };

    if (startup::RunStartupRoutine(*globals, environment) ==
        startup::StartupOutcome::EndWithoutWindow) {
        globals->ShutDown();
        return 0;
    }
    {
        app::TaskHandle task = app::StartTask([globals](int) {
            startup::RunStartupTask(*globals);
            return 0;
        });
        app::CloseTaskHandle(task);
    }

    desktop::ShellOptions options;
    options.arguments = environment.arguments;
    auto shell = std::make_unique<desktop::ApplicationShell>(globals, prompts, options);
    reporter.SetMainWindowSource([&shell] { return shell ? shell->CurrentMainWindow() : nullptr; });
    QObject::connect(shell.get(), &desktop::ApplicationShell::programEnded, &application,
                     [] { QApplication::exit(0); });
    CatchTerminationSignals();
    std::unique_ptr<QSocketNotifier> signalNotifier;
    if (signalPipe[0] >= 0) {
        signalNotifier = std::make_unique<QSocketNotifier>(signalPipe[0], QSocketNotifier::Read);
        QObject::connect(signalNotifier.get(), &QSocketNotifier::activated, &application,
                         [] { QApplication::exit(0); });
    }
    shell->ShowLoginWindow();
    desktop::ApplySkin(application);

    QApplication::exec();

    shell.reset();
    globals->ShutDown();
    // Workers that are still waiting for the service end with the process, as they would on
    // any other way out; nothing of theirs needs to be kept.
    std::fflush(nullptr);
    std::_Exit(0);
}
