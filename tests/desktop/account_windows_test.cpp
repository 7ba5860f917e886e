/*
 * Drives the registration, password recovery and password change windows, and the links that open
 * them, against a running service from ServiceSuite. The helpers read the recorded prompts as
 * title plus text. They log in with a client of their own to prove which password the service now
 * accepts. They save and reread the remembered login section of the config, and they scan the
 * service's outbox files for mails to an address and the six-digit code in them. A typical test
 * fills rows by setting text and calling Check, then clicks a button. It then uses WaitFor until
 * the button is enabled again or the window hides, and finally inspects the last prompt and which
 * boxes were cleared.
 */
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTextEdit>
#include <QTimer>
#include <filesystem>
#include <regex>

#include "core/api/cipher.h"
#include "desktop/account/agreement_window.h"
#include "desktop/account/change_password_window.h"
#include "desktop/account/find_password_window.h"
#include "desktop/account/register_window.h"
#include "desktop/shell/application_shell.h"
#include "service_fixture.h"
#include "support/answers.h"

namespace kelvari::desktop {
namespace {

using testing::Control;
using testing::ShowActive;
using testing::WaitFor;

// prompts.shown holds the prompts the windows raised, oldest first, and prompts.answers supplies
// the replies to question prompts.
class AccountWindowsTest : public testing::ServiceSuite {
protected:
    // Fills the box and checks it, as typing and leaving it does.
    static void Enter(const FieldRow& row, const QString& text) {
        row.box->setText(text);
        row.field->Check();
    }
    // The prompts shown so far as "title text".
    QStringList Shown() const {
        QStringList list;
        for (const auto& p : prompts.shown)
            list << p.title + p.text;
        return list;
    }
    QString LastShown() const {
        // Returns an empty string when nothing has been shown, so a comparison fails instead of
        // reading past the end.
        return prompts.shown.empty() ? QString()
                                     : prompts.shown.back().title + prompts.shown.back().text;
    }
    bool LogsIn(const std::string& name, const std::string& password) {
        // Uses a client of its own, pointed at the service's base URL, so the check starts from no
        // session and proves only what the service accepts.
        api::ApiClient client;
        client.SetBaseUrl(service_->BaseUrl());
        return client.Login(name, password, api::kProductWord).Ok();
    }
    // A remembered login in Config.ini, as the login window writes it.
    void Remember(const std::string& account, const std::string& password) {
        app::TextMap login;
        login.SetText("account", account);
        // The password is saved encrypted. That is why later checks can only test the saved
        // password for emptiness, and why the plain new password is searched for in the file
        // separately.
        login.SetText("password", g->credentials.Encrypt(password));
        login.SetBoolean("auto", true);
        g->config.SetSection("login", login);
        ASSERT_TRUE(g->config.Save());
    }
    app::TextMap RememberedLogin() {
        app::TextMap login;
        // Reopens the config file before reading, so what a window saved to disk is what gets
        // compared.
        g->config.Open(g.ConfigPath(), true);
        g->config.GetSection("login", login);
        return login;
    }
    // The latest code mailed to the address, read from the stand-in's outbox.
    std::string CodeMailedTo(const std::string& address) {
        std::string code;
        // Starts as a default time; the code.empty() test below lets the first matching mail win
        // whatever its time.
        std::filesystem::file_time_type newest{};
        for (const std::string& path : service_->OutboxFiles()) {
            const std::string mail = kelvari::testing::ReadFileBytes(path);
            std::smatch m;
            // A mail counts only if it is addressed to exactly this address and carries the label
            // followed by six digits; m[1] holds those digits.
            if (mail.find("To: <" + address + ">") == std::string::npos ||
                !std::regex_search(mail, m, std::regex("校验码：(\\d{6})")))
                continue;
            const auto time = std::filesystem::last_write_time(path);
            // Ties use >=, so of two mails with the same write time the one listed later wins.
            // With no match at all an empty string comes back, which the caller's size check of 6
            // rejects.
            if (code.empty() || time >= newest) {
                newest = time;
                code = m[1].str();
            }
        }
        return code;
    }
    // Counts every outbox file addressed to the address, with or without a code, so a refused
    // resend can be shown to have written no mail.
    std::size_t MailsTo(const std::string& address) {
        std::size_t count = 0;
        for (const std::string& path : service_->OutboxFiles())
            if (kelvari::testing::ReadFileBytes(path).find("To: <" + address + ">") !=
                std::string::npos)
                ++count;
        return count;
    }
};

// --- registration ---------------------------------------------------------------------------

void FillRegistration(RegisterWindow& w, const QString& name, const QString& password,
                      const QString& qq, const QString& email) {
    // Repeats the fixture's Enter, because this free function cannot reach that protected member.
    auto enter = [](const FieldRow& row, const QString& text) {
        row.box->setText(text);
        row.field->Check();
    };
    enter(w.RowAt(RegisterWindow::kUserName), name);
    // The password is entered before the confirmation, because the stale-confirmation case below
    // shows that the confirmation's check depends on the password current when it runs.
    enter(w.RowAt(RegisterWindow::kPassword), password);
    enter(w.RowAt(RegisterWindow::kConfirmation), password);
    enter(w.RowAt(RegisterWindow::kQqNumber), qq);
    enter(w.RowAt(RegisterWindow::kEmail), email);
}

// The agreement is never ticked. So the first four cases show that form faults are reported ahead
// of the agreement, and each of the five clicks raises exactly one prompt, in the order listed
// below.
TEST_F(AccountWindowsTest, RegistrationFormMessagesComeBeforeAnyRequest) {
    RegisterWindow w(g.Account());
    ASSERT_TRUE(ShowActive(&w));
    EXPECT_EQ(w.windowTitle(), QStringLiteral("用户注册"));
    EXPECT_EQ(w.RowAt(RegisterWindow::kUserName).box->objectName(), QStringLiteral("编辑框2"));
    EXPECT_EQ(w.RowAt(RegisterWindow::kUserName).box->accessibleName(), QStringLiteral("用户名："));
    EXPECT_EQ(w.RowAt(RegisterWindow::kEmail).message->text(), QStringLiteral("用作找回密码"));
    EXPECT_FALSE(w.RowAt(RegisterWindow::kEmail).tick->isVisible());

    // Nothing visited at all.
    w.SubmitButton()->click();
    // One box left empty.
    FillRegistration(w, "newcomer1", "abc123", "10001", "newcomer1@example.com");
    // The box is cleared after the fill without Check, leaving the QQ row empty, which gives the
    // incomplete message rather than the error one.
    w.RowAt(RegisterWindow::kQqNumber).box->clear();
    w.SubmitButton()->click();
    // A box that failed its check.
    FillRegistration(w, "abcd", "abc123", "10001", "newcomer1@example.com");
    w.SubmitButton()->click();
    // A confirmation checked before the password was changed.
    FillRegistration(w, "newcomer1", "abc123", "10001", "newcomer1@example.com");
    // The confirmation was checked against abc123, and changing and rechecking only the password
    // leaves the two unequal, which is reported as an error.
    w.RowAt(RegisterWindow::kPassword).box->setText(QStringLiteral("abc999"));
    w.RowAt(RegisterWindow::kPassword).field->Check();
    w.SubmitButton()->click();
    // Everything right but the agreement.
    FillRegistration(w, "newcomer1", "abc123", "10001", "newcomer1@example.com");
    w.SubmitButton()->click();
    EXPECT_EQ(Shown(),
              (QStringList{QStringLiteral("错误：用户注册信息不完整，请根据提示进行填写！"),
                           QStringLiteral("错误：用户注册信息不完整，请根据提示进行填写！"),
                           QStringLiteral("错误：用户注册信息存在错误，请更正后提交！"),
                           QStringLiteral("错误：用户注册信息存在错误，请更正后提交！"),
                           QStringLiteral("错误：请阅读并同意用户注册协议！")}));
    EXPECT_EQ(w.SubmitButton()->text(), QStringLiteral("确认开通注册"));
    EXPECT_TRUE(w.SubmitButton()->isEnabled());
    // None of the refused submits made a request, so the account still cannot log in.
    EXPECT_FALSE(LogsIn("newcomer1", "abc123"));
}

TEST_F(AccountWindowsTest, OnlyConfirmingTheAgreementTicksTheBox) {
    RegisterWindow w(g.Account());
    ASSERT_TRUE(ShowActive(&w));
    QPointer<AgreementWindow> agreement = w.OpenAgreement();
    ASSERT_TRUE(WaitFor([&] { return agreement->isVisible(); }));
    const QString text = RegistrationAgreementText();
    // Five CRLF separators lie between six numbered points, each point starting with its number, a
    // dot and a space.
    EXPECT_EQ(text.count(QStringLiteral("\r\n")), 5);
    for (int point = 1; point <= 6; ++point)
        EXPECT_TRUE(text.contains(QStringLiteral("%1. ").arg(point))) << point;
    EXPECT_TRUE(agreement->TextBox()->isReadOnly());
    agreement->close();
    // The QPointer turning null shows the window was deleted on close, not just hidden.
    ASSERT_TRUE(WaitFor([&] { return agreement.isNull(); }));
    EXPECT_FALSE(w.AgreeBox()->isChecked());

    w.AgreementLink()->click();
    // The link opens a fresh agreement as a child of w, which is why findChild can reach it.
    agreement = w.findChild<AgreementWindow*>();
    ASSERT_TRUE(agreement);
    EXPECT_EQ(agreement->ConfirmButton()->text(), QStringLiteral("确认并同意"));
    agreement->ConfirmButton()->click();
    EXPECT_TRUE(w.AgreeBox()->isChecked());
}

TEST_F(AccountWindowsTest, AValidQqNumberFillsTheEmail) {
    RegisterWindow w(g.Account());
    ASSERT_TRUE(ShowActive(&w));
    QLineEdit* qq = w.RowAt(RegisterWindow::kQqNumber).box;
    // Real key clicks and a focus change drive the row, rather than Check. The check may finish
    // later, hence the WaitFor.
    qq->setFocus();
    QTest::keyClicks(qq, QStringLiteral("10001"));
    w.RowAt(RegisterWindow::kUserName).box->setFocus();  // leaving the box checks it
    ASSERT_TRUE(WaitFor([&] { return w.RowAt(RegisterWindow::kQqNumber).field->IsValid(); }));
    // The email is built as the QQ number at the provider's domain, and it is validated too, so
    // its tick shows.
    EXPECT_EQ(w.RowAt(RegisterWindow::kEmail).box->text(), QStringLiteral("10001@qq.com"));
    EXPECT_TRUE(w.RowAt(RegisterWindow::kEmail).field->IsValid());
    EXPECT_TRUE(w.RowAt(RegisterWindow::kEmail).tick->isVisible());
}

TEST_F(AccountWindowsTest, RefusedRegistrationsClearWhatTheMessageIsAbout) {
    AddUser("taken01", "taken01pass");
    RegisterWindow w(g.Account());
    ASSERT_TRUE(ShowActive(&w));
    w.AgreeBox()->setChecked(true);

    FillRegistration(w, "taken01", "abc123", "10001", "other01@example.com");
    w.SubmitButton()->click();
    // While the request runs, the button shows the submitting label and is disabled; its being
    // enabled again marks the answer.
    EXPECT_EQ(w.SubmitButton()->text(), QStringLiteral("正在提交"));
    EXPECT_FALSE(w.SubmitButton()->isEnabled());
    ASSERT_TRUE(WaitFor([&] { return w.SubmitButton()->isEnabled(); }));
    EXPECT_EQ(LastShown(), QStringLiteral("失败：用户名已被注册，请换一个"));
    // A taken user name clears the name, password and confirmation rows but keeps the email.
    for (auto row :
         {RegisterWindow::kUserName, RegisterWindow::kPassword, RegisterWindow::kConfirmation})
        EXPECT_EQ(w.RowAt(row).box->text(), QString()) << row;
    EXPECT_EQ(w.RowAt(RegisterWindow::kEmail).box->text(), QStringLiteral("other01@example.com"));
    EXPECT_EQ(w.SubmitButton()->text(), QStringLiteral("确认开通注册"));

    // A taken email clears only the email row, while the name and confirmation keep their text and
    // the window stays open.
    FillRegistration(w, "other01", "abc123", "10001", "taken01@example.com");
    w.SubmitButton()->click();
    ASSERT_TRUE(WaitFor([&] { return w.SubmitButton()->isEnabled(); }));
    EXPECT_TRUE(LastShown().startsWith(QStringLiteral("失败：")));
    EXPECT_TRUE(LastShown().contains(QStringLiteral("电子邮箱")));
    EXPECT_EQ(w.RowAt(RegisterWindow::kEmail).box->text(), QString());
    EXPECT_EQ(w.RowAt(RegisterWindow::kUserName).box->text(), QStringLiteral("other01"));
    EXPECT_EQ(w.RowAt(RegisterWindow::kConfirmation).box->text(), QStringLiteral("abc123"));
    EXPECT_TRUE(w.isVisible());
}

TEST_F(AccountWindowsTest, ASuccessfulRegistrationClosesTheWindowAndTheAccountLogsIn) {
    RegisterWindow w(g.Account());
    ASSERT_TRUE(ShowActive(&w));
    w.AgreeBox()->setChecked(true);
    FillRegistration(w, "fresh001", "fresh123", "20002", "fresh001@example.com");
    w.SubmitButton()->click();
    // Success hides the window, and LogsIn proves the account was made with the submitted
    // password.
    ASSERT_TRUE(WaitFor([&] { return !w.isVisible(); }));
    EXPECT_EQ(LastShown(), QStringLiteral("提示：注册成功，感谢您对我们的支持和信任！"));
    EXPECT_TRUE(LogsIn("fresh001", "fresh123"));
}

// --- password recovery ----------------------------------------------------------------------

TEST(WebmailAddress, ThreeProvidersByExactDomainAndMailDotDomainForTheRest) {
    struct Case {
        const char* address;
        const char* page;
    };
    // Only the three providers' exact lower-case domains map to their fixed https pages. An
    // upper-case domain or a subdomain falls to the generic rule of mail. plus the domain over
    // http, and text without @ gives an empty string.
    for (const Case& c :
         {Case{"ab***@qq.com", "https://mail.qq.com/"},
          Case{"ab***@163.com", "https://mail.163.com/"},
          Case{"ab***@outlook.com", "https://outlook.live.com/mail/"},
          Case{"ab***@QQ.com", "http://mail.QQ.com"},
          Case{"ab***@vip.qq.com", "http://mail.vip.qq.com"},
          Case{"ab***@example.com", "http://mail.example.com"}, Case{"no-domain", ""}}) {
        EXPECT_EQ(WebmailAddress(QString::fromUtf8(c.address)).toStdString(), c.page) << c.address;
    }
}

// Adds a URL opener that records links in opened instead of opening them.
class RecoveryTest : public AccountWindowsTest {
protected:
    // The window on page 1 for the account, with the answer of the service in the list.
    std::unique_ptr<FindPasswordWindow> OnCodePage(const QString& typedAccount) {
        // The full-path test checks that a reset empties the remembered password.
        auto w = std::make_unique<FindPasswordWindow>(g.Account(), g.remembered);
        w->SetUrlOpener([this](const QUrl& url) { opened.push_back(url); });
        // Fatal gtest assertions cannot be used in a function that returns a value, so failures
        // come back as nullptr for the caller to assert on.
        if (!ShowActive(w.get()))
            return nullptr;
        w->AccountBox()->setText(typedAccount);
        w->NextButton()->click();
        // Page 1, the code page, is reached only after the service answers for the account.
        if (!WaitFor([&] { return w->Pages()->currentIndex() == 1; }))
            return nullptr;
        return w;
    }
    std::vector<QUrl> opened;
};

TEST_F(RecoveryTest, TheWholePathWithTheCodeFromTheOutbox) {
    AddUser("recover01", "recover01pass");
    Remember("recover01", "recover01pass");
    // Leading, trailing and inner blanks are all dropped, so this finds recover01.
    auto w = OnCodePage(QStringLiteral(" recover 01 "));  // blanks inside are removed
    ASSERT_TRUE(w);
    EXPECT_EQ(w->EmailList()->count(), 1);
    // The single address is shown masked, keeping two leading characters of the local part.
    EXPECT_EQ(w->EmailList()->currentText(), QStringLiteral("re***@example.com"));
    EXPECT_TRUE(w->VerifyButton()->isDefault());
    // The webmail link stays hidden until a code has been sent.
    EXPECT_FALSE(w->WebmailLink()->isVisible());

    // The code box showing its hint is empty.
    w->VerifyButton()->click();
    EXPECT_EQ(LastShown(), QStringLiteral("错误：校验码不能为空！"));

    w->SendButton()->click();
    // The label is checked right after the click, while the send is in flight; the countdown
    // starting at 60 marks that the service accepted it.
    EXPECT_EQ(w->SendButton()->text(), QStringLiteral(" 正在发送"));
    ASSERT_TRUE(WaitFor([&] { return w->CountdownTimer()->isActive(); }));
    EXPECT_EQ(w->Countdown(), 60);
    EXPECT_TRUE(w->WebmailLink()->isVisible());
    w->WebmailLink()->click();
    ASSERT_EQ(opened.size(), 1u);
    // WebmailAddress applied to the masked address gives the generic page for its domain, since
    // that domain is none of the three providers.
    EXPECT_EQ(opened[0], QUrl(QStringLiteral("http://mail.example.com")));

    const std::string code = CodeMailedTo("recover01@example.com");
    ASSERT_EQ(code.size(), 6u);
    // Uses any six digits other than the real code: 000000, or 000001 when the real code happens
    // to be 000000.
    w->CodeBox()->setText(QString::fromStdString(code == "000000" ? "000001" : "000000"));
    w->VerifyButton()->click();
    EXPECT_EQ(w->VerifyButton()->text(), QStringLiteral("正在提交"));
    ASSERT_TRUE(WaitFor([&] { return w->VerifyButton()->isEnabled(); }));
    EXPECT_EQ(LastShown(), QStringLiteral("失败：校验码错误或已失效"));
    // A refused code empties the box and restores the button label.
    EXPECT_EQ(w->CodeBox()->text(), QString());
    EXPECT_EQ(w->VerifyButton()->text(), QStringLiteral("确定"));

    // The real code split 3+3 by a blank is accepted, so the blank is removed before the code is
    // sent.
    w->CodeBox()->setText(QString::fromStdString(code.substr(0, 3) + " " + code.substr(3)));
    w->VerifyButton()->click();
    ASSERT_TRUE(WaitFor([&] { return w->Pages()->currentIndex() == 2; }));
    EXPECT_TRUE(w->SubmitButton()->isDefault());

    w->SubmitButton()->click();
    // The empty page 2 gives the incomplete message, and newpass77 against newpass78 gives the
    // error one; only matching rows reach the service.
    EXPECT_EQ(LastShown(), QStringLiteral("错误：信息填写不完整，请根据提示进行填写！"));
    Enter(w->NewPasswordRow(), QStringLiteral("newpass77"));
    Enter(w->ConfirmationRow(), QStringLiteral("newpass78"));
    w->SubmitButton()->click();
    EXPECT_EQ(LastShown(), QStringLiteral("错误：信息存在错误，请更正后提交！"));
    Enter(w->ConfirmationRow(), QStringLiteral("newpass77"));
    w->SubmitButton()->click();
    ASSERT_TRUE(WaitFor([&] { return !w->isVisible(); }));
    EXPECT_EQ(LastShown(), QStringLiteral("提示：操作成功！"));
    EXPECT_TRUE(LogsIn("recover01", "newpass77"));
    // The reset replaced the old password rather than adding a second one.
    EXPECT_FALSE(LogsIn("recover01", "recover01pass"));

    // The old remembered password is gone; neither password is in Config.ini.
    app::TextMap login = RememberedLogin();
    EXPECT_EQ(login.GetText("account"), "recover01");
    // The account stays remembered but its saved password is emptied, and the new password in
    // plain text is nowhere in the file.
    EXPECT_EQ(login.GetText("password"), "");
    EXPECT_EQ(g.ConfigFile().find("newpass77"), std::string::npos);
}

TEST_F(RecoveryTest, TheCountdownAndTheQuestionBeforeSendingAgain) {
    AddUser("recover02", "recover02pass");
    auto w = OnCodePage(QStringLiteral("recover02"));
    ASSERT_TRUE(w);
    w->SendButton()->click();
    ASSERT_TRUE(WaitFor([&] { return w->CountdownTimer()->isActive(); }));
    EXPECT_EQ(w->CountdownTimer()->interval(), 1000);
    EXPECT_EQ(MailsTo("recover02@example.com"), 1u);

    // Ticks are driven by hand instead of waiting on the 1000 ms timer. The label shows 61 minus
    // the ticks so far: 60 after one tick and 1 after sixty. The sixty-first tick ends the
    // countdown, re-enables the button and stops the timer.
    w->CountdownTick();
    EXPECT_EQ(w->SendButton()->text(), QStringLiteral("重新发送(60)"));
    EXPECT_FALSE(w->SendButton()->isEnabled());
    for (int tick = 0; tick < 59; ++tick)
        w->CountdownTick();
    EXPECT_EQ(w->SendButton()->text(), QStringLiteral("重新发送(1)"));
    EXPECT_FALSE(w->SendButton()->isEnabled());
    w->CountdownTick();
    EXPECT_EQ(w->SendButton()->text(), QStringLiteral("重新发送"));
    EXPECT_TRUE(w->SendButton()->isEnabled());
    EXPECT_FALSE(w->CountdownTimer()->isActive());

    // No: nothing is sent.
    prompts.answers = {false};
    w->SendButton()->click();
    ASSERT_TRUE(prompts.shown.back().question);
    EXPECT_EQ(prompts.shown.back().text,
              QStringLiteral("没有收到邮件可能邮件被存放到了垃圾邮件里，是否继续发送验证码？"));
    EXPECT_EQ(w->SendButton()->text(), QStringLiteral("重新发送"));
    EXPECT_TRUE(w->SendButton()->isEnabled());

    // Yes: sent; the stand-in's own 60 seconds have not passed, and its refusal is shown.
    prompts.answers = {true};
    // The service still refuses, because its own 60 seconds since the first mail have not passed.
    // So the label returns to the first-send text and no second mail is written.
    w->SendButton()->click();
    EXPECT_EQ(w->SendButton()->text(), QStringLiteral(" 正在发送"));
    ASSERT_TRUE(WaitFor([&] { return w->SendButton()->isEnabled(); }));
    EXPECT_TRUE(LastShown().startsWith(QStringLiteral("失败：发送过于频繁")));
    EXPECT_EQ(w->SendButton()->text(), QStringLiteral(" 发送验证码"));
    EXPECT_EQ(MailsTo("recover02@example.com"), 1u);
}

TEST_F(RecoveryTest, AnUnknownOrMissingAccountStaysOnTheFirstPage) {
    FindPasswordWindow w(g.Account(), g.remembered);
    ASSERT_TRUE(ShowActive(&w));
    EXPECT_EQ(w.AccountBox()->placeholderText(), QStringLiteral("用户名/邮箱"));
    // Blanks only count as empty, so the prompt comes without any request and the button stays
    // enabled.
    w.AccountBox()->setText(QStringLiteral("   "));
    w.NextButton()->click();
    EXPECT_EQ(LastShown(), QStringLiteral("错误：请先输入需要找回密码的账号！"));
    EXPECT_TRUE(w.NextButton()->isEnabled());

    w.AccountBox()->setText(QStringLiteral("nobody99"));
    w.NextButton()->click();
    EXPECT_EQ(w.NextButton()->text(), QStringLiteral("正在提交"));
    ASSERT_TRUE(WaitFor([&] { return w.NextButton()->isEnabled(); }));
    EXPECT_EQ(LastShown(), QStringLiteral("失败：账号不存在"));
    // An unknown account clears the box, restores the label and stays on page 0.
    EXPECT_EQ(w.AccountBox()->text(), QString());
    EXPECT_EQ(w.NextButton()->text(), QStringLiteral("下一步"));
    EXPECT_EQ(w.Pages()->currentIndex(), 0);
}

// --- change password ------------------------------------------------------------------------

TEST_F(AccountWindowsTest, ChangingThePasswordForgetsTheRememberedOne) {
    AddUser("changer01", "changer01pass");
    // A session is opened before the window is built.
    ASSERT_TRUE(AnswerOk(g->api.Login("changer01", "changer01pass", api::kProductWord)));
    Remember("changer01", "changer01pass");
    ChangePasswordWindow w(g.Account(), g.remembered);
    ASSERT_TRUE(ShowActive(&w));
    EXPECT_EQ(w.windowTitle(), QStringLiteral("修改密码"));
    const FieldRow& old = w.RowAt(ChangePasswordWindow::kOldPassword);
    EXPECT_EQ(old.message->text(), QStringLiteral("现在用的密码"));

    w.SubmitButton()->click();
    EXPECT_EQ(LastShown(), QStringLiteral("错误：信息填写不完整，请根据提示进行填写！"));

    // A wrong old password is refused by the service, and the remembered password and the old
    // login stay as they were.
    Enter(old, QStringLiteral("wrongpass1"));
    Enter(w.RowAt(ChangePasswordWindow::kNewPassword), QStringLiteral("changed99"));
    Enter(w.RowAt(ChangePasswordWindow::kConfirmation), QStringLiteral("changed99"));
    w.SubmitButton()->click();
    EXPECT_EQ(w.SubmitButton()->text(), QStringLiteral("正在提交"));
    ASSERT_TRUE(WaitFor([&] { return w.SubmitButton()->isEnabled(); }));
    EXPECT_TRUE(LastShown().startsWith(QStringLiteral("失败："))) << LastShown().toStdString();
    EXPECT_EQ(w.SubmitButton()->text(), QStringLiteral("提交"));
    EXPECT_NE(RememberedLogin().GetText("password"), "");
    EXPECT_TRUE(LogsIn("changer01", "changer01pass"));

    // Only the old-password row is retyped; the new and confirmation rows keep their checked
    // values.
    Enter(old, QStringLiteral("changer01pass"));
    w.SubmitButton()->click();
    ASSERT_TRUE(WaitFor([&] { return !w.isVisible(); }));
    EXPECT_EQ(LastShown(), QStringLiteral("提示：操作成功！"));
    EXPECT_TRUE(LogsIn("changer01", "changed99"));
    app::TextMap login = RememberedLogin();
    EXPECT_EQ(login.GetText("account"), "changer01");
    // Success keeps the remembered account but empties its saved password.
    EXPECT_EQ(login.GetText("password"), "");
}

// --- wiring ---------------------------------------------------------------------------------

TEST_F(AccountWindowsTest, TheLinksAndTheMenuItemOpenTheirWindows) {
    AddUser("opener01", "opener01pass");
    ShellOptions options;
    // A short login transition keeps the wait for the main window brief.
    options.loginTransitionMs = 100;
    ApplicationShell shell(*g, g.prompts, g.files, options);
    LoginWindow* login = shell.ShowLoginWindow();

    // Control finds the button by its object name, and the register window opens modal as a child
    // of the login window.
    Control<QPushButton>(login, "注册账号")->click();
    auto* reg = login->findChild<RegisterWindow*>();
    ASSERT_TRUE(reg);
    EXPECT_TRUE(reg->isVisible());
    EXPECT_TRUE(reg->isModal());
    // A second click raises the open window instead of making another, so there is still only one
    // child.
    Control<QPushButton>(login, "注册账号")->click();  // the open one is brought forward
    EXPECT_EQ(login->findChildren<RegisterWindow*>().size(), 1);
    QPointer<RegisterWindow> closing = reg;
    reg->close();
    // Closing deletes the window, so the QPointer goes null before the next link is tried.
    ASSERT_TRUE(WaitFor([&] { return closing.isNull(); }));

    Control<QPushButton>(login, "找回密码")->click();
    QPointer<FindPasswordWindow> find = login->findChild<FindPasswordWindow*>();
    ASSERT_TRUE(find);
    EXPECT_TRUE(find->isVisible());
    // A reset empties the login form's password.
    login->PasswordBox()->setText(QStringLiteral("stale123"));
    login->RememberBox()->setChecked(true);
    // Emitting the signal directly, with no real recovery, tests only the login window's handling:
    // the password box is emptied and remembering is turned off.
    emit find->passwordReset();
    EXPECT_EQ(login->PasswordBox()->text(), QString());
    EXPECT_FALSE(login->RememberBox()->isChecked());
    find->close();
    ASSERT_TRUE(WaitFor([&] { return find.isNull(); }));

    login->AccountBox()->setText(QStringLiteral("opener01"));
    login->PasswordBox()->setText(QStringLiteral("opener01pass"));
    login->LoginButton()->click();
    ASSERT_TRUE(WaitFor(
        [&] { return shell.CurrentMainWindow() && shell.CurrentMainWindow()->isVisible(); }));
    MainWindow* main = shell.CurrentMainWindow();
    // The request signal opens a modal ChangePasswordWindow as a child of the main window.
    emit main->changePasswordRequested();
    auto* change = main->findChild<ChangePasswordWindow*>();
    ASSERT_TRUE(change);
    EXPECT_TRUE(change->isVisible());
    EXPECT_TRUE(change->isModal());
}

}  // namespace
}  // namespace kelvari::desktop
