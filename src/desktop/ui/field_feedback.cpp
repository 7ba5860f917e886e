/*
 * SetFieldValid and SetFieldMessage set the marker, message and tick of one field, and any of the
 * three may be null. ValidatedField ties these to a line edit. A text change resets the field
 * unless that is turned off, and losing the focus runs Check. Check trims the text, resets the
 * field and applies the rule. When the rule passes, Check shows the tick, runs the follow-up and
 * emits checked(true).
 */
#include "desktop/ui/field_feedback.h"

#include <QEvent>
#include <QLabel>
#include <QLineEdit>

#include "core/text/trim.h"
#include "desktop/app/qt_support.h"
#include "desktop/ui/skin.h"

namespace kelvari::desktop {

void SetFieldValid(QWidget* marker, QLabel* message, QWidget* tick, bool valid) {
    if (tick)
        tick->setVisible(valid);
    if (marker)
        marker->setVisible(!valid);
    if (message)
        message->setVisible(!valid);
}

void SetFieldMessage(QLabel* message, const QString& text, const QColor& colour) {
    if (!message)
        return;
    message->setTextFormat(Qt::PlainText);  // may be the service's message
    message->setText(text);
    message->setStyleSheet(QStringLiteral("color: %1;").arg(CssColour(colour)));
    // The colour is also kept as a property, so it can be read back without parsing the style
    // sheet.
    message->setProperty("messageColour", colour);
}

ValidatedField::ValidatedField(QLineEdit* box, QWidget* marker, QLabel* message, QWidget* tick,
                               const QString& hint, Rule rule, QObject* parent)
    : QObject(parent),
      box_(box),
      marker_(marker),
      message_(message),
      tick_(tick),
      hint_(hint),
      rule_(std::move(rule)) {
    // Filtering the box's events is how the field sees the box lose the focus.
    box->installEventFilter(this);
    connect(box, &QLineEdit::textChanged, this, [this] {
        if (resetOnChange_)
            Reset();
    });
    Reset();
}

void ValidatedField::Reset() {
    valid_ = false;
    SetFieldValid(marker_, message_, tick_, false);
    SetFieldMessage(message_, hint_, colours::kHint);
}

bool ValidatedField::Check() {
    if (!box_)
        return false;
    const QString trimmed = ToQt(text::TrimBlanks(FromQt(box_->text())));
    // setText fires textChanged, which may reset the field; the Reset right after it makes the
    // state the same either way.
    if (trimmed != box_->text())
        box_->setText(trimmed);
    Reset();
    // With no rule, every text passes.
    const QString problem = rule_ ? rule_(trimmed) : QString();
    if (!problem.isEmpty()) {
        SetFieldMessage(message_, problem, colours::kError);
        emit checked(false);
        return false;
    }
    valid_ = true;
    SetFieldValid(marker_, message_, tick_, true);
    // The follow-up runs before checked(true) is emitted.
    if (followUp_)
        followUp_();
    emit checked(true);
    return true;
}

bool ValidatedField::eventFilter(QObject* watched, QEvent* event) {
    // The event is still passed on and is never consumed here, so the box handles losing the focus
    // as usual.
    if (watched == box_ && event->type() == QEvent::FocusOut)
        Check();
    return QObject::eventFilter(watched, event);
}

}  // namespace kelvari::desktop
