/*
 * Runs a three-page top-up dialog on a QStackedWidget whose pages sit at indices 0, 1 and 2, in
 * build order. Page 0 takes a whole amount and a method. CreatePayment asks the service for an
 * order and moves to page 1 with the returned QR code. ShowConfirmPage opens page 2. SubmitTrade
 * sends the trade number, plus account and password when no session token exists, and stores the
 * balance the service returns. busy_ is set while either service call is out and stops a second
 * click or Enter from starting another.
 */
#include "desktop/account/checkstand_window.h"

#include <QButtonGroup>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <cmath>

#include "core/startup/app_globals.h"
#include "desktop/app/job_runner.h"
#include "desktop/app/messenger_contacts.h"
#include "desktop/app/prompts.h"
#include "desktop/app/qt_support.h"
#include "desktop/ui/controls.h"
#include "desktop/ui/pictures.h"

namespace kelvari::desktop {
namespace {

// Side in pixels of the QR label; a decoded code is scaled into this square.
constexpr int kQrSize = 120;
// Nine digits: far above any top-up the service takes, and never past an int.
constexpr int kAmountDigits = 9;

// The help picture beside a box: an orange disc with a white question mark.
QPixmap HelpPicture() {
    // Starts fully transparent so only the disc shows; the disc is inset half a pixel so its
    // antialiased edge stays inside the 16x16 pixmap.
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xfa, 0x8c, 0x16));
    p.drawEllipse(QRectF(0.5, 0.5, 15, 15));
    QFont font = p.font();
    font.setPixelSize(12);
    font.setBold(true);
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(QRect(0, 0, 16, 16), Qt::AlignCenter, QStringLiteral("?"));
    return pixmap;
}

// The hints passed here end with a space; the tooltip keeps it, and the accessible name drops it
// through trimmed().
QLabel* HelpIcon(const char* name, const QString& hint) {
    auto* icon = Named(new QLabel, name);
    icon->setPixmap(HelpPicture());
    icon->setFixedSize(16, 16);
    icon->setToolTip(hint);
    icon->setAccessibleName(hint.trimmed());
    return icon;
}

// autoDefault is off so a focused link never takes over Enter from the dialog's default button;
// the "link" property is a dynamic property that style sheets can select on.
QPushButton* LinkButton(const QString& caption, const char* name) {
    QPushButton* link = CaptionButton(caption, name);
    link->setFlat(true);
    link->setCursor(Qt::PointingHandCursor);
    link->setAutoDefault(false);
    link->setProperty("link", true);
    return link;
}

QFrame* NewFrame(const char* name) {
    auto* frame = Named(new QFrame, name);
    frame->setFrameShape(QFrame::NoFrame);
    return frame;
}

// Rounds to two decimals, then prints with up to 15 significant digits so no trailing zeros
// remain: 3.14159 gives 314.159, rounded to 314, so "3.14"; 25.0 gives "25".
QString ShortestNumber(double value) {
    return QString::number(std::round(value * 100.0) / 100.0, 'g', 15);
}

// Carries the order call's result from the work lambda to the reply lambda; payment is only read
// when created is true.
struct OrderAnswer {
    bool created = false;
    api::Payment payment;
};

// text holds the new balance on success and the service's message on failure.
struct RechargeAnswer {
    bool succeeded = false;
    std::string text;
};

}  // namespace

QString PayableText(const QString& amount) {
    return ShortestNumber(amount.isEmpty() ? 0.0 : amount.toDouble());
}

CheckstandWindow::CheckstandWindow(const AccountServices& services, CheckstandState state,
                                   QWidget* parent)
    : QDialog(parent), services_(services), state_(std::move(state)) {
    setObjectName(QStringLiteral("CheckstandWindow"));
    setWindowTitle(state_.title);
    // Falls back to the default icon when the agent's icon bytes do not decode to an image.
    const QIcon icon = IconFromBytes(services_.agent.Get().icon);
    setWindowIcon(icon.isNull() ? DefaultWindowIcon() : icon);

    // Pages are added in the order that Page() and every setCurrentIndex call rely on: 0 amount, 1
    // pay, 2 confirm.
    pages_ = Named(new QStackedWidget, "选择夹1");
    pages_->addWidget(BuildAmountPage());
    pages_->addWidget(BuildPayPage());
    pages_->addWidget(BuildConfirmPage());
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(pages_);
    setMinimumSize(400, 210);  // room for a 24-digit trade number
    // The amount box exists only after BuildAmountPage has run, so focus is set once all pages are
    // built.
    amountEdit_->setFocus();
}

QWidget* CheckstandWindow::BuildAmountPage() {
    auto* page = new QWidget;
    // The validator admits digits only, 0 to 9 of them; setMaxLength enforces the same cap, so the
    // text always fits an int (at most 999999999).
    amountEdit_ = Named(new QLineEdit, "编辑框1");
    amountEdit_->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("[0-9]{0,%1}").arg(kAmountDigits)), amountEdit_));
    amountEdit_->setMaxLength(kAmountDigits);
    amountEdit_->setFixedWidth(120);
    // Each edit runs AmountChanged, which enforces the minimum of 1 and keeps the payable label in
    // step.
    connect(amountEdit_, &QLineEdit::textChanged, this, &CheckstandWindow::AmountChanged);
    QFrame* amountFrame = NewFrame("外形框1");
    auto* amountRow = new QHBoxLayout(amountFrame);
    amountRow->setContentsMargins(0, 0, 0, 0);
    amountRow->addWidget(Named(FieldLabel(QStringLiteral("充值金额："), amountEdit_), "标签1"));
    amountRow->addWidget(amountEdit_);
    amountRow->addWidget(Named(new QLabel(QStringLiteral("元")), "标签2"));
    amountRow->addStretch(1);

    payableLabel_ = Named(new QLabel(QStringLiteral("0")), "标签4");
    payableLabel_->setStyleSheet(QStringLiteral("color:#f5222d;font-weight:bold"));
    alipayButton_ = Named(new QRadioButton(QStringLiteral("支付宝")), "单选框1");
    wechatButton_ = Named(new QRadioButton(QStringLiteral("微信")), "单选框2");
    alipayButton_->setAccessibleName(alipayButton_->text());
    wechatButton_->setAccessibleName(wechatButton_->text());
    // Alipay starts checked, and the exclusive button group then keeps exactly one method chosen,
    // so CreatePayment never sees neither.
    alipayButton_->setChecked(true);
    auto* methods = new QButtonGroup(page);
    methods->addButton(alipayButton_);
    methods->addButton(wechatButton_);
    QFrame* payFrame = NewFrame("外形框2");
    auto* payGrid = new QGridLayout(payFrame);
    payGrid->setContentsMargins(0, 0, 0, 0);
    auto* payable = new QHBoxLayout;
    payable->setSpacing(2);
    payable->addWidget(payableLabel_);
    payable->addWidget(Named(new QLabel(QStringLiteral("元")), "标签5"));
    payable->addStretch(1);
    payGrid->addWidget(Named(FieldLabel(QStringLiteral("应付金额："), payableLabel_), "标签3"), 0,
                       0);
    payGrid->addLayout(payable, 0, 1);
    auto* methodRow = new QHBoxLayout;
    methodRow->addWidget(alipayButton_);
    methodRow->addWidget(wechatButton_);
    methodRow->addStretch(1);
    payGrid->addWidget(Named(new QLabel(QStringLiteral("支付方式：")), "标签6"), 1, 0);
    payGrid->addLayout(methodRow, 1, 1);
    payGrid->setColumnStretch(1, 1);

    nextButton_ = CaptionButton(QStringLiteral("下一步"), "按钮1");
    // Makes Enter on the amount page run CreatePayment.
    nextButton_->setDefault(true);
    connect(nextButton_, &QPushButton::clicked, this, &CheckstandWindow::CreatePayment);

    auto* contactRow = new QHBoxLayout;
    contactRow->setSpacing(8);
    auto* contactLabel = Named(new QLabel(QStringLiteral("在线客服：")), "标签12");
    contactRow->addWidget(contactLabel);
    const std::vector<QPushButton*> contacts =
        AddMessengerButtons(contactRow, services_.agent.Get().qq, "图形按钮1");
    // Messenger buttons must not become the default when focused, or Enter would open a chat
    // instead of going on.
    for (QPushButton* contact : contacts)
        contact->setAutoDefault(false);
    contactRow->addStretch(1);
    // With no messenger buttons the label is hidden; otherwise it becomes the first button's buddy
    // so its mnemonic focuses that button.
    contactLabel->setVisible(!contacts.empty());
    if (!contacts.empty())
        contactLabel->setBuddy(contacts.front());

    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(20, 16, 20, 12);
    column->setSpacing(12);
    column->addWidget(amountFrame);
    column->addWidget(payFrame);
    auto* buttons = new QHBoxLayout;
    buttons->addLayout(contactRow, 1);
    buttons->addWidget(nextButton_);
    // The stretch pushes the contact row and the next button to the bottom of the page.
    column->addStretch(1);
    column->addLayout(buttons);
    return page;
}

QWidget* CheckstandWindow::BuildPayPage() {
    auto* page = new QWidget;
    qrPicture_ = Named(new QLabel, "图片框1");
    // Fixed at kQrSize so the layout does not move when the picture is set or cleared.
    qrPicture_->setFixedSize(kQrSize, kQrSize);
    qrPicture_->setAlignment(Qt::AlignCenter);
    qrPicture_->setAccessibleName(QStringLiteral("付款二维码"));
    amountLabel_ = Named(new QLabel, "标签7");
    amountLabel_->setStyleSheet(QStringLiteral("color:#f5222d;font-size:16px;font-weight:bold"));
    instructionLabel_ = Named(new QLabel, "标签11");
    QPushButton* paid = LinkButton(QStringLiteral("我已完成支付"), "超级按钮1");
    // Only moves on to the confirm page; nothing is checked with the service here.
    connect(paid, &QPushButton::clicked, this, &CheckstandWindow::ShowConfirmPage);

    auto* text = new QVBoxLayout;
    text->setSpacing(10);
    text->addStretch(1);
    text->addWidget(amountLabel_);
    text->addWidget(instructionLabel_);
    text->addWidget(paid, 0, Qt::AlignLeft);
    text->addStretch(1);
    auto* row = new QHBoxLayout(page);
    row->setContentsMargins(20, 12, 20, 12);
    row->setSpacing(20);
    row->addWidget(qrPicture_);
    row->addLayout(text, 1);
    return page;
}

QWidget* CheckstandWindow::BuildConfirmPage() {
    auto* page = new QWidget;
    accountEdit_ = Named(new QLineEdit, "编辑框2");
    passwordEdit_ = Named(new QLineEdit, "编辑框3");
    // The password is typed masked; its text is sent as entered, after trimming in SubmitTrade.
    passwordEdit_->setEchoMode(QLineEdit::Password);
    tradeEdit_ = Named(new QLineEdit, "编辑框4");
    submitButton_ = CaptionButton(QStringLiteral("提交"), "按钮2");
    connect(submitButton_, &QPushButton::clicked, this, &CheckstandWindow::SubmitTrade);

    accountFrame_ = NewFrame("外形框3");
    auto* accountGrid = new QGridLayout(accountFrame_);
    accountGrid->setContentsMargins(0, 0, 0, 0);
    accountGrid->addWidget(Named(FieldLabel(QStringLiteral("账号："), accountEdit_), "标签8"), 0,
                           0);
    accountGrid->addWidget(accountEdit_, 0, 1);
    accountGrid->addWidget(HelpIcon("图片框2", QStringLiteral("用户名/邮箱 ")), 0, 2);
    accountGrid->addWidget(Named(FieldLabel(QStringLiteral("密码："), passwordEdit_), "标签9"), 1,
                           0);
    accountGrid->addWidget(passwordEdit_, 1, 1);
    accountGrid->addWidget(HelpIcon("图片框3", QStringLiteral("登录密码 ")), 1, 2);

    QFrame* tradeFrame = NewFrame("外形框4");
    auto* tradeRow = new QHBoxLayout(tradeFrame);
    tradeRow->setContentsMargins(0, 0, 0, 0);
    tradeRow->addWidget(Named(FieldLabel(QStringLiteral("交易号："), tradeEdit_), "标签10"));
    tradeRow->addWidget(tradeEdit_, 1);
    tradeRow->addWidget(
        HelpIcon("图片框4", QStringLiteral("对应支付宝的交易号，对应微信支付的转账单号 ")));
    tradeRow->addWidget(submitButton_);

    QPushButton* noAccount = LinkButton(QStringLiteral("没有账号？"), "超级按钮2");
    // close() comes first, so the registration window can open without this dialog still showing.
    // With WA_DeleteOnClose the deletion is deferred, so the emit still runs on a live object.
    connect(noAccount, &QPushButton::clicked, this, [this] {
        close();
        emit registrationRequested();
    });

    // Without the account rows the trade row sits in the middle of the page.
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(20, 12, 20, 8);
    column->setSpacing(12);
    column->addStretch(1);
    column->addWidget(accountFrame_);
    column->addWidget(tradeFrame);
    column->addStretch(1);
    column->addWidget(noAccount, 0, Qt::AlignRight);
    return page;
}

// Returns 0, 1 or 2, in the page order set in the constructor.
int CheckstandWindow::Page() const {
    return pages_->currentIndex();
}

void CheckstandWindow::AmountChanged(const QString& text) {
    // The validator leaves only digits, so this catches values like "0" or "000". Replacing them
    // with "1" sends textChanged again; on that second pass "1" is not below 1, so the payable
    // label reads "1". Empty text skips this step and shows "0".
    if (!text.isEmpty() && text.toLongLong() < 1) {
        amountEdit_->setText(QStringLiteral("1"));
        return;  // the change to "1" comes back here
    }
    payableLabel_->setText(PayableText(text));
}

void CheckstandWindow::CreatePayment() {
    // Ignores a second Next click or Enter press while an order request is still out.
    if (busy_)
        return;
    if (amountEdit_->text().isEmpty()) {
        services_.prompts.Show(this, PromptKind::Notice, QStringLiteral("请输入充值金额！"));
        amountEdit_->setFocus();
        return;
    }
    // The validator and length cap guarantee a non-empty box holds at most nine digits, so toInt
    // cannot overflow.
    const int amount = amountEdit_->text().toInt();
    const bool alipay = alipayButton_->isChecked();
    const std::string channel = alipay ? "alipay" : "wechat_pay";
    // The state is copied so the work lambda does not read this window. api and agent are captured
    // by reference, so they must outlive the job.
    const CheckstandState state = state_;
    busy_ = true;
    nextButton_->setEnabled(false);
    api::ApiClient& api = services_.api;
    const startup::AgentRecord& agent = services_.agent;
    services_.jobs.Run<OrderAnswer>(
        this,
        [&api, &agent, amount, channel, state](std::stop_token) {
            api::Answer<api::Payment> created = api.CreateOrder(
                agent.Name(), api::kProductWord, state.mode, state.productId, amount, channel);
            return OrderAnswer{created.Ok(), std::move(created.Value())};
        },
        [this, alipay](OrderAnswer answer) {
            // Busy is cleared and Next re-enabled before the result is checked, so a failed order
            // leaves page 0 ready for another try.
            busy_ = false;
            nextButton_->setEnabled(true);
            if (!answer.created) {
                services_.prompts.Show(this, PromptKind::Failure,
                                       QStringLiteral("创建订单失败，请重新尝试或者联系我们！"));
                return;
            }
            payment_ = std::move(answer.payment);
            QPixmap code;
            // The QR code arrives as image bytes. If they are empty or fail to decode, the label
            // is cleared, so a code from an earlier order never lingers.
            if (!payment_.qrCode.empty() &&
                code.loadFromData(reinterpret_cast<const uchar*>(payment_.qrCode.data()),
                                  static_cast<uint>(payment_.qrCode.size())))
                // Scaled without smoothing: a blurred module edge is harder to scan.
                qrPicture_->setPixmap(
                    code.scaled(kQrSize, kQrSize, Qt::KeepAspectRatio, Qt::FastTransformation));
            else
                qrPicture_->clear();
            // Shows the amount in the service's order, not the typed text, rounded as in
            // ShortestNumber.
            amountLabel_->setText(QStringLiteral("￥") + ShortestNumber(payment_.amount));
            // alipay was captured when Next was clicked, so the instruction names the method the
            // order was made with, even if the radio changed while waiting.
            instructionLabel_->setText(
                QStringLiteral("使用") +
                (alipay ? QStringLiteral("支付宝") : QStringLiteral("微信")) +
                QStringLiteral("扫一扫付款"));
            // Next stops being the default so Enter on later pages does not run CreatePayment
            // again.
            nextButton_->setDefault(false);
            pages_->setCurrentIndex(1);
        });
}

void CheckstandWindow::ShowConfirmPage() {
    // A non-empty token counts as a logged-in session; then the account rows are hidden and only
    // the trade number is needed.
    const bool session = !services_.api.GetToken().empty();
    accountFrame_->setVisible(!session);
    // Enter on the confirm page now submits.
    submitButton_->setDefault(true);
    pages_->setCurrentIndex(2);
    (session ? tradeEdit_ : accountEdit_)->setFocus();
}

void CheckstandWindow::SubmitTrade() {
    // Guards against a second submit while a recharge is out; the button is also disabled then.
    if (busy_)
        return;
    const QString trade = tradeEdit_->text().trimmed();
    if (trade.isEmpty()) {
        services_.prompts.Show(this, PromptKind::Error, QStringLiteral("交易号不能留空！"));
        return;
    }
    QString account;
    QString password;
    // isHidden reads the explicit hide flag set in ShowConfirmPage, which stays correct even while
    // the dialog itself is not visible.
    if (!accountFrame_->isHidden()) {
        account = accountEdit_->text().trimmed();
        if (account.isEmpty()) {
            services_.prompts.Show(this, PromptKind::Error, QStringLiteral("账号不能留空！"));
            return;
        }
        password = passwordEdit_->text().trimmed();
        if (password.isEmpty()) {
            services_.prompts.Show(this, PromptKind::Error, QStringLiteral("密码不能留空！"));
            return;
        }
    }
    // From here until the reply, the button reads "正在提交" and stays disabled.
    busy_ = true;
    submitButton_->setText(QStringLiteral("正在提交"));
    submitButton_->setEnabled(false);
    api::ApiClient& client = services_.api;
    services_.jobs.Run<RechargeAnswer>(
        this,
        [&client, trade = FromQt(trade), account = FromQt(account),
         password = FromQt(password)](std::stop_token) {
            // With a session, account and password go out as empty strings.
            api::Answer<std::string> balance =
                client.Recharge(api::kProductWord, trade, account, password);
            return RechargeAnswer{balance.Ok(),
                                  balance.Ok() ? std::move(balance.Value()) : balance.Message()};
        },
        [this, &client](RechargeAnswer answer) {
            busy_ = false;
            // On failure the service's message is shown, and the button gets its caption back and
            // is re-enabled for another try.
            if (!answer.succeeded) {
                services_.prompts.Show(this, PromptKind::Failure, ToQt(answer.text));
                submitButton_->setText(QStringLiteral("提交"));
                submitButton_->setEnabled(true);
                return;
            }
            services_.prompts.Show(this, PromptKind::Success,
                                   QStringLiteral("充值成功，目前账户余额：") + ToQt(answer.text) +
                                       QStringLiteral("元！"));
            client.SetBalance(ToQt(answer.text).toDouble());
            emit balanceChanged();
            // Closes the dialog with an Accepted result.
            accept();
        });
}

CheckstandWindow* OpenCheckstand(const AccountServices& services, QWidget* parent,
                                 const QString& title, int mode, int productId) {
    // WA_DeleteOnClose hands the window's lifetime to Qt, so callers must not keep the returned
    // pointer past close.
    auto* window = new CheckstandWindow(services, {title, mode, productId}, parent);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->open();
    return window;
}

}  // namespace kelvari::desktop
