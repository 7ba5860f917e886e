#pragma once
// The registration agreement: six numbered points in a read-only text box (超级编辑框1) and
// "确认并同意" (按钮1), which accepts the dialog; the registration window ticks its box then.
// Closing the window any other way rejects it.

#include <QDialog>
#include <QString>

class QPushButton;
class QTextEdit;

namespace kelvari::desktop {

// The agreement as the window shows it: points "1." to "6.", lines joined by CR LF.
QString RegistrationAgreementText();

class AgreementWindow : public QDialog {
    Q_OBJECT
public:
    explicit AgreementWindow(const QIcon& icon, QWidget* parent = nullptr);

    QTextEdit* TextBox() const { return text_; }
    QPushButton* ConfirmButton() const { return confirm_; }

private:
    QTextEdit* text_ = nullptr;
    QPushButton* confirm_ = nullptr;
};

}  // namespace kelvari::desktop
