#pragma once
// The first window of every run: account and password with in-box hints (placeholder texts, so
// a box's text is always what it holds), "记住密码" (remember
// the password, stored encrypted with the remembered login), "自动登录" (log in by itself on
// activation), and the login itself on a worker thread while the button reads "正在登录".
// A successful login is announced with loggedIn(); the application shell then replaces this
// window by the main window.

#include <QPoint>
#include <QString>
#include <QWidget>

#include "desktop/account/account_services.h"
#include "desktop/app/remembered_login.h"

class QCheckBox;
class QFrame;
class QLabel;
class QPushButton;
class QToolButton;

class QLineEdit;

namespace kelvari::platform {
class InMemoryLibrary;
}

namespace kelvari::desktop {

class ShadowImages;

class LoginWindow : public QWidget {
    Q_OBJECT
public:
    // `skinKit`: the skin kit the check boxes are coloured by, when one is mapped.
    // `shadowImages`: the built-in shadow images the program keeps for its run; without them
    // (tests, tools) the window has no shadow.
    LoginWindow(const AccountServices& services, RememberedLoginStore& remembered,
                const platform::InMemoryLibrary& skinKit, ShadowImages* shadowImages = nullptr,
                QWidget* parent = nullptr);

    bool IsLoggingIn() const { return loggingIn_; }

    QLineEdit* AccountBox() const { return accountEdit_; }
    QLineEdit* PasswordBox() const { return passwordEdit_; }
    QCheckBox* RememberBox() const { return rememberBox_; }
    QCheckBox* AutoLoginBox() const { return autoLoginBox_; }
    QPushButton* LoginButton() const { return loginButton_; }

public slots:
    // The form check, the remembered login written and saved, then the login request.
    void LoginFromForm();

signals:
    void loggedIn();
    // The close button: the program ends.
    void endProgramRequested();
    void registrationRequested();
    void passwordRecoveryRequested();

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    void BuildControls();
    void LoadRememberedLogin();
    void StartLogin(const QString& account, const QString& password);
    void FinishLogin(bool succeeded, const QString& message);
    void TryAutomaticLogin();

    AccountServices services_;
    RememberedLoginStore& remembered_;
    const platform::InMemoryLibrary& skinKit_;

    QLabel* titleLabel_ = nullptr;
    QFrame* accountFrame_ = nullptr;
    QFrame* passwordFrame_ = nullptr;
    QLineEdit* accountEdit_ = nullptr;
    QLineEdit* passwordEdit_ = nullptr;
    QCheckBox* rememberBox_ = nullptr;
    QCheckBox* autoLoginBox_ = nullptr;
    QPushButton* loginButton_ = nullptr;
    QPushButton* registerLink_ = nullptr;
    QPushButton* recoverLink_ = nullptr;
    QToolButton* minimiseButton_ = nullptr;
    QToolButton* closeButton_ = nullptr;

    bool loggingIn_ = false;
    QPoint dragOffset_;
    bool dragging_ = false;
};

}  // namespace kelvari::desktop
