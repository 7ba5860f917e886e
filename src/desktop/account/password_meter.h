#pragma once
// The strength of a new password, shown as three cells "弱", "中", "强" (weak, medium, strong) on
// a 200 × 14 strip: weak lights the first cell, medium two, strong all three, in blue.

#include <QWidget>

namespace kelvari::desktop {

class ValidatedField;

enum class PasswordStrength { None = 0, Weak = 1, Medium = 2, Strong = 3 };

// Empty: none; up to 5 bytes: weak; from 6 bytes: by how many of digit, upper-case letter,
// lower-case letter and symbol occur (4 strong, 2 or 3 medium, 0 or 1 weak).
PasswordStrength RatePassword(const QString& password);

class PasswordStrengthMeter : public QWidget {
    Q_OBJECT
public:
    explicit PasswordStrengthMeter(QWidget* parent = nullptr);

    PasswordStrength Strength() const { return strength_; }
    void SetStrength(PasswordStrength strength);
    QSize sizeHint() const override { return {200, 14}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    PasswordStrength strength_ = PasswordStrength::None;
};

// Every change of the password box resets its field and rates the new text on the meter.
void AttachStrengthMeter(ValidatedField& password, PasswordStrengthMeter* meter);

}  // namespace kelvari::desktop
