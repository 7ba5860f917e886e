/*
 * Builds the settings tab as a banner above a row made of the side bar and the stacked pages. The
 * side buttons, the banner texts and the stack indices all follow the order of kPages: 0 is
 * addresses, 1 consumption and 2 plugins. ShowPage is the one place that switches pages, and it
 * updates the banner, the buttons and the loading picture together. The loading picture is a child
 * of the tab outside every layout, so it is placed by hand on resize and whenever the plugin page
 * reports that it is loading.
 */
#include "desktop/shell/settings_tab.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/parcel/api_parcel_service.h"
#include "core/startup/app_globals.h"
#include "desktop/parcel/address_page.h"
#include "desktop/parcel/consumption_page.h"
#include "desktop/plugins/plugin_page.h"
#include "desktop/shell/desktop_services.h"
#include "desktop/ui/controls.h"
#include "desktop/ui/pictures.h"
#include "desktop/ui/skin.h"

namespace kelvari::desktop {
namespace {

// Texts of one page: `button` becomes the side button's object name, and the other three are shown
// as UTF-8 text.
struct PageText {
    const char* button;
    const char* caption;
    const char* title;
    const char* subtitle;
};

// The index here must match the order in which the pages are added to the stack, since ShowPage
// uses one index for both.
const PageText kPages[3] = {
    {"图形按钮1", "地址管理", "地址管理", "添加常用的发货信息让下单更便捷"},
    {"图形按钮2", "消费明细", "消费明细", "明明白白清清楚楚每一笔消费"},
    {"图形按钮3", "插件管理", "插件管理", "插件可以帮您自动提取平台中待发货的订单"},
};

// Also used by PlaceLoadingPicture, so the fixed sizes and the centring agree.
constexpr int kSideBarWidth = 128;
constexpr int kBannerHeight = 64;

}  // namespace

SettingsTab::SettingsTab(DesktopServices& services, std::shared_ptr<parcel::ParcelService> parcels,
                         std::shared_ptr<plugins::PluginCatalog> plugins, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("系统配置页"));

    banner_ = Named(new QFrame, "图片框2");
    banner_->setFixedHeight(kBannerHeight);
    bannerTitle_ = Named(new QLabel, "透明标签9");
    bannerSubtitle_ = Named(new QLabel, "透明标签10");
    auto* bannerText = new QVBoxLayout(banner_);
    bannerText->setContentsMargins(24, 8, 24, 8);
    bannerText->setSpacing(2);
    bannerText->addWidget(bannerTitle_);
    bannerText->addWidget(bannerSubtitle_);

    sideBar_ = Named(new QFrame, "外形框3");
    sideBar_->setFixedWidth(kSideBarWidth);
    auto* side = new QVBoxLayout(sideBar_);
    side->setContentsMargins(0, 16, 0, 0);
    side->setSpacing(4);
    for (int i = 0; i < 3; ++i) {
        auto* b = Named(new QToolButton, kPages[i].button);
        b->setText(QString::fromUtf8(kPages[i].caption));
        b->setAccessibleName(b->text());
        b->setIcon(SideButtonPicture(i));
        b->setIconSize(QSize(20, 20));
        b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        b->setProperty("sideButton", true);
        b->setFixedSize(kSideBarWidth, 44);
        side->addWidget(b);
        sideButtons_[i] = b;
        // Capturing `i` by value gives each button its own page. pluginPageShown is emitted only
        // for a click, not when ShowPage(2) is called directly.
        connect(b, &QToolButton::clicked, this, [this, i] {
            ShowPage(i);
            if (i == 2)
                emit pluginPageShown();
        });
    }
    side->addStretch(1);

    pages_ = Named(new QStackedWidget, "高级选择夹2");
    // A null parcel service falls back to one built on the API client; the address and consumption
    // pages share this one instance.
    if (!parcels)
        parcels = std::make_shared<parcel::ApiParcelService>(services.globals.api);
    addressPage_ = new AddressPage(parcels, services.prompts, services.jobs);
    consumptionPage_ = new ConsumptionPage(OrderServicesOf(services, parcels));
    pages_->addWidget(addressPage_);
    pages_->addWidget(consumptionPage_);
    // Without a catalogue a plain placeholder fills index 2, so the stack still has three pages
    // while pluginPage_ stays null.
    if (plugins) {
        pluginPage_ = new PluginPage(std::move(plugins), services.globals.log, services.prompts,
                                     services.jobs);
        pages_->addWidget(pluginPage_);
    } else {
        pages_->addWidget(Named(new QWidget, "插件管理页"));
    }

    auto* body = new QHBoxLayout;
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(0);
    body->addWidget(sideBar_);
    body->addWidget(pages_, 1);
    auto* tab = new QVBoxLayout(this);
    tab->setContentsMargins(0, 0, 0, 0);
    tab->setSpacing(0);
    tab->addWidget(banner_);
    tab->addLayout(body, 1);

    // A child of the tab but in no layout, so it floats above the pages as a 140 by 9 pixel
    // rounded bar in the accent colour.
    loading_ = Named(new QLabel(this), "Loading");
    loading_->resize(140, 9);
    loading_->setStyleSheet(
        QStringLiteral("background: %1; border-radius: 4px;").arg(CssColour(colours::kAccent)));
    loading_->setAccessibleName(QStringLiteral("正在加载"));
    loading_->hide();
    if (pluginPage_) {
        connect(pluginPage_, &PluginPage::loadingChanged, this, [this](bool loading) {
            loading_->setVisible(loading);
            // Placed again on each show, since the tab may have been resized while the picture was
            // hidden.
            if (loading)
                PlaceLoadingPicture();
        });
    }
    // Starts on the address page, which also disables that page's side button.
    ShowPage(0);
}

void SettingsTab::ShowPage(int page) {
    // Out-of-range pages are ignored, which keeps the kPages and sideButtons_ indexing in bounds.
    if (page < 0 || page > 2)
        return;
    bannerTitle_->setText(QString::fromUtf8(kPages[page].title));
    bannerSubtitle_->setText(QString::fromUtf8(kPages[page].subtitle));
    // Hidden on every switch; it shows again only on the plugin page's next loadingChanged(true).
    loading_->hide();
    for (int i = 0; i < 3; ++i)
        sideButtons_[i]->setEnabled(i != page);
    pages_->setCurrentIndex(page);
    // The catalogue's first page is asked for when its page first shows.
    if (page == 2 && pluginPage_)
        pluginPage_->Shown();
}

int SettingsTab::CurrentPage() const {
    // The stack's index, which equals the ShowPage index because of the order the pages were
    // added.
    return pages_->currentIndex();
}

void SettingsTab::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    PlaceLoadingPicture();
}

void SettingsTab::PlaceLoadingPicture() {
    // Centred over the pages, whatever page shows.
    loading_->move(kSideBarWidth + (width() - kSideBarWidth - loading_->width()) / 2,
                   kBannerHeight + (height() - kBannerHeight - loading_->height()) / 2);
    // The pages are sibling widgets of the picture; raise() keeps it drawn above them.
    loading_->raise();
}

}  // namespace kelvari::desktop
