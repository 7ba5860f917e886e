/*
 * Runs password recovery in three pages, each step gated on a service answer. FindAccount adds the
 * masked address the service returns to the e-mail list. SendCode mails a code and starts a
 * countdown that locks resending. VerifyCode stores the reset token the service returns, and
 * SubmitPassword sends the new password with that token. Each action button's enabled state
 * doubles as its busy flag: it is disabled while the call is out and restored on failure.
 */
#include "desktop/account/find_password_window.h"

#include <QComboBox>
#include <QDesktopServices>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <string>

#include "core/client/api_client.h"
#include "core/startup/app_globals.h"
#include "desktop/account/field_rules.h"
#include "desktop/account/password_meter.h"
#include "desktop/app/job_runner.h"
#include "desktop/app/prompts.h"
#include "desktop/app/qt_support.h"
#include "desktop/app/remembered_login.h"
#include "desktop/ui/controls.h"

namespace kelvari::desktop {
namespace {

// The send captions begin with a space, and SendCode's failure path restores exactly kSendCaption.
const QString kSubmitting = QStringLiteral("正在提交");
const QString kSendCaption = QStringLiteral(" 发送验证码");
const QString kSending = QStringLiteral(" 正在发送");
// Seconds to wait before resending when the service's answer carries no count.
constexpr int kDefaultCountdown = 60;

// A step's answer: the service's text on success, else the message to show.
struct Answer {
    bool succeeded = false;
    std::string text;
};

// For text answers: the value on success, the service's message on failure.
Answer StepAnswer(api::Answer<std::string> answer) {
    return {answer.Ok(), answer.Ok() ? std::move(answer.Value()) : answer.Message()};
}

// A Done answer carries no value, so the message is kept either way; on success it is unused.
Answer StepAnswer(const api::Answer<api::Done>& answer) {
    return {answer.Ok(), answer.Message()};
}

struct WebmailRow {
    const char* domain;
    const char* page;
};
// Known mail domains mapped to their webmail pages; any other domain falls back to mail. plus the
// domain.
constexpr WebmailRow kWebmail[] = {
    {"qq.com", "https://mail.qq.com/"},
    {"163.com", "https://mail.163.com/"},
    {"outlook.com", "https://outlook.live.com/mail/"},
};

QLabel* PageText(const QString& text) {
    auto* label = new QLabel(text);
    label->setAccessibleName(text);
    label->setWordWrap(true);
    return label;
}

}  // namespace

QString WebmailAddress(const QString& emailAddress) {
    const qsizetype at = emailAddress.indexOf(QLatin1Char('@'));
    if (at < 0)
        return {};
    const QString domain = emailAddress.mid(at + 1);
    if (domain.isEmpty())
        return {};
    for (const WebmailRow& row : kWebmail)
        if (domain == QString::fromUtf8(row.domain))
            return QString::fromUtf8(row.page);
    return QStringLiteral("http://mail.") + domain;
}

FindPasswordWindow::FindPasswordWindow(const AccountServices& services,
                                       RememberedLoginStore& remembered, QWidget* parent)
    : QDialog(parent), services_(services), remembered_(remembered) {
    setObjectName(QStringLiteral("FindPasswordWindow"));
    setWindowTitle(QStringLiteral("找回密码"));
    setWindowIcon(AgentWindowIcon(services_.agent));
    // By default URLs open in the system's handler through QDesktopServices.
    openUrl_ = [](const QUrl& url) { QDesktopServices::openUrl(url); };

    pages_ = Named(new QStackedWidget, "选择夹1");
    pages_->setAccessibleName(QStringLiteral("找回密码"));
    pages_->addWidget(BuildAccountPage());
    pages_->addWidget(BuildCodePage());
    pages_->addWidget(BuildPasswordPage());
    pages_->setCurrentIndex(0);

    countdownTimer_ = Named(new QTimer(this), "时钟1");
    // One tick per second; each tick runs CountdownTick.
    countdownTimer_->setInterval(1000);
    connect(countdownTimer_, &QTimer::timeout, this, &FindPasswordWindow::CountdownTick);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 20);
    layout->addWidget(pages_);
    setMinimumWidth(520);
}

FindPasswordWindow::~FindPasswordWindow() {
    // The token's characters are overwritten with zeros before the string is cleared.
    resetToken_.fill(QLatin1Char('\0'));
    resetToken_.clear();
    webmail_.clear();
}

QWidget* FindPasswordWindow::BuildAccountPage() {
    auto* page = new QWidget;
    accountBox_ = Named(new QLineEdit, "编辑框1");
    accountBox_->setPlaceholderText(QStringLiteral("用户名/邮箱"));
    accountBox_->setAccessibleName(QStringLiteral("用户名/邮箱"));
    accountBox_->setMinimumHeight(32);
    nextButton_ = CaptionButton(QStringLiteral("下一步"), "按钮1");
    // Enter on the first page runs FindAccount.
    nextButton_->setDefault(true);
    nextButton_->setMinimumHeight(32);
    connect(nextButton_, &QPushButton::clicked, this, &FindPasswordWindow::FindAccount);
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(PageText(QStringLiteral("请填写您需要找回密码的帐号：")));
    layout->addWidget(accountBox_);
    layout->addSpacing(8);
    layout->addWidget(nextButton_);
    layout->addStretch(1);
    return page;
}

QWidget* FindPasswordWindow::BuildCodePage() {
    auto* page = new QWidget;
    emailList_ = Named(new QComboBox, "组合框1");
    codeBox_ = Named(new QLineEdit, "编辑框2");
    codeBox_->setPlaceholderText(QStringLiteral("6位数字校验码"));
    sendButton_ = CaptionButton(kSendCaption, "按钮2");
    sendButton_->setAccessibleName(QStringLiteral("发送校验码"));
    sendButton_->setMinimumWidth(110);
    connect(sendButton_, &QPushButton::clicked, this, &FindPasswordWindow::SendCode);
    verifyButton_ = CaptionButton(QStringLiteral("确定"), "按钮3");
    verifyButton_->setMinimumHeight(32);
    connect(verifyButton_, &QPushButton::clicked, this, &FindPasswordWindow::VerifyCode);
    webmailLink_ = CaptionButton(QStringLiteral("登录邮箱查收校验码"), "图形按钮1");
    webmailLink_->setProperty("link", true);
    webmailLink_->setFlat(true);
    webmailLink_->setCursor(Qt::PointingHandCursor);
    // Hidden until a send succeeds for an address that WebmailAddress can map.
    webmailLink_->hide();
    connect(webmailLink_, &QPushButton::clicked, this, &FindPasswordWindow::OpenWebmail);

    auto* grid = new QGridLayout;
    grid->setColumnStretch(1, 1);
    grid->addWidget(FieldLabel(QStringLiteral("密保邮箱："), emailList_), 0, 0, Qt::AlignRight);
    grid->addWidget(emailList_, 0, 1);
    grid->addWidget(webmailLink_, 0, 2);
    grid->addWidget(FieldLabel(QStringLiteral("校验码："), codeBox_), 1, 0, Qt::AlignRight);
    grid->addWidget(codeBox_, 1, 1);
    grid->addWidget(sendButton_, 1, 2);
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(PageText(QStringLiteral("为了保证您的帐号安全，找回密码前请先进行安全验证")));
    layout->addLayout(grid);
    layout->addSpacing(8);
    layout->addWidget(verifyButton_);
    layout->addStretch(1);
    return page;
}

QWidget* FindPasswordWindow::BuildPasswordPage() {
    auto* page = new QWidget;
    auto* grid = new QGridLayout;
    grid->setColumnStretch(1, 1);
    newPassword_ = AddFieldRow(grid, 0, QStringLiteral("新密码："), "编辑框3", "标签1", "图片框1",
                               PasswordHint(), PasswordRule(), this);
    meter_ = Named(new PasswordStrengthMeter, "图片框3");
    meter_->setAccessibleName(QStringLiteral("密码强度"));
    grid->addWidget(meter_, 1, 1, Qt::AlignLeft);
    confirmation_ =
        AddFieldRow(grid, 2, QStringLiteral("确认密码："), "编辑框4", "标签2", "图片框2",
                    ConfirmationHint(), ConfirmationRule(newPassword_.box), this);
    newPassword_.box->setEchoMode(QLineEdit::Password);
    confirmation_.box->setEchoMode(QLineEdit::Password);
    // The meter and the focus follow-up both hang off the new-password field's validation.
    AttachStrengthMeter(*newPassword_.field, meter_);
    FollowPasswordWithConfirmation(*newPassword_.field, confirmation_.box);
    // A confirmation checked against an earlier password no longer confirms anything.
    connect(newPassword_.box, &QLineEdit::textChanged, confirmation_.field,
            [this] { confirmation_.field->Reset(); });
    submitButton_ = CaptionButton(QStringLiteral("提交"), "按钮4");
    submitButton_->setMinimumHeight(32);
    connect(submitButton_, &QPushButton::clicked, this, &FindPasswordWindow::SubmitPassword);
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(PageText(QStringLiteral("恭喜您完成认证，请输入新密码核实无误后提交即可")));
    layout->addLayout(grid);
    layout->addSpacing(8);
    layout->addWidget(submitButton_);
    layout->addStretch(1);
    return page;
}

void FindPasswordWindow::FindAccount() {
    // A disabled button means a lookup is already out, so the click is ignored.
    if (!nextButton_->isEnabled())
        return;
    const QString account = WithoutBlanks(accountBox_->text());
    if (account.isEmpty()) {
        services_.prompts.Show(this, PromptKind::Error,
                               QStringLiteral("请先输入需要找回密码的账号！"));
        return;
    }
    nextButton_->setText(kSubmitting);
    nextButton_->setEnabled(false);
    api::ApiClient& api = services_.api;
    services_.jobs.Run<Answer>(
        this,
        [&api, account = FromQt(account)](std::stop_token) {
            return StepAnswer(api.FindPassword(account, api::kProductWord));
        },
        [this](Answer a) {
            if (a.succeeded) {
                // The address as the service shows it: masked, never completed here.
                emailList_->addItem(ToQt(a.text));
                // Selects the address just added so SendCode uses it.
                emailList_->setCurrentIndex(emailList_->count() - 1);
                // The default moves from Next to Confirm, so Enter on the code page verifies.
                nextButton_->setDefault(false);
                verifyButton_->setDefault(true);
                pages_->setCurrentIndex(1);
                codeBox_->setFocus(Qt::OtherFocusReason);
                return;
            }
            services_.prompts.Show(this, PromptKind::Failure, ToQt(a.text));
            // A failed lookup clears the box and restores the button for a fresh try.
            accountBox_->clear();
            nextButton_->setText(QStringLiteral("下一步"));
            nextButton_->setEnabled(true);
        });
}

void FindPasswordWindow::SendCode() {
    if (!sendButton_->isEnabled())
        return;
    // A visible link means an earlier send succeeded, so the user is asked before another code
    // goes out.
    if (!webmailLink_->isHidden() &&
        !services_.prompts.Ask(this, QStringLiteral("没有收到邮件可能邮件被存放到了垃圾邮件里，"
                                                    "是否继续发送验证码？")))
        return;
    const QString address = emailList_->currentText();
    sendButton_->setText(kSending);
    sendButton_->setEnabled(false);
    api::ApiClient& api = services_.api;
    using Sent = api::Answer<std::optional<int>>;
    services_.jobs.Run<Sent>(
        this, [&api, address = FromQt(address)](std::stop_token) { return api.SendEmail(address); },
        [this, address](Sent a) {
            if (!a.Ok()) {
                services_.prompts.Show(this, PromptKind::Failure, ToQt(a.Message()));
                sendButton_->setText(kSendCaption);
                sendButton_->setEnabled(true);
                return;
            }
            // The button stays disabled until the countdown ends; its text changes from the
            // sending caption at the first tick, one second later.
            countdown_ = a.Value().value_or(kDefaultCountdown);
            countdownTimer_->start(1000);
            // The webmail address is worked out only on the first successful send.
            if (webmailLink_->isHidden()) {
                webmail_ = WebmailAddress(address);
                webmailLink_->setVisible(!webmail_.isEmpty());
            }
        });
}

void FindPasswordWindow::CountdownTick() {
    // From 60 the ticks show 60 down to 1, leaving countdown_ at 0; the next tick stops the timer
    // and re-enables the button.
    if (countdown_ <= 0) {
        countdownTimer_->stop();
        sendButton_->setText(QStringLiteral("重新发送"));
        sendButton_->setEnabled(true);
        return;
    }
    sendButton_->setText(QStringLiteral("重新发送(%1)").arg(countdown_));
    sendButton_->setEnabled(false);
    --countdown_;
}

void FindPasswordWindow::OpenWebmail() {
    // Only a strictly parsed http or https URL is opened; any other result of WebmailAddress is
    // ignored.
    const QUrl url(webmail_, QUrl::StrictMode);
    if (!url.isValid() ||
        (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https")))
        return;
    if (openUrl_)
        openUrl_(url);
}

void FindPasswordWindow::VerifyCode() {
    if (!verifyButton_->isEnabled())
        return;
    const QString code = WithoutBlanks(codeBox_->text());
    if (code.isEmpty()) {
        services_.prompts.Show(this, PromptKind::Error, QStringLiteral("校验码不能为空！"));
        return;
    }
    verifyButton_->setText(kSubmitting);
    verifyButton_->setEnabled(false);
    api::ApiClient& api = services_.api;
    services_.jobs.Run<Answer>(
        this,
        [&api, code = FromQt(code)](std::stop_token) {
            return StepAnswer(api.VerifyPassword(code));
        },
        [this](Answer a) {
            if (a.succeeded) {
                // The service's reply is kept as the token that ResetPassword needs.
                resetToken_ = ToQt(a.text);
                verifyButton_->setDefault(false);
                submitButton_->setDefault(true);
                pages_->setCurrentIndex(2);
                newPassword_.box->setFocus(Qt::OtherFocusReason);
                return;
            }
            services_.prompts.Show(this, PromptKind::Failure, ToQt(a.text));
            // A rejected code is cleared so the next one is typed fresh.
            codeBox_->clear();
            verifyButton_->setText(QStringLiteral("确定"));
            verifyButton_->setEnabled(true);
        });
}

void FindPasswordWindow::SubmitPassword() {
    if (!submitButton_->isEnabled())
        return;
    // Empty boxes are reported first, apart from invalid ones, with their own message.
    if (newPassword_.box->text().isEmpty() || confirmation_.box->text().isEmpty()) {
        services_.prompts.Show(this, PromptKind::Error,
                               QStringLiteral("信息填写不完整，请根据提示进行填写！"));
        return;
    }
    // Both fields must pass their rules. A changed password resets the confirmation, so a stale
    // confirmation cannot pass.
    if (!newPassword_.field->IsValid() || !confirmation_.field->IsValid()) {
        services_.prompts.Show(this, PromptKind::Error,
                               QStringLiteral("信息存在错误，请更正后提交！"));
        return;
    }
    submitButton_->setText(kSubmitting);
    submitButton_->setEnabled(false);
    api::ApiClient& api = services_.api;
    services_.jobs.Run<Answer>(
        this,
        [&api, password = FromQt(confirmation_.box->text()), token = FromQt(resetToken_)](
            std::stop_token) { return StepAnswer(api.ResetPassword(password, token)); },
        [this](Answer a) {
            if (a.succeeded) {
                // The stored password for this login no longer works, so it is dropped before
                // passwordReset is emitted and the window closes.
                remembered_.ForgetPassword();
                services_.prompts.Show(this, PromptKind::Notice, QStringLiteral("操作成功！"));
                emit passwordReset();
                close();
                return;
            }
            services_.prompts.Show(this, PromptKind::Failure, ToQt(a.text));
            submitButton_->setText(QStringLiteral("提交"));
            submitButton_->setEnabled(true);
        });
}

}  // namespace kelvari::desktop
