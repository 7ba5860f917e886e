#pragma once
// The checkstand "账户充值": pays money into the account balance. Three pages, moved through
// forward only: the amount (whole yuan, at least 1) and the payment method (支付宝 or 微信);
// the service's QR code to pay with; the trade number of the payment (and, without a session,
// the account and password), which the service turns into balance. The order and the recharge
// run on the job runner; while the recharge runs the submit button reads "正在提交".
// A recharge announces the new balance with balanceChanged (the API client's account already
// holds it) and closes the window.

#include <QDialog>
#include <QString>
#include <vector>

#include "core/api/service_records.h"
#include "desktop/account/account_services.h"

class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QStackedWidget;

namespace kelvari::desktop {

// What the opener hands the checkstand: its caption, the order type (4 for a top-up) and the
// product id (0 for a top-up).
struct CheckstandState {
    QString title;
    int mode = 4;
    int productId = 0;
};

// The payable amount as the window shows it, from the amount box's text: the number rounded to
// two places in its shortest form ("25", "0" for an empty box).
QString PayableText(const QString& amount);

class CheckstandWindow : public QDialog {
    Q_OBJECT
public:
    CheckstandWindow(const AccountServices& services, CheckstandState state,
                     QWidget* parent = nullptr);

    // 0 amount and method, 1 pay, 2 confirm.
    int Page() const;
    // The payment order the service made (on page 1 and after).
    const api::Payment& CurrentPayment() const { return payment_; }
    bool Busy() const { return busy_; }

public slots:
    void CreatePayment();    // "下一步"
    void ShowConfirmPage();  // "我已完成支付"
    void SubmitTrade();      // "提交"

signals:
    void balanceChanged();
    // "没有账号？": the window has closed; the registration window is due.
    void registrationRequested();

private:
    QWidget* BuildAmountPage();
    QWidget* BuildPayPage();
    QWidget* BuildConfirmPage();
    void AmountChanged(const QString& text);

    AccountServices services_;
    CheckstandState state_;
    api::Payment payment_;
    bool busy_ = false;

    QStackedWidget* pages_ = nullptr;
    QLineEdit* amountEdit_ = nullptr;
    QLabel* payableLabel_ = nullptr;
    QRadioButton* alipayButton_ = nullptr;
    QRadioButton* wechatButton_ = nullptr;
    QPushButton* nextButton_ = nullptr;
    QLabel* qrPicture_ = nullptr;
    QLabel* amountLabel_ = nullptr;
    QLabel* instructionLabel_ = nullptr;
    QFrame* accountFrame_ = nullptr;
    QLineEdit* accountEdit_ = nullptr;
    QLineEdit* passwordEdit_ = nullptr;
    QLineEdit* tradeEdit_ = nullptr;
    QPushButton* submitButton_ = nullptr;
};

// Opens the checkstand window-modally over `parent` and returns it; it deletes itself when
// closed.
CheckstandWindow* OpenCheckstand(const AccountServices& services, QWidget* parent,
                                 const QString& title, int mode, int productId);

}  // namespace kelvari::desktop
