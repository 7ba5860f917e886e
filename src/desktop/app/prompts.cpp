/*
 * Gives each prompt kind its title and shows the prompts as real message boxes. Every box runs
 * modally through exec(), shows its text as plain text, and offers Yes as the default for
 * questions. The base AskWithOption falls back to Ask and leaves the option flag as it was, so an
 * implementation without check boxes still gets an answer.
 */
#include "desktop/app/prompts.h"

#include <QCheckBox>
#include <QMessageBox>

namespace kelvari::desktop {

QString Prompts::Title(PromptKind kind) {
    switch (kind) {
        case PromptKind::Error:
            return QStringLiteral("错误：");
        case PromptKind::Notice:
            return QStringLiteral("提示：");
        case PromptKind::Success:
            return QStringLiteral("成功：");
        case PromptKind::Failure:
            return QStringLiteral("失败：");
    }
    // Reached only by a value outside the four kinds; such a prompt gets an empty title.
    return {};
}

QString Prompts::QuestionTitle() {
    return QStringLiteral("提示：");
}

// The boxes show their text as plain text: most are the service's messages, whose markup must
// not turn into links or pictures.
void MessageBoxPrompts::Show(QWidget* parent, PromptKind kind, const QString& text) {
    // Error and Failure get the critical icon; Notice and Success get the information icon.
    const bool error = kind == PromptKind::Error || kind == PromptKind::Failure;
    QMessageBox box(error ? QMessageBox::Critical : QMessageBox::Information, Title(kind), text,
                    QMessageBox::Ok, parent);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

bool MessageBoxPrompts::Ask(QWidget* parent, const QString& text) {
    QMessageBox box(QMessageBox::Question, QuestionTitle(), text,
                    QMessageBox::Yes | QMessageBox::No, parent);
    box.setTextFormat(Qt::PlainText);
    // With Yes as the default, pressing Enter answers the question with Yes.
    box.setDefaultButton(QMessageBox::Yes);
    return box.exec() == QMessageBox::Yes;
}

// The option and its flag are ignored, so `checked` returns with the value the caller passed in.
bool Prompts::AskWithOption(QWidget* parent, const QString& text, const QString&, bool&) {
    return Ask(parent, text);
}

bool MessageBoxPrompts::AskWithOption(QWidget* parent, const QString& text, const QString& option,
                                      bool& checked) {
    QMessageBox box(QMessageBox::Question, QuestionTitle(), text,
                    QMessageBox::Yes | QMessageBox::No, parent);
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(QMessageBox::Yes);
    // setCheckBox hands the check box to the box, which deletes it when the box goes at the end of
    // this function.
    auto* check = new QCheckBox(option);
    check->setChecked(checked);
    check->setAccessibleName(option);
    box.setCheckBox(check);
    const bool yes = box.exec() == QMessageBox::Yes;
    // Read after exec() while the box, and with it the check box, still exists; the flag is
    // updated on both Yes and No.
    checked = check->isChecked();
    return yes;
}

}  // namespace kelvari::desktop
