/*
 * Rates a password and draws the rating as three cells that light up to the strength's value.
 * AttachStrengthMeter ties a validated field to a meter, so that every text change resets the
 * field and rates the text again.
 */
#include "desktop/account/password_meter.h"

#include <QLineEdit>
#include <QPainter>
#include <QPointer>

#include "core/text/encoding.h"
#include "desktop/app/qt_support.h"
#include "desktop/ui/field_feedback.h"
#include "desktop/ui/skin.h"

namespace kelvari::desktop {
namespace {

// A character outside ASCII digits, ASCII letters and this set adds to none of the four kinds.
bool IsPasswordSymbol(QChar c) {
    static const QString kSymbols = QStringLiteral("-+=|,!@#$%^&*?_.~/\\(){}[]<>");
    return kSymbols.contains(c);
}

}  // namespace

PasswordStrength RatePassword(const QString& password) {
    if (password.isEmpty())
        return PasswordStrength::None;
    // The length counts bytes of the local-encoding conversion, not QChars. "abc12" (5 bytes) is
    // weak, "abc123" (digit and lower case) is medium, and "Abc12#" (all four kinds) is strong.
    if (text::LocalByteLength(FromQt(password)) <= 5)
        return PasswordStrength::Weak;
    bool digit = false, upper = false, lower = false, symbol = false;
    for (QChar c : password) {
        const char16_t u = c.unicode();
        digit = digit || (u >= '0' && u <= '9');
        upper = upper || (u >= 'A' && u <= 'Z');
        lower = lower || (u >= 'a' && u <= 'z');
        symbol = symbol || IsPasswordSymbol(c);
    }
    const int kinds = int(digit) + int(upper) + int(lower) + int(symbol);
    if (kinds == 4)
        return PasswordStrength::Strong;
    return kinds >= 2 ? PasswordStrength::Medium : PasswordStrength::Weak;
}

PasswordStrengthMeter::PasswordStrengthMeter(QWidget* parent) : QWidget(parent) {
    setFixedSize(200, 14);
    setAccessibleName(QStringLiteral("密码强度"));
}

void PasswordStrengthMeter::SetStrength(PasswordStrength strength) {
    if (strength_ == strength)
        return;
    strength_ = strength;
    static const QString kNames[] = {QString(), QStringLiteral("弱"), QStringLiteral("中"),
                                     QStringLiteral("强")};
    // The names are indexed by the enum's value from 0 to 3; None gives an empty description.
    setAccessibleDescription(kNames[static_cast<int>(strength)]);
    update();
}

void PasswordStrengthMeter::paintEvent(QPaintEvent*) {
    static const QString kLabels[] = {QStringLiteral("弱"), QStringLiteral("中"),
                                      QStringLiteral("强")};
    QPainter painter(this);
    QFont font = painter.font();
    font.setPixelSize(10);
    painter.setFont(font);
    const int gap = 2;
    // On the 200-wide strip each cell is (200 − 4) / 3 = 65 wide, at x 0, 67 and 134. A cell is
    // lit when its index is below the strength, so Medium (2) lights cells 0 and 1.
    const int cell = (width() - 2 * gap) / 3;
    for (int i = 0; i < 3; ++i) {
        const bool lit = i < static_cast<int>(strength_);
        const QRect r(i * (cell + gap), 0, cell, height());
        painter.fillRect(r, lit ? colours::kAccent : QColor(217, 217, 217));
        painter.setPen(lit ? Qt::white : QColor(115, 115, 115));
        painter.drawText(r, Qt::AlignCenter, kLabels[i]);
    }
}

void AttachStrengthMeter(ValidatedField& password, PasswordStrengthMeter* meter) {
    // The field's own reset on change is turned off; this slot resets it instead and rates the
    // text in the same call. The QPointer skips a meter that has been deleted, and the connection
    // ends with the field.
    password.SetResetOnChange(false);
    QPointer<PasswordStrengthMeter> target(meter);
    QObject::connect(password.Box(), &QLineEdit::textChanged, &password,
                     [field = &password, target](const QString& text) {
                         field->Reset();
                         if (target)
                             target->SetStrength(RatePassword(text));
                     });
}

}  // namespace kelvari::desktop
