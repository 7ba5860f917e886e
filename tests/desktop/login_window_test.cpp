/*
 * Drives the login window through a service fixture by typing, clicking and filling boxes over the
 * accessibility interface, then checks the prompts it raises, the login section it writes to the
 * config file and how a later window reads that section back. The fixture's globals hold the
 * account service, the remembered credentials, the config and the scripted prompts, and every
 * window here is built over them. WriteConfig rewrites and reopens the config before a window is
 * constructed, because the window reads the remembered section when it is built. Automatic logins
 * start once the window is shown active. A remembered password is kept encrypted under the key
 * file of the run folder.
 */
#include "desktop/account/login_window.h"

#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QToolButton>

#include <QAccessible>
#include <QLineEdit>
#include "core/api/cipher.h"
#include "core/startup/credential_keys.h"
#include "core/text/encoding.h"
#include "desktop/ui/skin.h"
#include "service_fixture.h"

namespace kelvari::desktop {
namespace {

using testing::Control;
using testing::ShowActive;
using testing::WaitFor;

class LoginWindowTest : public testing::ServiceSuite {
protected:
    // Every window is built over the same fixture account, remembered store and skin library, so a
    // window made later sees what an earlier one saved.
    std::unique_ptr<LoginWindow> NewWindow() {
        return std::make_unique<LoginWindow>(g.Account(), g.remembered, g->skinLibrary);
    }
    // Each box gets the focus before its key clicks, as a person's typing would; the password box
    // is typed last and keeps the focus.
    void Type(LoginWindow& w, const QString& account, const QString& password) {
        w.AccountBox()->setFocus();
        QTest::keyClicks(w.AccountBox(), account);
        w.PasswordBox()->setFocus();
        QTest::keyClicks(w.PasswordBox(), password);
    }
    // Rewriting the bytes and reopening the config lets a window constructed afterwards read this
    // text instead of what was loaded earlier.
    void WriteConfig(const std::string& contents) {
        kelvari::testing::WriteFileBytes(g.ConfigPath(), contents);
        g->config.Open(g.ConfigPath(), true);
    }
};

TEST_F(LoginWindowTest, ShowsItsControlsWithHints) {
    g->agent.SetName("星辰");
    auto w = NewWindow();
    ASSERT_TRUE(ShowActive(w.get()));
    EXPECT_TRUE(w->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(w->windowTitle(), QStringLiteral("用户登录"));
    // The agent name set above is put in front of the product name in this label.
    EXPECT_EQ(Control<QLabel>(w.get(), "透明标签1")->text(), QStringLiteral("星辰Kelvari"));
    EXPECT_EQ(Control<QToolButton>(w.get(), "Close")->toolTip(), QStringLiteral("关闭  "));
    EXPECT_EQ(Control<QToolButton>(w.get(), "Minimize")->toolTip(), QStringLiteral("最小化  "));
    EXPECT_EQ(Control<QCheckBox>(w.get(), "选择框1")->text(), QStringLiteral("记住密码"));
    EXPECT_EQ(Control<QCheckBox>(w.get(), "选择框2")->text(), QStringLiteral("自动登录"));
    EXPECT_TRUE(Control<QPushButton>(w.get(), "注册账号"));
    EXPECT_TRUE(Control<QPushButton>(w.get(), "找回密码"));
    EXPECT_EQ(w->LoginButton()->text(), QStringLiteral("登录"));

    // The hints are the boxes' placeholders (their text stays what they hold) and their names.
    EXPECT_EQ(w->AccountBox()->placeholderText(), QStringLiteral("用户名/邮箱"));
    EXPECT_EQ(w->PasswordBox()->placeholderText(), QStringLiteral("密码"));
    EXPECT_EQ(w->AccountBox()->accessibleName(), QStringLiteral("用户名/邮箱"));
    EXPECT_EQ(w->PasswordBox()->accessibleName(), QStringLiteral("密码"));
    EXPECT_EQ(w->PasswordBox()->echoMode(), QLineEdit::Password);
    EXPECT_EQ(w->PasswordBox()->text(), QString());
    // Focus colours the frame of the box.
    w->AccountBox()->setFocus();
    // The frame colour is read from a property, so focus is checked without grabbing pixels; as
    // the checks show, 外形框1 frames the account box and 外形框2 the password box.
    auto frameColour = [&](const char* name) {
        return Control(w.get(), name)->property("frameColour").value<QColor>();
    };
    EXPECT_EQ(frameColour("外形框1"), colours::kAccent);
    EXPECT_EQ(frameColour("外形框2"), colours::kFrame);
    w->PasswordBox()->setFocus();
    EXPECT_EQ(frameColour("外形框1"), colours::kFrame);
    EXPECT_EQ(frameColour("外形框2"), colours::kAccent);

    // The close button ends the whole program: it emits endProgramRequested once.
    QSignalSpy ended(w.get(), &LoginWindow::endProgramRequested);
    Control<QToolButton>(w.get(), "Close")->click();
    EXPECT_EQ(ended.count(), 1);
}

// Three clicks: both boxes empty, only spaces in the account box, and an account with no password.
// The spaces count as empty, so the first two give the same prompt, and the config file stays
// empty throughout.
TEST_F(LoginWindowTest, EmptyFieldsAreRefusedAndNothingIsSaved) {
    auto w = NewWindow();
    ASSERT_TRUE(ShowActive(w.get()));
    w->LoginButton()->click();
    w->AccountBox()->setFocus();
    QTest::keyClicks(w->AccountBox(), QStringLiteral("   "));
    w->LoginButton()->click();
    w->AccountBox()->setText(QStringLiteral("demo1"));
    w->LoginButton()->click();
    ASSERT_EQ(prompts.shown.size(), 3u);
    EXPECT_EQ(prompts.shown[0].title, QStringLiteral("错误："));
    EXPECT_EQ(prompts.shown[0].text, QStringLiteral("请输入账户名"));
    EXPECT_EQ(prompts.shown[1].text, QStringLiteral("请输入账户名"));
    EXPECT_EQ(prompts.shown[2].text, QStringLiteral("请输入密码"));
    EXPECT_EQ(w->LoginButton()->text(), QStringLiteral("登录"));
    EXPECT_EQ(g.ConfigFile(), "");
}

TEST_F(LoginWindowTest, RememberedPasswordIsEncryptedAndFillsTheNextWindow) {
    auto w = NewWindow();
    QSignalSpy loggedIn(w.get(), &LoginWindow::loggedIn);
    ASSERT_TRUE(ShowActive(w.get()));
    Type(*w, QStringLiteral(" demo1 "), QStringLiteral("demo1234"));
    w->RememberBox()->setChecked(true);
    // The form is saved on the click, before the login answer arrives, with the password encrypted
    // and the account trimmed.
    w->LoginButton()->click();
    // The request runs on a worker; the window shows its progress meanwhile.
    EXPECT_EQ(w->LoginButton()->text(), QStringLiteral("正在登录"));
    EXPECT_FALSE(w->LoginButton()->isEnabled());
    // The form is remembered before the answer comes.
    const std::string saved = g.ConfigFile();
    // The account typed as " demo1 " is stored trimmed, in a section with CRLF line ends; the
    // password line follows it.
    EXPECT_NE(saved.find("[login]\r\naccount=demo1\r\npassword="), std::string::npos) << saved;
    EXPECT_NE(saved.find("\r\nauto=false\r\n"), std::string::npos) << saved;
    EXPECT_EQ(saved.find("demo1234"), std::string::npos);

    ASSERT_TRUE(WaitFor([&] { return loggedIn.count() == 1; }));
    EXPECT_TRUE(prompts.shown.empty());
    EXPECT_EQ(g->api.GetAccount().userName, "demo1");
    // The button stays disabled after success, so a second click cannot start another login.
    EXPECT_FALSE(w->LoginButton()->isEnabled());  // until the window is replaced

    app::TextMap login;
    ASSERT_TRUE(g->config.GetSection("login", login));
    EXPECT_EQ(g->credentials.Decrypt(login.GetText("password")), "demo1234");

    // The next start in that run folder (its key file) reads it back.
    testing::Globals next;
    // The config text and credential.key are both copied, because the saved password is encrypted
    // under that key; a password under another key is not loaded, as
    // NoAutomaticLoginWithoutARememberedPassword shows.
    kelvari::testing::WriteFileBytes(next.ConfigPath(), saved);
    kelvari::testing::WriteFileBytes(next.dir.File("credential.key"),
                                     kelvari::testing::ReadFileBytes(g.dir.File("credential.key")));
    next->config.Open(next.ConfigPath(), true);
    LoginWindow again(next.Account(), next.remembered, next->skinLibrary);
    EXPECT_EQ(again.AccountBox()->text(), QStringLiteral("demo1"));
    EXPECT_EQ(again.PasswordBox()->text(), QStringLiteral("demo1234"));
    // The password read back stays masked in the box.
    EXPECT_EQ(again.PasswordBox()->echoMode(), QLineEdit::Password);
    EXPECT_TRUE(again.RememberBox()->isChecked());
    EXPECT_FALSE(again.AutoLoginBox()->isChecked());
}

TEST_F(LoginWindowTest, APasswordRememberedByAnOlderVersionLoadsAndIsEncryptedAgain) {
    // The password is encrypted under the legacy key text, as an earlier installation would have
    // saved it.
    const std::string legacy = api::EncryptText("demo1234", startup::LegacyCredentialKeyText());
    WriteConfig("[login]\r\naccount=demo1\r\npassword=" + legacy + "\r\nauto=false\r\n");
    // Constructing the window alone loads the password and rewrites the login section; nothing is
    // clicked.
    auto w = NewWindow();
    EXPECT_EQ(w->PasswordBox()->text(), QStringLiteral("demo1234"));
    EXPECT_TRUE(w->RememberBox()->isChecked());

    // Config.ini now holds it under this installation's key only.
    const std::string saved = g.ConfigFile();
    EXPECT_EQ(saved.find(legacy), std::string::npos) << saved;
    app::TextMap login;
    ASSERT_TRUE(g->config.GetSection("login", login));
    const std::string envelope = login.GetText("password");
    EXPECT_NE(saved.find("password=" + envelope), std::string::npos);
    // The new envelope no longer opens with the legacy key, which gives an empty string here.
    EXPECT_EQ(api::DecryptText(envelope, startup::LegacyCredentialKeyText()), "");
    bool stale = true;
    // Decrypt also reports through the flag that the envelope is under the current key.
    EXPECT_EQ(g->credentials.Decrypt(envelope, &stale), "demo1234");
    EXPECT_FALSE(stale);
}

TEST_F(LoginWindowTest, NoAutomaticLoginWithoutARememberedPassword) {
    // Not remembered, and remembered under another key: both leave the password box empty.
    const std::string foreign =
        api::EncryptText("demo1234", "base64:" + api::Base64Encode(std::string(32, 'k')));
    // Runs twice, once without a password line and once with the envelope under the other key;
    // auto=true is kept checked, the remember box is not, and no login starts.
    for (const std::string& password : {std::string(), foreign}) {
        WriteConfig("[login]\r\naccount=demo1\r\n" +
                    (password.empty() ? std::string() : "password=" + password + "\r\n") +
                    "auto=true\r\n");
        auto w = NewWindow();
        QSignalSpy loggedIn(w.get(), &LoginWindow::loggedIn);
        EXPECT_EQ(w->AccountBox()->text(), QStringLiteral("demo1"));
        EXPECT_EQ(w->PasswordBox()->text(), QString());
        EXPECT_FALSE(w->RememberBox()->isChecked());
        EXPECT_TRUE(w->AutoLoginBox()->isChecked());
        ASSERT_TRUE(ShowActive(w.get()));
        // The wait gives an automatic login set off by activation time to begin; IsLoggingIn and
        // the unchanged button text show that none did.
        QTest::qWait(100);
        EXPECT_FALSE(w->IsLoggingIn());
        EXPECT_EQ(w->LoginButton()->text(), QStringLiteral("登录"));
        EXPECT_EQ(loggedIn.count(), 0);
        EXPECT_TRUE(prompts.shown.empty());
    }
}

TEST_F(LoginWindowTest, FailedAutomaticLoginClearsThePasswordAndDoesNotRetry) {
    // The password is encrypted under the fixture's own key, so it loads and the remember box is
    // checked, but the service rejects it.
    WriteConfig("[login]\r\naccount=demo1\r\npassword=" + g->credentials.Encrypt("wrong-one") +
                "\r\nauto=true\r\n");
    auto w = NewWindow();
    EXPECT_TRUE(w->RememberBox()->isChecked());
    ASSERT_TRUE(ShowActive(w.get()));
    ASSERT_TRUE(WaitFor([&] { return !prompts.shown.empty(); }));
    EXPECT_EQ(prompts.shown[0].title, QStringLiteral("失败："));
    EXPECT_EQ(prompts.shown[0].text, QStringLiteral("账号或密码错误"));
    // The rejected password is cleared and the account box takes the focus, ready for the next
    // attempt.
    EXPECT_EQ(w->PasswordBox()->text(), QString());
    EXPECT_TRUE(w->AccountBox()->hasFocus());
    EXPECT_EQ(w->LoginButton()->text(), QStringLiteral("登录"));
    EXPECT_TRUE(w->LoginButton()->isEnabled());

    // Activated again: the empty password box keeps it from trying once more.
    QWidget other;
    ASSERT_TRUE(ShowActive(&other));
    ASSERT_TRUE(ShowActive(w.get()));
    QTest::qWait(100);
    EXPECT_FALSE(w->IsLoggingIn());
    EXPECT_EQ(prompts.shown.size(), 1u);
    // An automatic login writes nothing: the remembered section is as it was.
    EXPECT_NE(g.ConfigFile().find("auto=true"), std::string::npos);
}

TEST_F(LoginWindowTest, RejectedLoginFromTheFormShowsTheServiceMessage) {
    auto w = NewWindow();
    ASSERT_TRUE(ShowActive(w.get()));
    Type(*w, QStringLiteral("demo1"), QStringLiteral("not-the-password"));
    // Remember stays unchecked and automatic login is checked, which decides the exact section
    // written below.
    w->AutoLoginBox()->setChecked(true);
    QTest::mouseClick(w->LoginButton(), Qt::LeftButton);  // the button takes the focus
    ASSERT_TRUE(WaitFor([&] { return !w->IsLoggingIn(); }));
    ASSERT_EQ(prompts.shown.size(), 1u);
    EXPECT_EQ(prompts.shown[0].title, QStringLiteral("失败："));
    EXPECT_EQ(prompts.shown[0].text, QStringLiteral("账号或密码错误"));
    EXPECT_EQ(w->PasswordBox()->text(), QString());
    // The focus returns to the account box although the mouse click had moved it to the button.
    EXPECT_TRUE(w->AccountBox()->hasFocus());
    EXPECT_TRUE(w->LoginButton()->isEnabled());
    // Saved all the same, without a password since it was not to be remembered.
    EXPECT_EQ(g.ConfigFile(), "[login]\r\naccount=demo1\r\nauto=true\r\n");
    // A rejected login leaves the service without a token.
    EXPECT_TRUE(g->api.GetToken().empty());
}

TEST_F(LoginWindowTest, TextPutInThroughTheAccessibilityBusIsTakenAsTyped) {
    // As a screen reader or a password manager does it: the boxes are found by their names and
    // filled through their accessible interfaces, without ever taking the focus.
    auto w = NewWindow();
    QSignalSpy loggedIn(w.get(), &LoginWindow::loggedIn);
    ASSERT_TRUE(ShowActive(w.get()));
    w->RememberBox()->setFocus();
    // Finds the line edit by accessible name and inserts text at position 0 through its
    // editable-text interface; it returns false when no box has that name or the box offers no
    // such interface, so the assertions below catch a missing name.
    auto put = [&](const QString& name, const QString& text) {
        for (QLineEdit* box : w->findChildren<QLineEdit*>()) {
            if (box->accessibleName() != name)
                continue;
            QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(box);
            if (!accessible || !accessible->editableTextInterface())
                return false;
            accessible->editableTextInterface()->insertText(0, text);
            return true;
        }
        return false;
    };
    ASSERT_TRUE(put(QStringLiteral("用户名/邮箱"), QStringLiteral("demo1")));
    ASSERT_TRUE(put(QStringLiteral("密码"), QStringLiteral("demo1234")));
    // The focus stayed on the remember box, so the password box took its text without ever being
    // focused, and the login then uses it as typed.
    EXPECT_FALSE(w->PasswordBox()->hasFocus());
    EXPECT_EQ(w->PasswordBox()->text(), QStringLiteral("demo1234"));

    w->LoginButton()->click();
    ASSERT_TRUE(WaitFor([&] { return loggedIn.count() == 1; }));
    EXPECT_TRUE(prompts.shown.empty());
}

}  // namespace
}  // namespace kelvari::desktop
