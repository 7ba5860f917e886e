#pragma once
// "修改密码" from the main window's menu: the current password, the new one with its strength
// meter and its confirmation, and "提交", which changes the password on a worker while the
// button reads "正在提交". The service ends the account's other sessions, so the password
// remembered in Config.ini is forgotten after a change.

#include <QDialog>
#include <array>

#include "desktop/account/account_form.h"
#include "desktop/account/account_services.h"

class QPushButton;

namespace kelvari::desktop {

class RememberedLoginStore;
class PasswordStrengthMeter;

class ChangePasswordWindow : public QDialog {
    Q_OBJECT
public:
    enum Row { kOldPassword, kNewPassword, kConfirmation };

    ChangePasswordWindow(const AccountServices& services, RememberedLoginStore& remembered,
                         QWidget* parent = nullptr);

    const FieldRow& RowAt(Row row) const { return rows_[row]; }
    QPushButton* SubmitButton() const { return submit_; }

public slots:
    void Submit();

signals:
    void passwordChanged();

private:
    AccountServices services_;
    RememberedLoginStore& remembered_;
    std::array<FieldRow, 3> rows_;
    PasswordStrengthMeter* meter_ = nullptr;
    QPushButton* submit_ = nullptr;
};

}  // namespace kelvari::desktop
