// kelvari: the desktop client. Start-up, the login window, the event loop, shut-down.

#include <fcntl.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <QStringList>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "core/platform/paths.h"
#include "core/platform/processes.h"
#include "core/startup/startup.h"
#include "desktop/account/login_window.h"
#include "desktop/app/fatal_error.h"
#include "desktop/app/file_chooser.h"
#include "desktop/app/prompts.h"
#include "desktop/app/qt_support.h"
#include "desktop/app/qt_translations.h"
#include "desktop/app/single_instance.h"
#include "desktop/app/system_keyring.h"
#include "desktop/app/window_placement.h"
#include "desktop/shell/application_shell.h"
#include "desktop/shell/main_window.h"
#include "desktop/ui/skin.h"
#include "desktop/ui/window_shadow.h"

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

constexpr char kUsage[] =
    "Usage: kelvari [QT-OPTIONS] [OLD-FILE [-N]]\n"
    "\n"
    "Desktop client of Kelvari, the empty-parcel waybill service: log in, pick a courier\n"
    "company and a sender, order waybills for many receivers at once, query and cancel\n"
    "orders, export tables, keep sender addresses, top up and install plugins.\n"
    "\n"
    "Arguments (given by the updater after an update):\n"
    "  OLD-FILE   a file the update left behind, deleted at start-up (only inside the\n"
    "             program's folder or the run directory)\n"
    "  -N         show the release notes once the main window is up\n"
    "\n"
    "Options:\n"
    "  -h, --help  show this text and end\n"
    "  Qt's own options (-platform NAME, -style NAME, ...) are accepted as well.\n"
    "\n"
    "Environment:\n"
    "  KELVARI_API_URL         the service's base address (default http://127.0.0.1:8640/v2)\n"
    "  KELVARI_HOME            the run directory holding Config.ini, logs/ and plugins (default\n"
    "                          the program's folder when writable and not an installed bin/,\n"
    "                          else $XDG_DATA_HOME/kelvari or ~/.local/share/kelvari)\n"
    "  KELVARI_CREDENTIAL_KEY  the key of the remembered password\n"
    "  KELVARI_CHAT_URL        the web chat host of the about window\n"
    "  KELVARI_PLUGIN_KEY      the key that signs the plugin catalogue (64 hex digits or\n"
    "                          Base64); without it no plugin is installed\n"
    "  KELVARI_PLUGIN_ALLOW_HTTP  1: take plugins over plain http from hosts off this machine\n";

// --help is answered before anything needs a display.
bool AsksForHelp(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0)
            return true;
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    if (AsksForHelp(argc, argv)) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    startup::AppGlobals globals;
    desktop::KelvariApplication application(argc, argv);
    application.setQuitOnLastWindowClosed(false);
    const desktop::QtTranslations qtTranslations;
    if (!qtTranslations.Loaded())
        std::fputs(
            "kelvari: Qt's Chinese translations are missing (qt6-translations-l10n); "
            "standard buttons stay English\n",
            stderr);
    desktop::InitialiseDesktopResources();
    desktop::OnScreenKeeper onScreen;
    application.installEventFilter(&onScreen);
    desktop::ShadowImages shadowImages;
    desktop::MessageBoxPrompts prompts;
    desktop::DialogFileChooser files;
    desktop::FatalErrorReporter reporter(globals.log, prompts);
    // After a fatal error nothing else may run: the store and the log are written and the
    // process ends on the spot.
    reporter.SetEnd([&globals] {
        globals.ShutDown();
        std::fflush(nullptr);
        std::_Exit(0);
    });

    startup::StartupEnvironment environment;
    try {
        environment.runDirectory = platform::RunDirectory();
    } catch (const std::exception& e) {
        // Without a folder of its own the program would have nowhere safe for Config.ini.
        std::fprintf(stderr, "kelvari: %s\n", e.what());
        prompts.Show(nullptr, desktop::PromptKind::Error,
                     QStringLiteral("无法确定用户目录，请设置 HOME 环境变量后重新启动。"));
        return 1;
    }
    // Qt's own options are already taken out; what is left is positional.
    const QStringList arguments = application.arguments().mid(1);
    // Before Config.ini is opened: a second copy must not read or write it.
    desktop::SingleInstance instance;
    switch (instance.Claim(environment.runDirectory, arguments)) {
        case desktop::SingleInstance::Role::Primary:
            break;
        case desktop::SingleInstance::Role::HandedOver:
            return 0;
        case desktop::SingleInstance::Role::NoAnswer:
            prompts.Show(nullptr, desktop::PromptKind::Error,
                         QStringLiteral("程序已在运行，但没有应答，请稍后再试。"));
            return 1;
    }
    environment.keyring = std::make_shared<desktop::SystemKeyring>();
    environment.programFolder = platform::ExecutableDirectory();
    environment.executableName = platform::OwnExecutableName();
    for (const QString& argument : arguments)
        environment.arguments.push_back(argument.toStdString());
    environment.installFatalErrorHandler = [&reporter] { reporter.Install(); };

    startup::MapSkinKit(globals, environment.programFolder);
    if (startup::RunStartupRoutine(globals, environment) ==
        startup::StartupOutcome::EndWithoutWindow) {
        globals.ShutDown();
        return 0;
    }

    desktop::ShellOptions options;
    options.arguments = environment.arguments;
    options.shadowImages = &shadowImages;
    auto shell = std::make_unique<desktop::ApplicationShell>(globals, prompts, files, options);
    shell->Jobs().Run(shell.get(),
                      [&globals](std::stop_token) { startup::RunStartupTask(globals); });
    reporter.SetMessageTarget([&shell] {
        return shell ? shell->ErrorMessageTarget() : desktop::FatalErrorReporter::MessageTarget{};
    });
    QObject::connect(shell.get(), &desktop::ApplicationShell::programEnded, &application,
                     [] { QApplication::exit(0); });
    QObject::connect(&instance, &desktop::SingleInstance::argumentsReceived, shell.get(),
                     [&globals, &shell](const QStringList& handed) {
                         globals.log.LogInfo("再次启动，已转到运行中的程序：" +
                                             desktop::FromQt(handed.join(QLatin1Char(' '))));
                         shell->BringForward();
                     });
    CatchTerminationSignals();
    std::unique_ptr<QSocketNotifier> signalNotifier;
    if (signalPipe[0] >= 0) {
        signalNotifier = std::make_unique<QSocketNotifier>(signalPipe[0], QSocketNotifier::Read);
        QObject::connect(signalNotifier.get(), &QSocketNotifier::activated, &application,
                         [] { QApplication::exit(0); });
    }
    shell->ShowLoginWindow();
    desktop::ApplySkin(application);
    startup::AttachSkin(globals, environment.programFolder);

    QApplication::exec();

    // The windows go, the jobs still running are asked to stop and waited for (a service call
    // ends within the client's time-out); then the store and the log are written.
    if (!shell->ShutDown()) {
        // A job that ignores its stop: nothing can be destroyed under it, so end here.
        globals.log.LogError("后台任务未能在退出前结束");
        globals.ShutDown();
        std::fflush(nullptr);
        std::_Exit(1);
    }
    reporter.SetMessageTarget({});
    shell.reset();
    globals.ShutDown();
    return 0;
}
