#pragma once
// An edit box that shows a grey hint inside itself while it is empty and unfocused. The hint is
// the box's text in the hint colour, so readers use EntryText(), which treats a box showing its
// hint as empty. A password box masks only real input, so its hint stays readable.

#include <QColor>
#include <QLineEdit>

namespace kelvari::desktop {

class HintLineEdit : public QLineEdit {
    Q_OBJECT
public:
    HintLineEdit(const QString& hint, bool password, QWidget* parent = nullptr);

    const QString& Hint() const { return hint_; }
    bool IsPassword() const { return password_; }
    // True while the text colour is the hint grey.
    bool IsShowingHint() const { return textColour_ == hintColour(); }
    QColor TextColour() const { return textColour_; }
    // The typed text; "" while the hint shows.
    QString EntryText() const { return IsShowingHint() ? QString() : text(); }

    // Puts typed text into the box (text colour, masked for a password).
    void SetEntryText(const QString& text);
    // Empties the box without showing the hint (it returns when the box loses the focus empty).
    void ClearEntry() { SetEntryText(QString()); }
    // Shows the hint when the box is empty.
    void ShowHintIfEmpty();

signals:
    void focusEntered();
    void focusLeft();

protected:
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    static QColor hintColour();
    void SetTextColour(const QColor& colour);

    QString hint_;
    bool password_;
    QColor textColour_;
};

}  // namespace kelvari::desktop
