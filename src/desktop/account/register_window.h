#pragma once
// "用户注册": five validated rows (user name, password with its strength meter, confirmation, QQ
// number filling the e-mail, e-mail), "我已阅读并同意" with the link to the agreement, and
// "确认开通注册", which checks the form as a whole and registers the account on a worker while
// the button reads "正在提交". A registration that succeeded closes the window; one the service
// refused keeps it open and clears the boxes its message is about.

#include <QDialog>
#include <array>

#include "desktop/account/account_form.h"
#include "desktop/account/account_services.h"

class QCheckBox;
class QPushButton;

namespace kelvari::desktop {

class AgreementWindow;
class PasswordStrengthMeter;

class RegisterWindow : public QDialog {
    Q_OBJECT
public:
    enum Row { kUserName, kPassword, kConfirmation, kQqNumber, kEmail };

    explicit RegisterWindow(const AccountServices& services, QWidget* parent = nullptr);

    const FieldRow& RowAt(Row row) const { return rows_[row]; }
    QCheckBox* AgreeBox() const { return agreeBox_; }
    QPushButton* AgreementLink() const { return agreementLink_; }
    QPushButton* SubmitButton() const { return submit_; }
    PasswordStrengthMeter* Meter() const { return meter_; }

public slots:
    // The agreement, window-modal; confirming it ticks the box.
    AgreementWindow* OpenAgreement();
    // The form's messages in order, or the registration request.
    void Submit();

signals:
    // The service registered the account (before the window closes).
    void registered(const QString& userName);

private:
    void Finish(bool succeeded, const QString& message, const QString& userName);

    AccountServices services_;
    std::array<FieldRow, 5> rows_;
    PasswordStrengthMeter* meter_ = nullptr;
    QCheckBox* agreeBox_ = nullptr;
    QPushButton* agreementLink_ = nullptr;
    QPushButton* submit_ = nullptr;
};

}  // namespace kelvari::desktop
