#pragma once
// Page 2 of the settings tab, "插件管理": the card list of the plugin catalogue and what its
// menu "插件动作" does (安装, 卸载, 更新). The catalogue lives in the core (PluginCatalog); the
// page asks it for pages and actions on the job runner and shows what comes back: the busy
// picture while a page loads, "正在安装", the download's percentage and the 3-second results on
// the card's status line, and the in-use messages.

#include <QWidget>
#include <memory>

#include "core/plugins/plugin_catalog.h"

namespace kelvari::app {
class LogWriter;
}

class QAction;
class QMenu;

namespace kelvari::desktop {

class JobRunner;
class Prompts;
class PluginList;

class PluginPage : public QWidget {
    Q_OBJECT
public:
    PluginPage(std::shared_ptr<plugins::PluginCatalog> catalog, app::LogWriter& log,
               Prompts& prompts, JobRunner& jobs, QWidget* parent = nullptr);
    ~PluginPage() override;

    // The page became current: the first page of the catalogue is asked for while the list is
    // empty; otherwise the pages listed so far are read again (a new version shows).
    void Shown();
    // Reads the pages listed so far again (not while a page loads or an action runs).
    void Reload();
    // Asks for a page of the catalogue (from 1) and appends its records.
    void LoadPage(int page);

    PluginList* List() const { return list_; }
    QMenu* ActionMenu() const { return menu_; }
    plugins::PluginCatalog& Catalog() { return *catalog_; }
    bool Loading() const { return loading_; }
    // Actions under way (install, update or removal).
    int Running() const { return running_; }

public slots:
    // The menu's items, acting on the card whose button opened it. A paid plugin names its price
    // and asks before it is installed; a removal asks. A failed install or update says why and
    // logs it.
    void Install();
    void Update();
    void Uninstall();

signals:
    // The busy picture: shown while a page loads.
    void loadingChanged(bool loading);

protected:
    // Shown again (its tab or its side button): the catalogue is read again.
    void showEvent(QShowEvent* event) override;

private:
    enum class Action { kInstall, kUpdate, kRemove };
    void ShowMenu(int position, QPoint at);
    void Run(Action action);
    void ShowRecords();

    app::LogWriter& log_;
    Prompts& prompts_;
    JobRunner& jobs_;
    std::shared_ptr<plugins::PluginCatalog> catalog_;
    PluginList* list_ = nullptr;
    QMenu* menu_ = nullptr;
    QAction* installAction_ = nullptr;
    QAction* uninstallAction_ = nullptr;
    QAction* updateAction_ = nullptr;
    bool loading_ = false;
    int pagesListed_ = 0;
    int running_ = 0;
};

}  // namespace kelvari::desktop
