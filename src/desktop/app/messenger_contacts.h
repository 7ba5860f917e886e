#pragma once
// The reseller's messenger contacts: the agent's qq text ("name:number" entries, or bare
// numbers, joined by ",") turned into at most three "QQ交谈" buttons that open a chat with the
// number, and the chat itself, a web chat page under KELVARI_CHAT_URL.

#include <QString>
#include <QUrl>
#include <string>
#include <vector>

class QBoxLayout;
class QPushButton;
class QWidget;

namespace kelvari::desktop {

struct MessengerContact {
    QString tip;     // the name and one blank ("售后 "); empty for a bare number
    QString number;  // what the chat is opened with
};

inline constexpr int kMaxMessengerContacts = 3;

// The first three entries of the qq text; none for an empty text.
std::vector<MessengerContact> ParseMessengerContacts(const std::string& qq);

// The web chat page for `number`: KELVARI_CHAT_URL (a host, or an address with its scheme;
// default wpa.qq.com) + "/msgrd?v=3&uin=" + the number + "&site=qq&menu=yes".
QUrl MessengerChatUrl(const QString& number);

// Opens the chat with `number` in the default browser.
bool ContactMessenger(const QString& number);

// The contact buttons for `qq`, added to `row` in order: the first is named `firstName`
// ("图形按钮1"), the clones after it the same with "_2", "_3". Each opens its chat when clicked.
std::vector<QPushButton*> AddMessengerButtons(QBoxLayout* row, const std::string& qq,
                                              const char* firstName);

}  // namespace kelvari::desktop
