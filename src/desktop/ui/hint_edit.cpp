/*
 * Shows the hint as real text in the hint colour, and that colour is the only state that tells a
 * hint from typed text. Every change made through this class therefore sets the colour, the echo
 * mode and the text together.
 */
#include "desktop/ui/hint_edit.h"

#include <QFocusEvent>

#include "desktop/ui/skin.h"

namespace kelvari::desktop {

HintLineEdit::HintLineEdit(const QString& hint, bool password, QWidget* parent)
    : QLineEdit(parent), hint_(hint), password_(password) {
    setAccessibleName(hint);
    SetTextColour(colours::kText);
    if (password_)
        setEchoMode(QLineEdit::Password);
}

QColor HintLineEdit::hintColour() {
    return colours::kHint;
}

void HintLineEdit::SetTextColour(const QColor& colour) {
    textColour_ = colour;
    // A widget's own sheet wins over the application's, which sets no text colour here.
    setStyleSheet(QStringLiteral("color: %1;").arg(CssColour(colour)));
    QPalette p = palette();
    p.setColor(QPalette::Text, colour);
    setPalette(p);
}

void HintLineEdit::SetEntryText(const QString& text) {
    SetTextColour(colours::kText);
    if (password_)
        setEchoMode(QLineEdit::Password);
    setText(text);
}

void HintLineEdit::ShowHintIfEmpty() {
    // Returns early only when typed text is present; an empty box, or one already showing its
    // hint, gets the hint put in again.
    if (!text().isEmpty() && !IsShowingHint())
        return;
    SetTextColour(colours::kHint);
    if (password_)
        setEchoMode(QLineEdit::Normal);
    setText(hint_);
}

void HintLineEdit::focusInEvent(QFocusEvent* event) {
    // The hint is removed before the base handler runs, so typing starts in an empty box that is
    // masked for a password.
    if (IsShowingHint())
        SetEntryText(QString());
    QLineEdit::focusInEvent(event);
    emit focusEntered();
}

void HintLineEdit::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    // A box left empty gets its hint back.
    if (text().isEmpty())
        ShowHintIfEmpty();
    emit focusLeft();
}

}  // namespace kelvari::desktop
