/*
 * Holds the six-point registration agreement text and a dialog that shows it read-only in 9-point
 * 宋体, with one centred confirm button that accepts the dialog.
 */
#include "desktop/account/agreement_window.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QStringList>
#include <QTextCursor>
#include <QTextEdit>
#include <QVBoxLayout>

#include "desktop/ui/controls.h"

namespace kelvari::desktop {

QString RegistrationAgreementText() {
    const QStringList points = {
        QStringLiteral("1. 本软件属于虚拟商品，一经购买不予退换，请在购买前确认软件符合您的需要。"),
        QStringLiteral("2. 用户不得将本软件及其服务用于违反中华人民共和国法律法规或侵犯他人合法权益"
                       "的用途，由此产生的一切后果由用户自行承担，本公司不承担任何法律责任。"),
        QStringLiteral("3. 用户同意本软件在运行中收集并保存用户信息（包括用户提供的资料，以及软件"
                       "收集的交易和使用记录），这些信息主要用于提高服务的效率和质量。"),
        QStringLiteral("4. 未经授权，不得转售、转让或破解本公司的任何产品。"),
        QStringLiteral("5. 在可行的范围内，本公司尽量免费提供软件更新；如更新已无法实现，或因不可"
                       "抗力无法更新，本公司可停止本软件的更新和开发。"),
        QStringLiteral("6. 请用户仔细阅读本协议，开通账号即表示您同意以上条款。"),
    };
    // The returned text keeps its CR LF joins; the dialog converts them before display.
    return points.join(QStringLiteral("\r\n"));
}

AgreementWindow::AgreementWindow(const QIcon& icon, QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("AgreementWindow"));
    setWindowTitle(QStringLiteral("用户注册协议"));
    setWindowIcon(icon);
    text_ = Named(new QTextEdit, "超级编辑框1");
    text_->setReadOnly(true);
    text_->setAccessibleName(QStringLiteral("用户注册协议"));
    // The document keeps paragraphs, not line ends: each CR LF starts a new one.
    text_->setPlainText(RegistrationAgreementText().replace(QStringLiteral("\r\n"), "\n"));
    QTextCharFormat format;
    format.setFontFamilies({QStringLiteral("宋体")});
    format.setFontPointSize(9);
    // The format is applied through a cursor over the whole document after the text is set,
    // because setPlainText replaces both content and formatting.
    QTextCursor all(text_->document());
    all.select(QTextCursor::Document);
    all.setCharFormat(format);
    confirm_ = CaptionButton(QStringLiteral("确认并同意"), "按钮1");
    confirm_->setDefault(true);
    // clicked goes straight to accept, so the caller sees Accepted only from this button.
    connect(confirm_, &QPushButton::clicked, this, &QDialog::accept);

    auto* buttons = new QHBoxLayout;
    // Equal stretches on both sides centre the button.
    buttons->addStretch(1);
    buttons->addWidget(confirm_);
    buttons->addStretch(1);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(text_);
    layout->addLayout(buttons);
    // Only the starting size, 460 by 320; the text box takes whatever space the button row leaves.
    resize(460, 320);
}

}  // namespace kelvari::desktop
