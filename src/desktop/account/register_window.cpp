/*
 * Builds the registration dialog as a grid of five validated rows, with the strength meter in grid
 * row 2 between the password and its confirmation. Below the grid come the agreement line and the
 * submit button. The helpers tie the rows together: the meter follows the password, the
 * confirmation follows the password, and the e-mail follows the QQ number. Submit checks the whole
 * form, then runs the registration on the job runner. Finish either announces success and closes,
 * or clears the boxes the service's message names and enables the button again.
 */
#include "desktop/account/register_window.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <string>

#include "core/client/api_client.h"
#include "core/startup/app_globals.h"
#include "desktop/account/agreement_window.h"
#include "desktop/account/field_rules.h"
#include "desktop/account/password_meter.h"
#include "desktop/app/job_runner.h"
#include "desktop/app/prompts.h"
#include "desktop/app/qt_support.h"
#include "desktop/ui/controls.h"
#include "desktop/ui/skin.h"

namespace kelvari::desktop {
namespace {

const QString kSubmitCaption = QStringLiteral("确认开通注册");
const QString kSubmittingCaption = QStringLiteral("正在提交");

// userName carries back the name that was sent, so registered() reports that name even if the box
// has changed since.
struct RegisterOutcome {
    bool succeeded = false;
    std::string message;
    std::string userName;  // as it was sent
};

}  // namespace

RegisterWindow::RegisterWindow(const AccountServices& services, QWidget* parent)
    : QDialog(parent), services_(services) {
    setObjectName(QStringLiteral("RegisterWindow"));
    setWindowTitle(QStringLiteral("用户注册"));
    setWindowIcon(AgentWindowIcon(services_.agent));

    auto* grid = new QGridLayout;
    grid->setColumnStretch(1, 1);
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(10);
    // The rows are stored by the Row enum's index, so rows_[kPassword] and the other names reach
    // the right widgets.
    rows_[kUserName] = AddFieldRow(grid, 0, QStringLiteral("用户名："), "编辑框2", "标签8",
                                   "图片框3", UserNameHint(), UserNameRule(), this);
    rows_[kPassword] = AddFieldRow(grid, 1, QStringLiteral("密码："), "编辑框3", "标签9", "图片框4",
                                   PasswordHint(), PasswordRule(), this);
    meter_ = Named(new PasswordStrengthMeter, "图片框1");
    meter_->setAccessibleName(QStringLiteral("密码强度"));
    grid->addWidget(meter_, 2, 1, Qt::AlignLeft);
    // The confirmation's rule is given the password box to check its text against.
    rows_[kConfirmation] =
        AddFieldRow(grid, 3, QStringLiteral("确认密码："), "编辑框4", "标签10", "图片框5",
                    ConfirmationHint(), ConfirmationRule(rows_[kPassword].box), this);
    rows_[kQqNumber] = AddFieldRow(grid, 4, QStringLiteral("联系QQ："), "编辑框5", "标签11",
                                   "图片框6", QqNumberHint(), QqNumberRule(), this);
    rows_[kEmail] = AddFieldRow(grid, 5, QStringLiteral("电子邮箱："), "编辑框6", "标签12",
                                "图片框7", EmailHint(), EmailRule(), this);
    rows_[kPassword].box->setEchoMode(QLineEdit::Password);
    rows_[kConfirmation].box->setEchoMode(QLineEdit::Password);
    AttachStrengthMeter(*rows_[kPassword].field, meter_);
    FollowPasswordWithConfirmation(*rows_[kPassword].field, rows_[kConfirmation].box);
    FollowQqNumberWithEmail(*rows_[kQqNumber].field, *rows_[kEmail].field);
    // A confirmation checked against an earlier password no longer confirms anything.
    connect(rows_[kPassword].box, &QLineEdit::textChanged, rows_[kConfirmation].field,
            [this] { rows_[kConfirmation].field->Reset(); });

    agreeBox_ = Named(new QCheckBox(QStringLiteral("我已阅读并同意")), "选择框1");
    agreeBox_->setAccessibleName(agreeBox_->text());
    ColourCheckBox(agreeBox_);
    agreementLink_ = CaptionButton(QStringLiteral("《用户注册协议》"), "图形按钮1");
    agreementLink_->setProperty("link", true);
    agreementLink_->setFlat(true);
    agreementLink_->setCursor(Qt::PointingHandCursor);
    connect(agreementLink_, &QPushButton::clicked, this, &RegisterWindow::OpenAgreement);
    auto* agreement = new QHBoxLayout;
    agreement->setSpacing(0);
    agreement->addWidget(agreeBox_);
    agreement->addWidget(agreementLink_);
    agreement->addStretch(1);
    grid->addLayout(agreement, 6, 1, 1, 3);

    submit_ = CaptionButton(kSubmitCaption, "按钮1");
    submit_->setDefault(true);
    submit_->setMinimumHeight(34);
    connect(submit_, &QPushButton::clicked, this, &RegisterWindow::Submit);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 20);
    layout->addLayout(grid);
    layout->addSpacing(8);
    layout->addWidget(submit_);
}

// The window deletes itself when closed. open() returns at once, so the box is ticked later, and
// only if the window is accepted; a rejected window leaves the box as it was.
AgreementWindow* RegisterWindow::OpenAgreement() {
    auto* window = new AgreementWindow(windowIcon(), this);
    window->setAttribute(Qt::WA_DeleteOnClose);
    connect(window, &QDialog::accepted, agreeBox_, [this] { agreeBox_->setChecked(true); });
    window->open();
    return window;
}

void RegisterWindow::Submit() {
    // The button is disabled while a request runs, so a call that does not come from the button is
    // turned away too.
    if (!submit_->isEnabled())
        return;
    // The checks run in order: any empty box, then any invalid field, then the agreement. Only the
    // first one that fails shows its message.
    for (const FieldRow& row : rows_) {
        if (row.box->text().isEmpty()) {
            services_.prompts.Show(this, PromptKind::Error,
                                   QStringLiteral("用户注册信息不完整，请根据提示进行填写！"));
            return;
        }
    }
    for (const FieldRow& row : rows_) {
        if (!row.field->IsValid()) {
            services_.prompts.Show(this, PromptKind::Error,
                                   QStringLiteral("用户注册信息存在错误，请更正后提交！"));
            return;
        }
    }
    if (!agreeBox_->isChecked()) {
        services_.prompts.Show(this, PromptKind::Error,
                               QStringLiteral("请阅读并同意用户注册协议！"));
        return;
    }
    submit_->setText(kSubmittingCaption);
    submit_->setEnabled(false);
    api::ApiClient& api = services_.api;
    services_.jobs.Run<RegisterOutcome>(
        this,
        [&api, name = FromQt(rows_[kUserName].box->text()),
         password = FromQt(rows_[kConfirmation].box->text()),
         qq = FromQt(rows_[kQqNumber].box->text()), email = FromQt(rows_[kEmail].box->text()),
         agent = services_.agent.Name()](std::stop_token) {
            RegisterOutcome outcome;
            outcome.userName = name;
            api::Answer<std::string> answer =
                api.Register(name, password, qq, email, api::kProductWord, agent);
            outcome.succeeded = answer.Ok();
            // A success carries the answer's value as its message, and a failure carries the
            // answer's message.
            outcome.message = answer.Ok() ? std::move(answer.Value()) : answer.Message();
            return outcome;
        },
        [this](RegisterOutcome outcome) {
            Finish(outcome.succeeded, ToQt(outcome.message), ToQt(outcome.userName));
        });
}

void RegisterWindow::Finish(bool succeeded, const QString& message, const QString& userName) {
    if (succeeded) {
        // An empty success message is replaced by the default thanks. registered() is emitted
        // before close().
        services_.prompts.Show(
            this, PromptKind::Notice,
            message.isEmpty() ? QStringLiteral("注册成功，感谢您对我们的支持和信任！") : message);
        emit registered(userName);
        close();
        return;
    }
    services_.prompts.Show(this, PromptKind::Failure, message);
    // A message containing "电子邮箱" clears only the e-mail, even if it also mentions "用户名". A
    // message containing only "用户名" clears the name and both passwords. Any other message clears
    // nothing.
    if (message.contains(QStringLiteral("电子邮箱"))) {
        rows_[kEmail].box->clear();
        rows_[kEmail].box->setFocus(Qt::OtherFocusReason);
    } else if (message.contains(QStringLiteral("用户名"))) {
        for (Row row : {kUserName, kPassword, kConfirmation})
            rows_[row].box->clear();
        rows_[kUserName].box->setFocus(Qt::OtherFocusReason);
    }
    // Every failure path ends by putting back the caption and enabling the button, which lets
    // Submit run again.
    submit_->setText(kSubmitCaption);
    submit_->setEnabled(true);
}

}  // namespace kelvari::desktop
