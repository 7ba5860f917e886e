#pragma once
// Checking an entry box while the user types: beside each validated box a marker label, a
// message label (the field's hint in grey, or the failed rule's message in red) and a tick
// picture. Editing the box resets the field at once; leaving it trims the text and checks it.
//
//   auto* name = new ValidatedField(nameEdit, nameMarker, nameMessage, nameTick,
//                                   "5～25个字符", UserNameRule(), this);
//   ...  if (name->Check()) ...

#include <QColor>
#include <QLabel>
#include <QLineEdit>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>

namespace kelvari::desktop {

// Valid shows the tick and hides both labels; not valid hides the tick and shows both labels.
void SetFieldValid(QWidget* marker, QLabel* message, QWidget* tick, bool valid);
void SetFieldMessage(QLabel* message, const QString& text, const QColor& colour);

class ValidatedField : public QObject {
    Q_OBJECT
public:
    // The rule returns the message of the first rule the text breaks, "" when it passes.
    using Rule = std::function<QString(const QString& text)>;

    ValidatedField(QLineEdit* box, QWidget* marker, QLabel* message, QWidget* tick,
                   const QString& hint, Rule rule, QObject* parent = nullptr);

    // Runs after a check that passed (e.g. moving the focus on to the confirmation box).
    void SetFollowUp(std::function<void()> followUp) { followUp_ = std::move(followUp); }
    // By default every change of the text resets the field; a strength meter resets it itself.
    void SetResetOnChange(bool reset) { resetOnChange_ = reset; }

    // Tick hidden, hint in grey.
    void Reset();
    // Trims the box's text, resets, applies the rule and shows its message or the tick.
    bool Check();
    bool IsValid() const { return valid_; }
    QLineEdit* Box() const { return box_; }
    QLabel* Message() const { return message_; }

signals:
    void checked(bool valid);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QLineEdit> box_;
    QPointer<QWidget> marker_;
    QPointer<QLabel> message_;
    QPointer<QWidget> tick_;
    QString hint_;
    Rule rule_;
    std::function<void()> followUp_;
    bool resetOnChange_ = true;
    bool valid_ = false;
};

}  // namespace kelvari::desktop
