/*
 * Builds the "关于我们" dialog from the agent's record, read once when the window is made: the name,
 * description, logo, version, web link and messenger buttons share one grid. The web link is a
 * flat button whose click opens its own text as an address, and the contact buttons are kept for
 * ContactButtons.
 */
#include "desktop/shell/about_window.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>

#include "core/api/service_records.h"
#include "core/startup/app_globals.h"
#include "desktop/app/messenger_contacts.h"
#include "desktop/app/qt_support.h"
#include "desktop/app/url_opener.h"
#include "desktop/ui/controls.h"
#include "desktop/ui/pictures.h"

namespace kelvari::desktop {

AboutWindow::AboutWindow(const startup::AgentRecord& agentRecord, QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("AboutWindow"));
    setWindowTitle(QStringLiteral("关于我们"));
    setMinimumSize(368, 238);
    const api::AgentInfo agent = agentRecord.Get();
    const QIcon icon = IconFromBytes(agent.icon);
    // An icon that is missing or does not decode gives a null QIcon, so the default window icon is
    // used instead.
    setWindowIcon(icon.isNull() ? DefaultWindowIcon() : icon);

    auto* name = Named(new QLabel, "标签1");
    name->setTextFormat(Qt::PlainText);  // the agent's name is the service's
    name->setText(ToQt(agent.name) + QStringLiteral("Kelvari"));
    QFont nameFont(QStringLiteral("Microsoft YaHei"));
    nameFont.setPixelSize(18);
    nameFont.setBold(true);
    name->setFont(nameFont);
    auto* about =
        Named(new QLabel(QStringLiteral("多平台、多快递支持，24 小时自助下单。安全可靠！")),
              "超级编辑框1");
    about->setWordWrap(true);
    about->setTextInteractionFlags(Qt::TextSelectableByMouse);
    about->setAccessibleName(about->text());
    auto* logo = Named(new QLabel, "图片框1");
    logo->setFixedSize(100, 100);
    logo->setAlignment(Qt::AlignCenter);
    logo->setAccessibleName(QStringLiteral("标志"));
    QPixmap logoPicture;
    // The logo stays blank when there are no bytes or they don't decode; otherwise it is fitted
    // into 100×100, keeping its aspect ratio.
    if (!agent.logo.empty() &&
        logoPicture.loadFromData(reinterpret_cast<const uchar*>(agent.logo.data()),
                                 static_cast<uint>(agent.logo.size())))
        logo->setPixmap(
            logoPicture.scaled(100, 100, Qt::KeepAspectRatio, Qt::SmoothTransformation));

    auto* version = Named(new QLabel(ToQt(api::kProgramVersion)), "标签3");
    website_ = Named(new QPushButton(ToQt(agent.webAddress)), "超级按钮1");
    website_->setFlat(true);
    website_->setCursor(Qt::PointingHandCursor);
    website_->setProperty("link", true);
    connect(website_, &QPushButton::clicked, this, &AboutWindow::OpenWebsite);

    auto* contactRow = new QHBoxLayout;
    contactRow->setSpacing(8);
    contacts_ = AddMessengerButtons(contactRow, agent.qq, "图形按钮1");
    contactRow->addStretch(1);
    auto* service = Named(new QLabel(QStringLiteral("在线客服：")), "标签5");
    // The label points at the first contact button and is hidden when there are none.
    if (!contacts_.empty())
        service->setBuddy(contacts_.front());
    service->setVisible(!contacts_.empty());

    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(24, 12, 24, 16);
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(10);
    grid->addWidget(name, 0, 0, 1, 2);
    grid->addWidget(about, 1, 0, 1, 2);
    // The logo spans rows 0 to 2 of the third column; column 1 takes spare width and the empty row
    // 5 takes spare height, keeping the rows packed at the top.
    grid->addWidget(logo, 0, 2, 3, 1, Qt::AlignTop | Qt::AlignRight);
    grid->addWidget(Named(FieldLabel(QStringLiteral("当前版本："), version), "标签2"), 2, 0);
    grid->addWidget(version, 2, 1);
    grid->addWidget(Named(FieldLabel(QStringLiteral("软件官网："), website_), "标签4"), 3, 0);
    grid->addWidget(website_, 3, 1, 1, 2, Qt::AlignLeft);
    grid->addWidget(service, 4, 0);
    grid->addLayout(contactRow, 4, 1, 1, 2);
    grid->setColumnStretch(1, 1);
    grid->setRowStretch(5, 1);
    // The link reads as where it goes, not as the label before it.
    website_->setAccessibleName(agent.webAddress.empty() ? QStringLiteral("软件官网：")
                                                         : website_->text());
}

void AboutWindow::OpenWebsite() {
    // An empty address opens nothing; StrictMode parsing leaves a malformed address invalid rather
    // than corrected.
    if (!website_->text().isEmpty())
        OpenWebAddress(QUrl(website_->text(), QUrl::StrictMode));
}

}  // namespace kelvari::desktop
