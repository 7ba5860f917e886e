/*
 * Runs the password change dialog: three validated rows, a strength meter on the new password, and
 * a submit step. Submit checks the rows locally, then calls ApiClient::ChangePassword through the
 * JobRunner and reports the outcome. The texts are copied before the job gets them, so the work
 * function touches no widget. The button stays disabled while a job is pending. The result
 * callback then either forgets the remembered password and closes the window, or restores the
 * button for another try.
 */
#include "desktop/account/change_password_window.h"

#include <QGridLayout>
#include <QLineEdit>
#include <QPushButton>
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

// Shared so that the failure path restores exactly the caption the button started with.
const QString kSubmitCaption = QStringLiteral("提交");

// Carries the service's verdict and message from the job to the result callback.
struct ChangeOutcome {
    bool succeeded = false;
    std::string message;
};

}  // namespace

ChangePasswordWindow::ChangePasswordWindow(const AccountServices& services,
                                           RememberedLoginStore& remembered, QWidget* parent)
    : QDialog(parent), services_(services), remembered_(remembered) {
    setObjectName(QStringLiteral("ChangePasswordWindow"));
    setWindowTitle(QStringLiteral("修改密码"));
    setWindowIcon(AgentWindowIcon(services_.agent));

    auto* grid = new QGridLayout;
    grid->setColumnStretch(1, 1);
    grid->setVerticalSpacing(10);
    rows_[kOldPassword] =
        AddFieldRow(grid, 0, QStringLiteral("旧密码："), "编辑框1", "标签1", "图片框1",
                    CurrentPasswordHint(), CurrentPasswordRule(), this);
    rows_[kNewPassword] = AddFieldRow(grid, 1, QStringLiteral("新密码："), "编辑框2", "标签2",
                                      "图片框2", PasswordHint(), PasswordRule(), this);
    meter_ = Named(new PasswordStrengthMeter, "图片框4");
    meter_->setAccessibleName(QStringLiteral("密码强度"));
    grid->addWidget(meter_, 2, 1, Qt::AlignLeft);
    // Built after the new-password row, because its rule is given that row's box.
    rows_[kConfirmation] =
        AddFieldRow(grid, 3, QStringLiteral("确认密码："), "编辑框3", "标签3", "图片框3",
                    ConfirmationHint(), ConfirmationRule(rows_[kNewPassword].box), this);
    for (const FieldRow& row : rows_)
        row.box->setEchoMode(QLineEdit::Password);
    AttachStrengthMeter(*rows_[kNewPassword].field, meter_);
    FollowPasswordWithConfirmation(*rows_[kNewPassword].field, rows_[kConfirmation].box);
    // A confirmation checked against an earlier password no longer confirms anything.
    connect(rows_[kNewPassword].box, &QLineEdit::textChanged, rows_[kConfirmation].field,
            [this] { rows_[kConfirmation].field->Reset(); });

    submit_ = CaptionButton(kSubmitCaption, "按钮1");
    submit_->setDefault(true);
    submit_->setMinimumHeight(32);
    connect(submit_, &QPushButton::clicked, this, &ChangePasswordWindow::Submit);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 20);
    layout->addLayout(grid);
    layout->addSpacing(8);
    layout->addWidget(submit_);
}

void ChangePasswordWindow::Submit() {
    // Also guards direct calls to the public slot while a change is in flight.
    if (!submit_->isEnabled())
        return;
    for (const FieldRow& row : rows_) {
        if (row.box->text().isEmpty()) {
            services_.prompts.Show(this, PromptKind::Error,
                                   QStringLiteral("信息填写不完整，请根据提示进行填写！"));
            return;
        }
    }
    // Emptiness is checked on all rows first, so an empty box gets the incomplete-form message
    // rather than the error one.
    for (const FieldRow& row : rows_) {
        if (!row.field->IsValid()) {
            services_.prompts.Show(this, PromptKind::Error,
                                   QStringLiteral("信息存在错误，请更正后提交！"));
            return;
        }
    }
    submit_->setText(QStringLiteral("正在提交"));
    submit_->setEnabled(false);
    api::ApiClient& api = services_.api;
    // `api` is captured by reference because the services outlive the window; the passwords are
    // copied into std::string so that the job never reads the boxes.
    services_.jobs.Run<ChangeOutcome>(
        this,
        [&api, oldPassword = FromQt(rows_[kOldPassword].box->text()),
         newPassword = FromQt(rows_[kConfirmation].box->text())](std::stop_token) {
            ChangeOutcome outcome;
            const api::Answer<api::Done> answer = api.ChangePassword(oldPassword, newPassword);
            outcome.succeeded = answer.Ok();
            outcome.message = answer.Message();
            return outcome;
        },
        [this](ChangeOutcome outcome) {
            if (outcome.succeeded) {
                remembered_.ForgetPassword();
                services_.prompts.Show(this, PromptKind::Notice, QStringLiteral("操作成功！"));
                emit passwordChanged();
                close();
                return;
            }
            // On failure the service's own message is shown and the button is re-armed, keeping
            // what the user typed.
            services_.prompts.Show(this, PromptKind::Failure, ToQt(outcome.message));
            submit_->setText(kSubmitCaption);
            submit_->setEnabled(true);
        });
}

}  // namespace kelvari::desktop
