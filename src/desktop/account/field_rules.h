#pragma once
// The rules and hints of the account fields (registration, password recovery and change),
// bound to the field-feedback mechanism. The rules themselves live in core/api/account_fields,
// where the stand-in service checks the same ones.

#include <QLineEdit>
#include <QString>

#include "desktop/ui/field_feedback.h"

namespace kelvari::desktop {

ValidatedField::Rule UserNameRule();
ValidatedField::Rule PasswordRule();
// Compares with the password box's current text.
ValidatedField::Rule ConfirmationRule(QLineEdit* passwordBox);
ValidatedField::Rule QqNumberRule();
ValidatedField::Rule EmailRule();
ValidatedField::Rule CurrentPasswordRule();

QString UserNameHint();
QString PasswordHint();
QString ConfirmationHint();
QString QqNumberHint();
QString EmailHint();
QString CurrentPasswordHint();

// A valid password moves the focus on to the confirmation box, unless it already has it.
void FollowPasswordWithConfirmation(ValidatedField& password, QLineEdit* confirmation);
// A valid QQ number fills the e-mail box with number + "@" + the QQ mail domain and checks it.
void FollowQqNumberWithEmail(ValidatedField& qqNumber, ValidatedField& email);

}  // namespace kelvari::desktop
