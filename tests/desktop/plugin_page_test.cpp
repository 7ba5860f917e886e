// The plugin page: the card list's placements, and installing, updating and removing the demo
// plugin through the cards' menu against a started stand-in service, the card's state following
// each step; a paid plugin's question and a failed install's reason.

#include <cstdlib>

#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QTabWidget>
#include <QWheelEvent>
#include <filesystem>

#include "core/client/api_client.h"
#include "core/plugins/plugin_folder.h"
#include "desktop/app/qt_support.h"
#include "desktop/plugins/plugin_list.h"
#include "desktop/plugins/plugin_page.h"
#include "desktop/shell/main_window.h"
#include "desktop/shell/settings_tab.h"
#include "service_fixture.h"
#include "support/answers.h"
#include "support/temp_dir.h"

namespace kelvari::desktop {
namespace {

using testing::Control;
using testing::WaitFor;

std::vector<plugins::PluginRecord> Records(int count) {
    std::vector<plugins::PluginRecord> records(count);
    for (int i = 0; i < count; ++i) {
        records[i].id = i + 1;
        records[i].title = "插件" + std::to_string(i + 1);
        records[i].description = "说明";
        records[i].size = 1536;
        records[i].price = i == 0 ? 0 : 9.9;
        records[i].status = plugins::kNotInstalled;
    }
    return records;
}

QLabel* Child(QFrame* card, const char* name) {
    return card->findChild<QLabel*>(QString::fromUtf8(name));
}

// A list as the plugin page holds it: 700 wide, so the container is 684 x 426 and five whole
// 72-pixel rows fit.
class PluginListTest : public ::testing::Test {
protected:
    PluginListTest() {
        list.resize(700, 426);
        list.show();
    }
    std::vector<QFrame*> Shown() {
        std::vector<QFrame*> shown;
        for (QFrame* card : list.Cards())
            if (card->isVisible())
                shown.push_back(card);
        return shown;
    }
    PluginList list;
};

TEST_F(PluginListTest, ThreeRecordsFitWithoutAScrollBarAndLoadMoreSitsUnderTheLast) {
    list.SetRecords(Records(3), true);
    EXPECT_FALSE(list.ScrollBar()->isVisible());
    const std::vector<QFrame*> shown = Shown();
    ASSERT_EQ(shown.size(), 3u);
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(shown[k]->geometry(), QRect(8, 12 + 72 * k, 668, 72)) << k;
        EXPECT_EQ(Child(shown[k], "PluginTitle")->text(),
                  QString::fromStdString("插件" + std::to_string(k + 1)));
    }
    // The card's parts where the design puts them, for a card 668 wide.
    QFrame* first = shown[0];
    EXPECT_EQ(Child(first, "PluginTitle")->geometry().width(), 287);  // 0.43 W
    EXPECT_EQ(Child(first, "PluginSize")->geometry().left(), 407);    // 0.61 W
    EXPECT_EQ(Child(first, "PluginSize")->text(), QStringLiteral("1.5KB"));
    EXPECT_EQ(Child(first, "PluginPrice")->geometry().left(), 501);  // 0.75 W
    EXPECT_EQ(Child(first, "PluginPrice")->text(), QStringLiteral("免费"));
    EXPECT_NE(Child(shown[1], "PluginPrice")->text(), QStringLiteral("免费"));
    auto* action = first->findChild<QPushButton*>(QStringLiteral("PluginAction"));
    EXPECT_EQ(action->geometry(), QRect(604, 20, 64, 32));
    EXPECT_EQ(action->accessibleName(), QStringLiteral("插件1 插件动作"));

    EXPECT_TRUE(list.LoadMoreButton()->isVisible());
    EXPECT_EQ(list.LoadMoreButton()->geometry(), QRect(262, 256, 160, 32));

    // A status text of four Chinese characters (8 bytes) is 52 pixels wide, flush right.
    list.ShowStatusText(2, QStringLiteral("安装成功"));
    QLabel* status = Child(shown[1], "PluginProgress");
    EXPECT_TRUE(status->isVisible());
    EXPECT_EQ(status->geometry().width(), 52);
    EXPECT_EQ(status->geometry().left(), 668 - 52);
    list.ShowStatusText(2, {});
    EXPECT_FALSE(status->isVisible());

    // The last page: nothing to load.
    list.SetRecords(Records(3), false);
    EXPECT_FALSE(list.LoadMoreButton()->isVisible());
}

TEST_F(PluginListTest, TenRecordsScrollByARowPerWheelNotchAndReuseTheirCards) {
    list.SetRecords(Records(10), true);
    QScrollBar* bar = list.ScrollBar();
    EXPECT_TRUE(bar->isVisible());
    EXPECT_EQ(bar->maximum(), (11 - 5) * 72);
    EXPECT_FALSE(list.LoadMoreButton()->isVisible());  // not at the end yet
    const std::size_t made = list.Cards().size();

    auto wheel = [&](int notches) {
        QWheelEvent event(QPointF(20, 20), list.Container()->mapToGlobal(QPointF(20, 20)), QPoint(),
                          QPoint(0, 120 * notches), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                          false);
        QCoreApplication::sendEvent(list.Container(), &event);
    };
    wheel(-1);  // towards the user: down one row
    EXPECT_EQ(bar->value(), 1 + 72);
    EXPECT_EQ(Child(Shown()[0], "PluginTitle")->text(), QStringLiteral("插件2"));
    wheel(-100);  // clamped at the end, where load-more shows
    EXPECT_EQ(bar->value(), bar->maximum());
    EXPECT_TRUE(list.LoadMoreButton()->isVisible());
    EXPECT_EQ(Child(Shown().back(), "PluginTitle")->text(), QStringLiteral("插件10"));
    wheel(+100);
    EXPECT_EQ(bar->value(), 1);
    EXPECT_EQ(list.Cards().size(), made);  // the same cards, filled again
}

class PluginPageTest : public testing::ServiceSuite {
protected:
    // A new account logs in; its main window opens on the plugin page, whose first load starts.
    PluginPage* OpenPluginPage(const std::string& user, const std::string& password) {
        AddUser(user, password);
        if (!AnswerOk(g->api.Login(user, password, api::kProductWord))) {
            ADD_FAILURE() << user << " did not log in";
            return nullptr;
        }
        // The window's catalogue trusts the key the environment names, as a deployment's does.
        ::setenv("KELVARI_PLUGIN_KEY", service_->PluginKey().c_str(), 1);
        window = std::make_unique<MainWindow>(g.services, MainWindowOptions{});
        window->resize(1000, 640);
        window->show();
        Control<QTabWidget>(window.get(), "高级选择夹1")->setCurrentIndex(1);
        PluginPage* page = window->Settings()->Plugins();
        qobject_cast<QAbstractButton*>(Control<QWidget>(window.get(), "图形按钮3"))->click();
        return page;
    }

    std::unique_ptr<MainWindow> window;
};

TEST_F(PluginPageTest, TheDemoPluginIsInstalledUpdatedAndRemovedFromItsCard) {
    PluginPage* page = OpenPluginPage("plug01", "plug01pass");
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(Control<QLabel>(window.get(), "Loading")->isVisible());
    ASSERT_TRUE(WaitFor([&] { return !page->Loading(); }, 30000));
    EXPECT_FALSE(Control<QLabel>(window.get(), "Loading")->isVisible());
    PluginList* list = page->List();
    int position = 0;
    for (int p = 1; p <= list->RowCount(); ++p)
        if (list->Record(p)->title == "演示插件")
            position = p;
    ASSERT_GT(position, 0) << list->RowCount();
    const plugins::PluginRecord demo = *list->Record(position);
    EXPECT_EQ(demo.status, plugins::kNotInstalled);

    // The card's button opens the menu with the items that fit the plugin's state; the chosen
    // item runs until the card shows its result.
    auto choose = [&](const QString& item, const QStringList& offered) {
        QPushButton* action = nullptr;
        for (QFrame* card : list->Cards())
            if (card->isVisible() &&
                Child(card, "PluginTitle")->text() == QStringLiteral("演示插件"))
                action = card->findChild<QPushButton*>(QStringLiteral("PluginAction"));
        if (!action) {
            ADD_FAILURE() << "no card of the demo plugin on screen";
            return false;
        }
        action->click();
        EXPECT_EQ(list->CurrentIndex(), position);
        if (!WaitFor([&] { return page->ActionMenu()->isVisible(); })) {
            ADD_FAILURE() << "no menu";
            return false;
        }
        QStringList visible;
        QAction* chosen = nullptr;
        for (QAction* a : page->ActionMenu()->actions()) {
            if (a->isVisible())
                visible << a->text();
            if (a->text() == item)
                chosen = a;
        }
        EXPECT_EQ(visible, offered);
        page->ActionMenu()->hide();
        chosen->trigger();
        return WaitFor([&] { return page->Running() == 0; }, 30000);
    };
    auto status = [&] { return list->Record(position)->statusText; };
    // The state the demo plugin's card shows.
    auto state = [&] {
        for (QFrame* card : list->Cards())
            if (card->isVisible() &&
                Child(card, "PluginTitle")->text() == QStringLiteral("演示插件"))
                return Child(card, "PluginState")->text();
        return QStringLiteral("(no card)");
    };
    EXPECT_EQ(state(), QStringLiteral("未安装"));
    const std::string folder = plugins::PluginsFolder(g.dir.path());
    const std::string installed = folder + "/" + std::to_string(demo.id);
    ASSERT_TRUE(choose("安装", {"安装"}));
    EXPECT_EQ(status(), "安装成功");
    EXPECT_EQ(list->Record(position)->status, plugins::kInstalled);
    EXPECT_EQ(state(), QStringLiteral("已安装 v1"));
    EXPECT_TRUE(std::filesystem::exists(installed + "/kelvari_demo.so"));
    EXPECT_TRUE(page->Catalog().IsLoaded(demo.Name()));
    // The result goes after three seconds.
    ASSERT_TRUE(WaitFor([&] { return status().empty(); }, 10000));

    // Version 2 published: the page, shown again, offers the update.
    ASSERT_EQ(service_->Admin({"publish-demo-plugin", "--version", "2"}).exitCode, 0);
    auto* tabs = Control<QTabWidget>(window.get(), "高级选择夹1");
    tabs->setCurrentIndex(0);
    tabs->setCurrentIndex(1);
    EXPECT_TRUE(page->Loading());
    ASSERT_TRUE(WaitFor([&] { return !page->Loading(); }, 30000));
    ASSERT_EQ(list->Record(position)->status, plugins::kInstalled | plugins::kUpdateAvailable);
    EXPECT_EQ(state(), QStringLiteral("可更新到 v2"));
    {
        // While a task holds it, the update is refused and nothing changes.
        plugins::PluginUse use = page->Catalog().UsePlugin(demo.Name());
        ASSERT_TRUE(use);
        const std::size_t before = prompts.shown.size();
        ASSERT_TRUE(choose("更新", {"卸载", "更新"}));
        ASSERT_EQ(prompts.shown.size(), before + 1);
        EXPECT_EQ(prompts.shown.back().text,
                  QStringLiteral("『演示插件』插件正在使用，请任务结束后再进行更新！"));
        EXPECT_EQ(list->Record(position)->status, plugins::kInstalled | plugins::kUpdateAvailable);
        EXPECT_EQ(status(), "");
    }
    ASSERT_TRUE(choose("更新", {"卸载", "更新"}));
    EXPECT_EQ(status(), "安装成功");
    EXPECT_EQ(list->Record(position)->status, plugins::kInstalled);
    EXPECT_EQ(state(), QStringLiteral("已安装 v2"));

    // Removing asks; No leaves the plugin installed.
    prompts.answers = {false};
    ASSERT_TRUE(choose("卸载", {"卸载"}));
    EXPECT_EQ(prompts.shown.back().text, QStringLiteral("确定要卸载『演示插件』插件吗？"));
    EXPECT_EQ(list->Record(position)->status, plugins::kInstalled);
    EXPECT_TRUE(std::filesystem::exists(installed));
    prompts.answers = {true};
    ASSERT_TRUE(choose("卸载", {"卸载"}));
    EXPECT_EQ(status(), "卸载成功");
    EXPECT_EQ(state(), QStringLiteral("未安装"));
    EXPECT_EQ(list->Record(position)->status, plugins::kNotInstalled);
    EXPECT_FALSE(std::filesystem::exists(installed));
    EXPECT_FALSE(page->Catalog().IsLoaded(demo.Name()));
}

TEST_F(PluginPageTest, APaidPluginNamesItsPriceAndAFailedInstallSaysWhy) {
    // A package that is no zip: its digest matches, so the install fails only when it is opened.
    const std::string package = g.dir.path() + "/broken.zip";
    kelvari::testing::WriteFileBytes(package, "not a zip archive");
    ASSERT_EQ(service_
                  ->Admin({"publish-plugin", "--package", package, "--name", "kelvari_paidtool",
                           "--title", "PaidTool", "--description", "收费工具", "--version", "3",
                           "--price", "9.9"})
                  .exitCode,
              0);
    PluginPage* page = OpenPluginPage("plug02", "plug02pass");
    ASSERT_NE(page, nullptr);
    PluginList* list = page->List();
    int position = 0;
    while (position == 0) {
        ASSERT_TRUE(WaitFor([&] { return !page->Loading(); }, 30000));
        for (int p = 1; p <= list->RowCount(); ++p)
            if (list->Record(p)->title == "PaidTool")
                position = p;
        if (position == 0) {
            ASSERT_NE(page->Catalog().NextPage(), 0) << "PaidTool is not listed";
            page->LoadPage(page->Catalog().NextPage());
        }
    }
    // Scrolled to its card, whose button opens the menu; 安装 asks with the price first.
    if (list->ScrollBar()->isVisible())
        list->ScrollBar()->setValue(
            std::min(1 + (position - 1) * PluginList::kRowHeight, list->ScrollBar()->maximum()));
    QFrame* card = nullptr;
    for (QFrame* c : list->Cards())
        if (c->isVisible() && Child(c, "PluginTitle")->text() == QStringLiteral("PaidTool"))
            card = c;
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(Child(card, "PluginPrice")->text(), QStringLiteral("9.90 元"));
    EXPECT_EQ(Child(card, "PluginState")->text(), QStringLiteral("未安装"));
    auto install = [&] {
        card->findChild<QPushButton*>(QStringLiteral("PluginAction"))->click();
        ASSERT_TRUE(WaitFor([&] { return page->ActionMenu()->isVisible(); }));
        page->ActionMenu()->hide();
        page->Install();
        ASSERT_TRUE(WaitFor([&] { return page->Running() == 0; }, 30000));
    };
    const QString question =
        QStringLiteral("『PaidTool』是付费插件，价格 9.90 元。\r\n\r\n是否安装？");
    prompts.answers = {false};
    install();
    ASSERT_EQ(prompts.shown.size(), 1u);
    EXPECT_EQ(prompts.shown[0].text, question);
    EXPECT_EQ(list->Record(position)->statusText, "");  // nothing was started

    // Yes: the download arrives, the package does not open; the reason is shown and logged.
    prompts.answers = {true};
    install();
    ASSERT_EQ(prompts.shown.size(), 3u);
    EXPECT_EQ(prompts.shown[1].text, question);
    EXPECT_EQ(prompts.shown[2].title, QStringLiteral("失败："));
    const QString failure = prompts.shown[2].text;
    EXPECT_TRUE(failure.startsWith(QStringLiteral("『PaidTool』安装失败：")))
        << failure.toStdString();
    EXPECT_GT(failure.size(), QStringLiteral("『PaidTool』安装失败：").size());
    EXPECT_EQ(list->Record(position)->status, plugins::kNotInstalled);
    EXPECT_EQ(list->Record(position)->statusText, "安装失败请重试");
    g->log.Flush();
    const std::string log = kelvari::testing::ReadFileBytes(g->log.CurrentFilePath());
    const std::string reason = FromQt(failure.mid(failure.indexOf(QStringLiteral("：")) + 1));
    EXPECT_NE(log.find("PaidTool"), std::string::npos) << log;
    EXPECT_NE(log.find(reason), std::string::npos) << reason << "\n" << log;
}

}  // namespace
}  // namespace kelvari::desktop
