#pragma once
// "关于我们": the reseller's name and logo, the program's one-line description, the version,
// the reseller's web address as a link, and up to three messenger contact buttons
// ("在线客服：" shows only when there is one).

#include <QDialog>
#include <vector>

class QLabel;
class QPushButton;

namespace kelvari::startup {
class AgentRecord;
}

namespace kelvari::desktop {

class AboutWindow : public QDialog {
    Q_OBJECT
public:
    explicit AboutWindow(const startup::AgentRecord& agent, QWidget* parent = nullptr);

    const std::vector<QPushButton*>& ContactButtons() const { return contacts_; }

private:
    void OpenWebsite();

    QPushButton* website_ = nullptr;
    std::vector<QPushButton*> contacts_;
};

}  // namespace kelvari::desktop
