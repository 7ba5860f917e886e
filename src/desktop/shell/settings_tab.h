#pragma once
// The "系统配置" (system settings) tab of the main window: the banner 图片框2 with the current
// page's title and subtitle, the side bar 外形框3 with one button per page, the page control
// 高级选择夹2 (address book, consumption records, plugins) and the busy picture `Loading`
// centred over the pages.

#include <QWidget>
#include <memory>

#include "core/parcel/parcel_service.h"
#include "core/plugins/plugin_catalog.h"

class QFrame;
class QLabel;
class QStackedWidget;
class QToolButton;

namespace kelvari::desktop {

struct DesktopServices;
class AddressPage;
class ConsumptionPage;
class PluginPage;

class SettingsTab : public QWidget {
    Q_OBJECT
public:
    // `parcels`: the service the address and consumption pages talk to; the API client's when
    // empty.
    // `plugins`: the catalogue of the plugin page (the page stays empty without one).
    explicit SettingsTab(DesktopServices& services,
                         std::shared_ptr<parcel::ParcelService> parcels = nullptr,
                         std::shared_ptr<plugins::PluginCatalog> plugins = nullptr,
                         QWidget* parent = nullptr);

    // Shows page 0 (address book), 1 (consumption) or 2 (plugins): banner texts, `Loading`
    // hidden, the page's side button disabled (it marks the current page), the others enabled.
    void ShowPage(int page);
    int CurrentPage() const;

    AddressPage* Addresses() const { return addressPage_; }
    ConsumptionPage* Consumption() const { return consumptionPage_; }
    PluginPage* Plugins() const { return pluginPage_; }
    QLabel* LoadingPicture() const { return loading_; }

signals:
    // The plugin page became current through its side button; the plugin list takes over.
    void pluginPageShown();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void PlaceLoadingPicture();

    QFrame* banner_ = nullptr;
    QLabel* bannerTitle_ = nullptr;
    QLabel* bannerSubtitle_ = nullptr;
    QFrame* sideBar_ = nullptr;
    QToolButton* sideButtons_[3] = {};
    QStackedWidget* pages_ = nullptr;
    AddressPage* addressPage_ = nullptr;
    ConsumptionPage* consumptionPage_ = nullptr;
    PluginPage* pluginPage_ = nullptr;
    QLabel* loading_ = nullptr;
};

}  // namespace kelvari::desktop
