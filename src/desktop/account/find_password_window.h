#pragma once
// "找回密码" in three pages that only move forward: the account (用户名/邮箱) asked of the
// service, which answers with the account's security e-mail address as it shows it (masked); a
// six-digit code mailed to that address, with the resend countdown on 时钟1, the spam-folder
// question before sending again and the link to the address's webmail; the new password, set
// with the reset token the code gave. Every call runs on a worker while its button shows what it
// does. A reset forgets the remembered password of Config.ini (the old one no longer logs in).

#include <QDialog>
#include <QString>
#include <QUrl>
#include <functional>

#include "desktop/account/account_form.h"
#include "desktop/account/account_services.h"

class QComboBox;
class QPushButton;
class QStackedWidget;
class QTimer;

namespace kelvari::desktop {

class RememberedLoginStore;
class PasswordStrengthMeter;

// The webmail start page of an e-mail address: three large providers by their exact mail domain
// (the part after the first "@"), any other domain "http://mail." + domain.
QString WebmailAddress(const QString& emailAddress);

class FindPasswordWindow : public QDialog {
    Q_OBJECT
public:
    using UrlOpener = std::function<void(const QUrl&)>;

    FindPasswordWindow(const AccountServices& services, RememberedLoginStore& remembered,
                       QWidget* parent = nullptr);
    ~FindPasswordWindow() override;

    // How the webmail link opens its page (the default web browser unless replaced).
    void SetUrlOpener(UrlOpener opener) { openUrl_ = std::move(opener); }

    QStackedWidget* Pages() const { return pages_; }
    QLineEdit* AccountBox() const { return accountBox_; }
    QComboBox* EmailList() const { return emailList_; }
    QLineEdit* CodeBox() const { return codeBox_; }
    const FieldRow& NewPasswordRow() const { return newPassword_; }
    const FieldRow& ConfirmationRow() const { return confirmation_; }
    QPushButton* NextButton() const { return nextButton_; }
    QPushButton* SendButton() const { return sendButton_; }
    QPushButton* VerifyButton() const { return verifyButton_; }
    QPushButton* WebmailLink() const { return webmailLink_; }
    QPushButton* SubmitButton() const { return submitButton_; }
    QTimer* CountdownTimer() const { return countdownTimer_; }
    int Countdown() const { return countdown_; }
    QString Webmail() const { return webmail_; }

public slots:
    // 按钮1 "下一步": the account asked of the service.
    void FindAccount();
    // 按钮2: a code mailed to the chosen address.
    void SendCode();
    // 时钟1, every second.
    void CountdownTick();
    // 按钮3 "确定": the code checked.
    void VerifyCode();
    // 按钮4 "提交": the new password set.
    void SubmitPassword();
    void OpenWebmail();

signals:
    // The service set the new password.
    void passwordReset();

private:
    QWidget* BuildAccountPage();
    QWidget* BuildCodePage();
    QWidget* BuildPasswordPage();

    AccountServices services_;
    RememberedLoginStore& remembered_;
    UrlOpener openUrl_;
    QStackedWidget* pages_ = nullptr;
    QLineEdit* accountBox_ = nullptr;
    QPushButton* nextButton_ = nullptr;
    QComboBox* emailList_ = nullptr;
    QLineEdit* codeBox_ = nullptr;
    QPushButton* sendButton_ = nullptr;
    QPushButton* verifyButton_ = nullptr;
    QPushButton* webmailLink_ = nullptr;
    QTimer* countdownTimer_ = nullptr;
    FieldRow newPassword_;
    FieldRow confirmation_;
    PasswordStrengthMeter* meter_ = nullptr;
    QPushButton* submitButton_ = nullptr;

    QString resetToken_;
    QString webmail_;
    int countdown_ = 0;
};

}  // namespace kelvari::desktop
