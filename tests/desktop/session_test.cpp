/*
 * Drives the ApplicationShell through whole sessions against a running service. NewShell builds it
 * with a 100 ms login transition and a chosen first heartbeat period. LogIn fills the login
 * window, clicks and waits for the main window to be visible and active. The tests follow control
 * from the login window to the main window and back: the handover after the transition, the return
 * to an empty login window when a heartbeat is rejected or the account is switched, and the
 * registration windows reached from login and checkstand. The heartbeat tests run their own
 * service or a loopback server, so each sets the answer that sets or stops the heartbeat timer.
 */
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>
#include <QToolButton>

#include "core/http/loopback_server.h"
#include "desktop/account/checkstand_window.h"
#include "desktop/account/register_window.h"
#include "desktop/shell/application_shell.h"
#include "service_fixture.h"
#include "support/answers.h"

namespace kelvari::desktop {
namespace {

using testing::Control;
using testing::ShowActive;
using testing::WaitFor;

// The shell with short periods: a 100 ms login transition and the given first heartbeat period.
std::unique_ptr<ApplicationShell> NewShell(testing::Globals& g, int heartbeatMs = 60 * 1000) {
    // The shell takes its periods from ShellOptions, so the tests can cut the one-minute default
    // heartbeat to 50 ms and see several beats quickly.
    ShellOptions options;
    options.loginTransitionMs = 100;
    options.heartbeatPeriodMs = heartbeatMs;
    return std::make_unique<ApplicationShell>(*g, g.prompts, g.files, options);
}

// Logs in from the shell's login window and waits for the main window.
MainWindow* LogIn(ApplicationShell& shell, const QString& account, const QString& password,
                  bool remember = false) {
    LoginWindow* login = shell.ShowLoginWindow();
    login->AccountBox()->setText(account);
    login->PasswordBox()->setText(password);
    // remember sets both the remember box and the auto-login box; with true, the login is written
    // to the config file.
    login->RememberBox()->setChecked(remember);
    login->AutoLoginBox()->setChecked(remember);
    login->LoginButton()->click();
    // Returns nullptr when the main window never shows or never activates in time, so callers fail
    // at ASSERT_TRUE(main).
    if (!WaitFor(
            [&] { return shell.CurrentMainWindow() && shell.CurrentMainWindow()->isVisible(); }))
        return nullptr;
    // The heartbeat starts with the first activation.
    if (!QTest::qWaitForWindowActive(shell.CurrentMainWindow(), 3000))
        return nullptr;
    return shell.CurrentMainWindow();
}

class SessionTest : public testing::ServiceSuite {};

TEST_F(SessionTest, LoginHandsOverToTheMainWindowAfterTheDelay) {
    auto shell = NewShell(g);
    LoginWindow* login = shell->ShowLoginWindow();
    // The QPointer turns null when the login window is destroyed, which is how the test sees it
    // go.
    QPointer<LoginWindow> watched(login);
    QSignalSpy shown(shell.get(), &ApplicationShell::mainWindowShown);
    login->AccountBox()->setText(QStringLiteral("demo1"));
    login->PasswordBox()->setText(QStringLiteral("demo1234"));
    login->LoginButton()->click();
    // The main window exists as soon as the login succeeds, before the transition ends and it is
    // shown.
    ASSERT_TRUE(WaitFor([&] { return shell->CurrentMainWindow() != nullptr; }));
    // During the transition the login window stays, its button disabled, the main window hidden.
    EXPECT_TRUE(watched);
    EXPECT_FALSE(shell->CurrentMainWindow()->isVisible());
    ASSERT_TRUE(WaitFor([&] { return shown.count() == 1; }));
    // Once mainWindowShown has fired, the login window has been destroyed.
    EXPECT_FALSE(watched);
    MainWindow* main = shell->CurrentMainWindow();
    EXPECT_TRUE(main->isVisible());
    // The label is built from demo1's account in the service's demo data: the VIP grade and a
    // balance of 1,000.00 with a thousands separator.
    EXPECT_EQ(Control<QLabel>(main, "账户提示")->text(),
              QStringLiteral("您好，尊敬的『VIP』demo1，当前余额：1,000.00 元"));
    // prompts records every message the shell would show; empty means the login showed none.
    EXPECT_TRUE(prompts.shown.empty());
    // The service's notices were fetched in the background, in the service's order.
    ASSERT_TRUE(WaitFor([&] { return g->notices.Size() == 2; }));
    // TakeFirst removes the front notice; its duration is in milliseconds.
    std::optional<app::Notice> first = g->notices.TakeFirst();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->message, "欢迎使用 Kelvari");
    EXPECT_EQ(first->durationMs, 20000);
}

TEST_F(SessionTest, RejectedHeartbeatReturnsToAnEmptyLoginWindow) {
    AddUser("beat01", "beat0123");
    auto shell = NewShell(g, 50);
    // loginWindowShown counts every login window, including the one LogIn opens, so a count of 2
    // means a return to login.
    QSignalSpy loginShown(shell.get(), &ApplicationShell::loginWindowShown);
    MainWindow* main = LogIn(*shell, QStringLiteral("beat01"), QStringLiteral("beat0123"), true);
    ASSERT_TRUE(main);
    // Because remember was true, the config file already has a [login] section during the session.
    EXPECT_NE(g.ConfigFile().find("[login]"), std::string::npos);
    QPointer<MainWindow> watched(main);

    // A password change elsewhere ends every other session of the account.
    api::ApiClient other(nullptr, service_->BaseUrl());
    ASSERT_TRUE(AnswerOk(other.Login("beat01", "beat0123", api::kProductWord)));
    ASSERT_TRUE(AnswerOk(other.ChangePassword("beat0123", "beat4567")));

    ASSERT_TRUE(WaitFor([&] { return loginShown.count() == 2; }));
    // The main window is destroyed, not just hidden.
    EXPECT_FALSE(watched);
    LoginWindow* fresh = shell->CurrentLoginWindow();
    ASSERT_TRUE(fresh);
    // The new login window starts empty although the old login was remembered.
    EXPECT_EQ(fresh->AccountBox()->text(), QString());
    EXPECT_EQ(fresh->PasswordBox()->text(), QString());
    EXPECT_FALSE(fresh->RememberBox()->isChecked());
    EXPECT_FALSE(fresh->AutoLoginBox()->isChecked());
    EXPECT_TRUE(prompts.shown.empty());  // no message
    // The shell's API client has dropped its token on the way back.
    EXPECT_TRUE(g->api.GetToken().empty());

    // Closing the program now writes Config.ini without the remembered login.
    QSignalSpy ended(shell.get(), &ApplicationShell::programEnded);
    Control<QToolButton>(fresh, "Close")->click();
    EXPECT_EQ(ended.count(), 1);
    // Destroying the shell and shutting down the globals is what leaves the config file final, so
    // it is read only after both.
    shell.reset();
    g->ShutDown();
    EXPECT_EQ(g.ConfigFile().find("login"), std::string::npos) << g.ConfigFile();
}

TEST_F(SessionTest, SwitchingTheAccountFromTheMenuLogsOut) {
    auto shell = NewShell(g);
    QSignalSpy loginShown(shell.get(), &ApplicationShell::loginWindowShown);
    MainWindow* main = LogIn(*shell, QStringLiteral("demo1"), QStringLiteral("demo1234"));
    ASSERT_TRUE(main);
    ASSERT_FALSE(g->api.GetToken().empty());
    // The first main-menu action switches the account. It logs out with no message and leaves no
    // current main window.
    main->MainMenu()->actions().first()->trigger();  // 切换账号(&T)
    ASSERT_TRUE(WaitFor([&] { return loginShown.count() == 2; }));
    EXPECT_EQ(shell->CurrentMainWindow(), nullptr);
    EXPECT_TRUE(g->api.GetToken().empty());
    EXPECT_TRUE(prompts.shown.empty());
}

TEST_F(SessionTest, ANewRegistrationIsFilledIntoTheLoginWindow) {
    auto shell = NewShell(g);
    LoginWindow* login = shell->ShowLoginWindow();
    login->AccountBox()->setText(QStringLiteral("someone1"));
    login->PasswordBox()->setText(QStringLiteral("old12345"));
    // The signal is emitted directly instead of clicking; the registration window opens as a child
    // of the login window.
    emit login->registrationRequested();
    QPointer<RegisterWindow> registration = login->findChild<RegisterWindow*>();
    ASSERT_TRUE(registration);
    // Each row's field is checked right after its text is set, so every row has been validated
    // before the submit.
    auto enter = [&](RegisterWindow::Row row, const QString& text) {
        registration->RowAt(row).box->setText(text);
        registration->RowAt(row).field->Check();
    };
    enter(RegisterWindow::kUserName, QStringLiteral("fresh002"));
    enter(RegisterWindow::kPassword, QStringLiteral("fresh234"));
    enter(RegisterWindow::kConfirmation, QStringLiteral("fresh234"));
    enter(RegisterWindow::kQqNumber, QStringLiteral("20003"));
    enter(RegisterWindow::kEmail, QStringLiteral("fresh002@example.com"));
    registration->AgreeBox()->setChecked(true);
    registration->SubmitButton()->click();
    // The registration window is gone after a successful submit. On a timeout, the count of shown
    // prompts is printed to hint at a refused form.
    ASSERT_TRUE(WaitFor([&] { return registration.isNull(); })) << prompts.shown.size();
    // The new user name replaces someone1, and the old password is cleared rather than kept.
    EXPECT_EQ(login->AccountBox()->text(), QStringLiteral("fresh002"));
    EXPECT_EQ(login->PasswordBox()->text(), QString());
}

TEST_F(SessionTest, TheCheckstandsNoAccountLinkOpensTheRegistration) {
    auto shell = NewShell(g);
    MainWindow* main = LogIn(*shell, QStringLiteral("demo1"), QStringLiteral("demo1234"));
    ASSERT_TRUE(main);
    // The fifth menu action opens the checkstand as a child of the main window.
    main->MainMenu()->actions().at(4)->trigger();  // 账户充值(&U)
    QPointer<CheckstandWindow> checkstand = main->findChild<CheckstandWindow*>();
    ASSERT_TRUE(checkstand);
    Control<QPushButton>(checkstand, "超级按钮2")->click();  // 没有账号？
    // The link closes the checkstand and opens a visible, modal registration window under the main
    // window.
    ASSERT_TRUE(WaitFor([&] { return checkstand.isNull(); }));
    auto* registration = main->findChild<RegisterWindow*>();
    ASSERT_TRUE(registration);
    EXPECT_TRUE(registration->isVisible());
    EXPECT_TRUE(registration->isModal());
}

// A service started for one test, with its own heartbeat period.
struct OwnService {
    // Starts a demo service with the given extra arguments; Started() and Error() tell whether it
    // came up.
    explicit OwnService(std::vector<std::string> extra)
        : service({.demo = true, .extraArguments = std::move(extra)}) {}
    kelvari::testing::ServiceProcess service;
};

TEST(SessionHeartbeat, PeriodComesFromTheAnswer) {
    struct Case {
        const char* seconds;
        bool running;
        int interval;
    };
    // Each case gets a fresh service, globals and shell. An answer of 120 seconds becomes a 120000
    // ms period, and 0 stops the timer.
    for (const Case& c : {Case{"120", true, 120 * 1000}, Case{"0", false, 0}}) {
        OwnService own({"--heartbeat-seconds", c.seconds});
        ASSERT_TRUE(own.service.Started()) << own.service.Error();
        testing::Globals g;
        // The globals' client is pointed at this case's own service.
        g->api.SetBaseUrl(own.service.BaseUrl());
        auto shell = NewShell(g, 50);
        MainWindow* main = LogIn(*shell, QStringLiteral("demo1"), QStringLiteral("demo1234"));
        ASSERT_TRUE(main) << c.seconds;
        QTimer* timer = main->HeartbeatTimer();
        // The timer starts at 50 ms; the wait ends once the first heartbeat answer has changed the
        // interval or stopped the timer.
        ASSERT_TRUE(WaitFor([&] { return timer->interval() != 50 || !timer->isActive(); }))
            << c.seconds;
        EXPECT_EQ(timer->isActive(), c.running) << c.seconds;
        if (c.running) {
            EXPECT_EQ(timer->interval(), c.interval);
        }
        // Neither answer logs out.
        EXPECT_EQ(shell->CurrentMainWindow(), main);  // still logged in
    }
}

TEST(SessionHeartbeat, AnAnswerThatIsNoNumberStopsIt) {
    using http::testing::Answer;
    // Heartbeats are counted from the server's handler, hence atomic.
    std::atomic<int> heartbeats{0};
    // Heartbeat requests get the body x, which is no number. Every other request gets the same
    // JSON account for x1, enough for the login to complete.
    http::testing::LoopbackServer server([&](const http::testing::SeenRequest& r) {
        if (r.head.find("/v2/heartbeat") != std::string::npos) {
            ++heartbeats;
            return Answer("HTTP/1.1 200 OK", "", "x");
        }
        return Answer("HTTP/1.1 200 OK", "Content-Type: application/json\r\n",
                      R"({"username":"x1","email":"x1@example.com","imoney":0,"commission":1})");
    });
    testing::Globals g;
    g->api.SetBaseUrl(server.Url("/v2"));
    auto shell = NewShell(g, 50);
    MainWindow* main = LogIn(*shell, QStringLiteral("x1"), QStringLiteral("x1pass"));
    ASSERT_TRUE(main);
    ASSERT_TRUE(WaitFor([&] { return !main->HeartbeatTimer()->isActive(); }));
    // After the timer stops, 150 ms, three 50 ms periods, would reveal any later beat. Exactly one
    // was sent, and the session stays.
    QTest::qWait(150);
    EXPECT_EQ(heartbeats.load(), 1);
    EXPECT_EQ(shell->CurrentMainWindow(), main);
}

TEST(SessionHeartbeat, NetworkFailuresAreIgnored) {
    // No extra arguments: the service's default heartbeat answer applies.
    OwnService own({});
    ASSERT_TRUE(own.service.Started()) << own.service.Error();
    testing::Globals g;
    testing::ScriptedPrompts& prompts = g.prompts;
    g->api.SetBaseUrl(own.service.BaseUrl());
    auto shell = NewShell(g, 50);
    MainWindow* main = LogIn(*shell, QStringLiteral("demo1"), QStringLiteral("demo1234"));
    ASSERT_TRUE(main);
    // With the service stopped, each following heartbeat fails at the network level.
    own.service.Stop();
    QTest::qWait(400);  // several heartbeats, every one without an answer
    EXPECT_EQ(shell->CurrentMainWindow(), main);
    EXPECT_TRUE(main->HeartbeatTimer()->isActive());
    EXPECT_EQ(main->HeartbeatTimer()->interval(), 50);
    // The token and the 50 ms period both survive, and no message is shown.
    EXPECT_FALSE(g->api.GetToken().empty());
    EXPECT_TRUE(prompts.shown.empty());
}

}  // namespace
}  // namespace kelvari::desktop
