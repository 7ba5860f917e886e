// desktop_account_screenshots: draws the account windows (registration with its agreement,
// the three pages of password recovery, password change) into PNG files for the README. Run it
// on a real (or virtual) display against a service started with --demo; with the service's
// outbox folder as third argument the recovery goes on to its last page with the mailed code:
//
//   xvfb-run -a -s "-screen 0 1280x800x24" desktop_account_screenshots
//       http://127.0.0.1:8751/v2 docs /tmp/svc/outbox

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDirIterator>
#include <QEventLoop>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QStackedWidget>
#include <QTimer>
#include <cstdio>

#include "core/startup/app_globals.h"
#include "desktop/account/agreement_window.h"
#include "desktop/account/change_password_window.h"
#include "desktop/account/find_password_window.h"
#include "desktop/account/register_window.h"
#include "desktop/app/file_chooser.h"
#include "desktop/app/job_runner.h"
#include "desktop/app/prompts.h"
#include "desktop/app/qt_translations.h"
#include "desktop/app/remembered_login.h"
#include "desktop/shell/desktop_services.h"
#include "desktop/ui/skin.h"

using namespace kelvari;

namespace {

// The messages are printed: nothing may stop the drawing.
class PrintedPrompts : public desktop::Prompts {
public:
    // Printing the kind's title and the text on one line keeps any message from opening a dialog
    // that would block the run.
    void Show(QWidget*, desktop::PromptKind kind, const QString& text) override {
        std::printf("message %s%s\n", qPrintable(Title(kind)), qPrintable(text));
    }
    // Every question is printed and answered Yes, so any confirmation a window asks for lets the
    // flow carry on.
    bool Ask(QWidget*, const QString& text) override {
        std::printf("question %s\n", qPrintable(text));
        return true;
    }
};

// A nested event loop runs for ms milliseconds, so timers, network jobs and repaints go on while
// the tool waits.
void Pause(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// The condition is polled every 100 ms, at most 100 times (about ten seconds), and its last value
// is returned, so a timeout counts against ok instead of ending the run.
bool WaitUntil(const std::function<bool()>& condition) {
    for (int i = 0; i < 100 && !condition(); ++i)
        Pause(100);
    return condition();
}

// The widget's current rendering is grabbed off screen and the outcome is printed, so a failed
// write shows in the log as well as in the result.
bool Save(QWidget* window, const QString& path) {
    const bool saved = window->grab().save(path, "PNG");
    std::printf("%s %s\n", saved ? "wrote" : "could not write", qPrintable(path));
    return saved;
}

// Raising and activating the window, then waiting 400 ms, gives it time to be mapped and painted
// before anything is typed into it or grabbed.
void Show(QWidget* window) {
    window->show();
    window->raise();
    window->activateWindow();
    Pause(400);
}

// The box gets the focus before the text is set, so that moving the focus on to next is a real
// focus-out that runs the box's check; the pause lets the check's feedback paint.
void Type(QLineEdit* box, const QString& text, QWidget* next) {
    box->setFocus();
    box->setText(text);
    next->setFocus();  // leaving the box checks it
    Pause(50);
}

// The newest code in the outbox's mails.
QString NewestCode(const QString& outbox) {
    // An empty result means no readable file in the outbox held a match, or the outbox was empty.
    QString code;
    QDateTime newest;
    QDirIterator it(outbox, QDir::Files);
    const QRegularExpression pattern(QStringLiteral("校验码：(\\d{6})"));
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const auto match = pattern.match(QString::fromUtf8(file.readAll()));
        const QDateTime time = it.fileInfo().lastModified();
        // The first match is always taken, since newest starts invalid; a later one replaces it
        // unless it is older, so with equal times the file iterated last wins.
        if (match.hasMatch() && (code.isEmpty() || time >= newest)) {
            newest = time;
            code = match.captured(1);
        }
    }
    return code;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    // QApplication takes argc by reference and strips Qt's own options, so this check counts only
    // the tool's arguments.
    if (argc < 3) {
        std::fprintf(stderr,
                     "usage: desktop_account_screenshots <service base URL> <folder> [outbox]\n");
        return 2;
    }
    desktop::InitialiseDesktopResources();
    const desktop::QtTranslations qtTranslations;  // as the program has them
    desktop::ApplySkin(application);
    const QString folder = QString::fromLocal8Bit(argv[2]);
    const QString outbox = argc > 3 ? QString::fromLocal8Bit(argv[3]) : QString();
    // The folder and its parents are created; a failure here is not checked and shows up later as
    // failed writes.
    QDir().mkpath(folder);

    startup::AppGlobals globals;
    globals.api.SetBaseUrl(argv[1]);
    PrintedPrompts prompts;
    desktop::DialogFileChooser files;
    desktop::JobRunner jobs;
    desktop::DesktopServices services{globals, prompts, files, jobs};
    const desktop::AccountServices account = desktop::AccountServicesOf(services);
    desktop::RememberedLoginStore remembered(globals.config, globals.credentials);
    // Each step is written as Save(...) && ok, so Save runs first and every picture is still
    // attempted after an earlier failure.
    bool ok = true;

    {
        // A half-filled registration: a name that passed, a medium password, a confirmation
        // that does not match, and the e-mail filled from the QQ number.
        desktop::RegisterWindow w(account);
        Show(&w);
        using R = desktop::RegisterWindow;
        Type(w.RowAt(R::kUserName).box, QStringLiteral("newcomer"), w.RowAt(R::kPassword).box);
        Type(w.RowAt(R::kPassword).box, QStringLiteral("abc123"), w.RowAt(R::kQqNumber).box);
        Type(w.RowAt(R::kConfirmation).box, QStringLiteral("abc12"), w.RowAt(R::kQqNumber).box);
        Type(w.RowAt(R::kQqNumber).box, QStringLiteral("10001"), w.RowAt(R::kUserName).box);
        Pause(300);
        ok = Save(&w, folder + QStringLiteral("/register-window.png")) && ok;
        // The agreement window is opened from the registration window, and the pause lets it paint
        // before it is grabbed.
        desktop::AgreementWindow* agreement = w.OpenAgreement();
        Pause(400);
        ok = Save(agreement, folder + QStringLiteral("/agreement-window.png")) && ok;
        agreement->close();
    }
    {
        desktop::FindPasswordWindow w(account, remembered);
        w.SetUrlOpener(
            [](const QUrl& url) { std::printf("webmail %s\n", qPrintable(url.toString())); });
        Show(&w);
        ok = Save(&w, folder + QStringLiteral("/find-password-account.png")) && ok;
        w.AccountBox()->setText(QStringLiteral("demo1"));
        w.NextButton()->click();
        // The send button belongs to the second page, so the tool waits for the page switch that
        // the account check brings.
        ok = WaitUntil([&] { return w.Pages()->currentIndex() == 1; }) && ok;
        w.SendButton()->click();
        // An active countdown timer is taken as the sign that the code was sent; the 2.3 s pause
        // lets the countdown move before the picture.
        ok = WaitUntil([&] { return w.CountdownTimer()->isActive(); }) && ok;
        Pause(2300);
        ok = Save(&w, folder + QStringLiteral("/find-password-code.png")) && ok;
        // Without an outbox, or when no code is found there, the last recovery page is skipped and
        // ok is left unchanged.
        const QString code = outbox.isEmpty() ? QString() : NewestCode(outbox);
        if (!code.isEmpty()) {
            w.CodeBox()->setText(code);
            w.VerifyButton()->click();
            ok = WaitUntil([&] { return w.Pages()->currentIndex() == 2; }) && ok;
            Type(w.NewPasswordRow().box, QStringLiteral("Demo#1234"), w.ConfirmationRow().box);
            Pause(300);
            ok = Save(&w, folder + QStringLiteral("/find-password-new.png")) && ok;
        }
    }
    {
        desktop::ChangePasswordWindow w(account, remembered);
        Show(&w);
        using C = desktop::ChangePasswordWindow;
        Type(w.RowAt(C::kOldPassword).box, QStringLiteral("demo1234"),
             w.RowAt(C::kNewPassword).box);
        Type(w.RowAt(C::kNewPassword).box, QStringLiteral("Demo#5678"),
             w.RowAt(C::kConfirmation).box);
        Pause(300);
        ok = Save(&w, folder + QStringLiteral("/change-password.png")) && ok;
    }
    // Outstanding jobs are shut down, within the runner's bound, before globals, services and the
    // runner itself go out of scope.
    jobs.ShutDown(desktop::JobRunner::kShutDownBound);
    // The tool exits with 0 only if every wait succeeded and every picture was written, and with 2
    // on a usage error.
    return ok ? 0 : 1;
}
