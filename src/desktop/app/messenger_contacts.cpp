/*
 * Turns the agent's comma-separated qq text into contacts, and each contact into a flat badge
 * button whose click builds a chat address and opens it. AddMessengerButtons takes its contacts
 * from ParseMessengerContacts, draws one badge pixmap and gives it to every button. A click goes
 * through ContactMessenger to MessengerChatUrl, whose base can be replaced by the environment.
 */
#include "desktop/app/messenger_contacts.h"

#include <QBoxLayout>
#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QStringList>

#include "desktop/app/plain_text.h"
#include "desktop/app/url_opener.h"

namespace kelvari::desktop {
namespace {

// Each button is fixed to this size, so the caption must fit the 77 - 24 = 53 pixels the text
// rectangle leaves beside the disc.
constexpr int kBadgeWidth = 77;
constexpr int kBadgeHeight = 22;

// The messenger badge: a penguin-blue disc with the caption "QQ交谈" on a light pill.
QPixmap MessengerBadge() {
    QPixmap pixmap(kBadgeWidth, kBadgeHeight);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0x12, 0xb7, 0xf5), 1));
    p.setBrush(QColor(0xf0, 0xfa, 0xff));
    // The half-pixel offset and the one-pixel shrink keep the 1-pixel pen's stroke inside the
    // pixmap instead of clipped at its edges.
    p.drawRoundedRect(QRectF(0.5, 0.5, kBadgeWidth - 1, kBadgeHeight - 1), 4, 4);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x12, 0xb7, 0xf5));
    p.drawEllipse(QRectF(4, 3, 16, 16));
    p.setBrush(Qt::white);
    p.drawEllipse(QRectF(8, 7, 8, 9));
    QFont font = p.font();
    font.setPixelSize(12);
    p.setFont(font);
    p.setPen(QColor(0x26, 0x26, 0x26));
    // The text starts at x 22, just past the disc, which ends at 4 + 16 = 20.
    p.drawText(QRect(22, 0, kBadgeWidth - 24, kBadgeHeight), Qt::AlignCenter,
               QStringLiteral("QQ交谈"));
    return pixmap;
}

}  // namespace

std::vector<MessengerContact> ParseMessengerContacts(const std::string& qq) {
    std::vector<MessengerContact> contacts;
    // Without this, an empty text would split into one empty entry and give one contact with an
    // empty number.
    if (qq.empty())
        return contacts;
    const QStringList entries =
        QString::fromUtf8(qq.data(), static_cast<qsizetype>(qq.size())).split(QLatin1Char(','));
    for (const QString& entry : entries) {
        // The count is checked before parsing, so entries after the third are never looked at.
        if (static_cast<int>(contacts.size()) == kMaxMessengerContacts)
            break;
        // Only the first two parts count: "售后:123:4" gives tip "售后 " and number "123", and "4" is
        // dropped. A bare "123" keeps an empty tip, and an empty entry from ",," gives an empty
        // number.
        QStringList parts = entry.split(QLatin1Char(':'));
        MessengerContact contact;
        if (parts.size() >= 2)
            contact.tip = parts.takeFirst() + QLatin1Char(' ');
        contact.number = parts.front();
        contacts.push_back(contact);
    }
    return contacts;
}

QUrl MessengerChatUrl(const QString& number) {
    QString base = qEnvironmentVariable("KELVARI_CHAT_URL").trimmed();
    if (base.isEmpty())
        base = QStringLiteral("wpa.qq.com");
    if (!base.contains(QStringLiteral("://")))
        base = QStringLiteral("http://") + base;
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    // The number comes from the service: encoded, it can only ever be the uin's value.
    const QString uin = QString::fromLatin1(number.toUtf8().toPercentEncoding());
    // StrictMode makes QUrl report a malformed address as invalid instead of repairing it.
    return QUrl(
        base + QStringLiteral("/msgrd?v=3&uin=") + uin + QStringLiteral("&site=qq&menu=yes"),
        QUrl::StrictMode);
}

bool ContactMessenger(const QString& number) {
    return OpenWebAddress(MessengerChatUrl(number));
}

std::vector<QPushButton*> AddMessengerButtons(QBoxLayout* row, const std::string& qq,
                                              const char* firstName) {
    std::vector<QPushButton*> buttons;
    // Drawn once, outside the loop, and shared by every button of the row.
    const QPixmap badge = MessengerBadge();
    for (const MessengerContact& contact : ParseMessengerContacts(qq)) {
        auto* button = new QPushButton;
        QString name = QString::fromUtf8(firstName);
        // buttons.size() is the count before this one, so the third contact gets "_3": with
        // firstName "图形按钮1" it is named "图形按钮1_3".
        if (!buttons.empty())
            name += QStringLiteral("_%1").arg(buttons.size() + 1);
        button->setObjectName(name);
        button->setIcon(QIcon(badge));
        button->setIconSize(badge.size());
        button->setFixedSize(badge.size());
        button->setFlat(true);
        // The style sheet removes the frame and padding, so only the badge shows at the button's
        // fixed size.
        button->setStyleSheet(
            QStringLiteral("QPushButton{border:none;padding:0;background:transparent}"));
        button->setCursor(Qt::PointingHandCursor);
        button->setAccessibleName(QStringLiteral("QQ交谈"));
        button->setAccessibleDescription(contact.tip.trimmed());
        button->setToolTip(PlainToolTip(contact.tip));
        button->setProperty("number", contact.number);
        // The lambda keeps its own copy of the number: the contact vector is a temporary that ends
        // with the loop.
        const QString number = contact.number;
        // With the button as context object, the connection goes away with the button.
        QObject::connect(button, &QPushButton::clicked, button,
                         [number] { ContactMessenger(number); });
        row->addWidget(button);
        buttons.push_back(button);
    }
    return buttons;
}

}  // namespace kelvari::desktop
