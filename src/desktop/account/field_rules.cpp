/*
 * Turns the account-field checks of the core API into Qt rule lambdas and hint strings, converting
 * text between QString and std::string on each call. Two helpers chain fields through follow-up
 * hooks, moving focus or filling the e-mail box. QPointer guards let those hooks outlive the boxes
 * they touch.
 */
#include "desktop/account/field_rules.h"

#include <QPointer>

#include "core/api/account_fields.h"
#include "desktop/app/qt_support.h"

namespace kelvari::desktop {
namespace {

// The rule keeps the function pointer and returns the checker's message converted to QString.
ValidatedField::Rule FromCore(std::string (*check)(std::string_view)) {
    return [check](const QString& text) { return ToQt(check(FromQt(text))); };
}

}  // namespace

ValidatedField::Rule UserNameRule() {
    return FromCore(&api::CheckUserName);
}
ValidatedField::Rule PasswordRule() {
    return FromCore(&api::CheckPassword);
}
ValidatedField::Rule ConfirmationRule(QLineEdit* passwordBox) {
    // If the password box has been destroyed, the confirmation is compared against an empty
    // string.
    QPointer<QLineEdit> password(passwordBox);
    return [password](const QString& text) {
        return ToQt(api::CheckConfirmation(FromQt(text), password ? FromQt(password->text()) : ""));
    };
}
ValidatedField::Rule QqNumberRule() {
    return FromCore(&api::CheckQqNumber);
}
ValidatedField::Rule EmailRule() {
    return FromCore(&api::CheckEmail);
}
ValidatedField::Rule CurrentPasswordRule() {
    return FromCore(&api::CheckCurrentPassword);
}

QString UserNameHint() {
    return ToQt(api::kUserNameHint);
}
QString PasswordHint() {
    return ToQt(api::kPasswordHint);
}
QString ConfirmationHint() {
    return ToQt(api::kConfirmationHint);
}
QString QqNumberHint() {
    return ToQt(api::kQqNumberHint);
}
QString EmailHint() {
    return ToQt(api::kEmailHint);
}
QString CurrentPasswordHint() {
    return ToQt(api::kCurrentPasswordHint);
}

void FollowPasswordWithConfirmation(ValidatedField& password, QLineEdit* confirmation) {
    QPointer<QLineEdit> next(confirmation);
    // Only moves focus, and only while the box still exists and does not already have it.
    password.SetFollowUp([next] {
        if (next && !next->hasFocus())
            next->setFocus(Qt::OtherFocusReason);
    });
}

void FollowQqNumberWithEmail(ValidatedField& qqNumber, ValidatedField& email) {
    QPointer<ValidatedField> mail(&email);
    QPointer<ValidatedField> qq(&qqNumber);
    // Overwrites whatever the e-mail box holds, then runs its check so the new address is
    // validated at once.
    qqNumber.SetFollowUp([qq, mail] {
        if (!qq || !mail || !mail->Box())
            return;
        mail->Box()->setText(qq->Box()->text() + QStringLiteral("@") + ToQt(api::kQqMailDomain));
        mail->Check();
    });
}

}  // namespace kelvari::desktop
