// desktop_screenshots: draws the login window, the main window (the batch order tab, the
// address page and the consumption page), the checkstand, a notice, the release notes and the
// about window after logging in to the demo account into PNG files,
// for the README. Run it on a real (or virtual) display against a service started with --demo:
//
//   xvfb-run -a -s "-screen 0 1280x800x24" desktop_screenshots http://127.0.0.1:8640/v2 docs

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QEventLoop>
#include <QFocusEvent>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <cstdio>
#include <memory>

#include "core/http/http_fetch.h"
#include "core/parcel/order_table.h"
#include "core/startup/app_globals.h"
#include "desktop/account/checkstand_window.h"
#include "desktop/account/login_window.h"
#include "desktop/app/file_chooser.h"
#include "desktop/app/prompts.h"
#include "desktop/app/qt_translations.h"
#include "desktop/parcel/address_page.h"
#include "desktop/parcel/consumption_page.h"
#include "desktop/parcel/export_wizard.h"
#include "desktop/parcel/import_mapping_dialog.h"
#include "desktop/parcel/order_tab.h"
#include "desktop/plugins/plugin_list.h"
#include "desktop/plugins/plugin_page.h"
#include "desktop/shell/about_window.h"
#include "desktop/shell/application_shell.h"
#include "desktop/shell/main_window.h"
#include "desktop/shell/notification_window.h"
#include "desktop/shell/release_notes_window.h"
#include "desktop/shell/settings_tab.h"
#include "desktop/ui/skin.h"

using namespace kelvari;

namespace {

void Pause(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

bool Save(QWidget* window, const QString& path) {
    const bool saved = window->grab().save(path, "PNG");
    std::printf("%s %s\n", saved ? "wrote" : "could not write", qPrintable(path));
    return saved;
}

// The checkstand's three pages (paid on the stand-in's pay page, the trade number typed, not
// submitted), a notice, the release notes and the about window.
bool DrawServiceWindows(desktop::DesktopServices& services, desktop::MainWindow* main,
                        const std::string& baseUrl, const QString& folder) {
    // The demo reseller's branding, as the program's start-up reads it.
    if (api::Answer<api::AgentInfo> agent = services.globals.api.GetAgent("星河"); agent.Ok())
        services.globals.agent.Set(agent.Value());
    emit main->topUpRequested();
    auto* checkstand = main->findChild<desktop::CheckstandWindow*>();
    if (!checkstand) {
        std::fprintf(stderr, "the top-up menu item opened no checkstand\n");
        return false;
    }
    checkstand->findChild<QLineEdit*>(QStringLiteral("编辑框1"))->setText(QStringLiteral("100"));
    Pause(300);
    bool ok = Save(checkstand, folder + QStringLiteral("/checkstand-amount.png"));
    checkstand->CreatePayment();
    for (int i = 0; i < 100 && checkstand->Page() != 1; ++i)
        Pause(100);
    Pause(300);
    ok = Save(checkstand, folder + QStringLiteral("/checkstand-pay.png")) && ok;
    const std::string root = baseUrl.substr(0, baseUrl.rfind("/v2"));
    const std::string page = kelvari::http::HttpFetch(
        root + "/pay/" + std::to_string(checkstand->CurrentPayment().orderId));
    const std::size_t at = page.find("id=\"trade-no\">");
    const std::string trade = at == std::string::npos
                                  ? std::string()
                                  : page.substr(at + 14, page.find('<', at) - at - 14);
    checkstand->ShowConfirmPage();
    checkstand->findChild<QLineEdit*>(QStringLiteral("编辑框4"))
        ->setText(QString::fromStdString(trade));
    Pause(300);
    ok = Save(checkstand, folder + QStringLiteral("/checkstand-confirm.png")) && ok;
    checkstand->close();

    desktop::NotificationWindow notice(
        services.globals.agent, QStringLiteral("充值说明"),
        QStringLiteral("<p>扫码支付后，在充值窗口填写交易号即可到账。</p>"));
    notice.show();
    Pause(300);
    ok = Save(&notice, folder + QStringLiteral("/notice-window.png")) && ok;

    desktop::ReleaseNotesWindow notes(services.globals.api, services.globals.agent, services.jobs,
                                      main);
    notes.show();
    for (int i = 0; i < 100 && notes.Loading(); ++i)
        Pause(100);
    Pause(300);
    ok = Save(&notes, folder + QStringLiteral("/release-notes.png")) && ok;
    notes.close();

    desktop::AboutWindow about(services.globals.agent, main);
    about.show();
    Pause(300);
    ok = Save(&about, folder + QStringLiteral("/about-window.png")) && ok;
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: desktop_screenshots <service base URL> <folder>\n");
        return 2;
    }
    desktop::InitialiseDesktopResources();
    const desktop::QtTranslations qtTranslations;  // as the program has them
    const QString folder = QString::fromLocal8Bit(argv[2]);
    QDir().mkpath(folder);

    startup::AppGlobals globals;
    globals.api.SetBaseUrl(argv[1]);
    desktop::MessageBoxPrompts prompts;
    desktop::DialogFileChooser files;
    desktop::ShellOptions options;
    options.loginTransitionMs = 300;
    desktop::ApplicationShell shell(globals, prompts, files, options);
    desktop::LoginWindow* login = shell.ShowLoginWindow();
    desktop::ApplySkin(application);
    login->AccountBox()->setText(QStringLiteral("demo1"));
    login->PasswordBox()->setText(QStringLiteral("demo1234"));
    login->RememberBox()->setChecked(true);
    Pause(600);
    bool ok = Save(login, folder + QStringLiteral("/login-window.png"));

    login->LoginButton()->click();
    for (int i = 0;
         i < 100 && !(shell.CurrentMainWindow() && shell.CurrentMainWindow()->isVisible()); ++i)
        Pause(100);
    desktop::MainWindow* main = shell.CurrentMainWindow();
    if (!main || !main->isVisible()) {
        std::fprintf(stderr, "the login did not reach the main window\n");
        return 1;
    }
    main->resize(1000, 640);
    Pause(800);
    // A few receivers ordered with the first company and sender, as a newcomer would.
    auto* companies = main->findChild<QComboBox*>(QStringLiteral("组合框1"));
    auto* senders = main->findChild<QComboBox*>(QStringLiteral("组合框2"));
    for (int i = 0; i < 50 && (companies->count() < 2 || senders->count() < 2); ++i)
        Pause(100);
    companies->setCurrentIndex(companies->count() - 1);
    senders->setCurrentIndex(1);
    const QStringList names = {"张伟", "王芳", "李娜", "刘洋", "陈静", "杨磊",
                               "赵敏", "黄强", "周杰", "吴艳", "徐涛", "孙丽"};
    QStringList lines;
    for (int i = 1; i <= 12; ++i)
        lines << names[i - 1] + QStringLiteral(",138%2,广东省 深圳市 福田区 幸福路%1号,518000")
                                    .arg(i)
                                    .arg(10000000 + i * 7919);
    main->findChild<QPlainTextEdit*>(QStringLiteral("编辑框3"))->setPlainText(lines.join('\n'));
    // First the question of what the order costs, answered Yes; then the summary. Each comes in
    // a message box, drawn once and closed as a user would.
    QTimer closer;
    bool questionDrawn = false;
    bool summaryDrawn = false;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(w);
            if (!box || !box->isVisible())
                continue;
            if (QAbstractButton* yes = box->button(QMessageBox::Yes)) {
                if (!questionDrawn)
                    ok = Save(box, folder + QStringLiteral("/order-question.png")) && ok;
                questionDrawn = true;
                yes->click();
                continue;
            }
            if (!summaryDrawn)
                ok = Save(box, folder + QStringLiteral("/order-summary.png")) && ok;
            summaryDrawn = true;
            box->accept();
        }
    });
    closer.start(300);
    main->Orders()->SubmitBatch();
    for (int i = 0; i < 100 && !summaryDrawn; ++i)
        Pause(100);
    Pause(500);
    ok = Save(main, folder + QStringLiteral("/main-window.png")) && ok;

    // The table's context menu, the export wizard and the parcel editor, each drawn as it
    // opens and then closed.
    desktop::OrderTab* tab = main->Orders();
    tab->View()->selectRow(0);
    auto drawModal = [&](const QString& name) {
        QTimer::singleShot(600, [&, name] {
            QWidget* w = QApplication::activeModalWidget();
            if (!w)
                w = QApplication::activePopupWidget();
            if (!w) {
                ok = false;
                return;
            }
            ok = Save(w, folder + name) && ok;
            w->close();
        });
    };
    drawModal(QStringLiteral("/table-menu.png"));
    emit tab->View()->customContextMenuRequested(QPoint(200, 40));
    {
        // The wizard is closed without exporting.
        desktop::ExportWizardWindow wizard(tab->Table().ColumnTitles(), prompts, main, true);
        drawModal(QStringLiteral("/export-wizard.png"));
        wizard.exec();
    }
    {
        // The columns of a shop platform's order export, asked before its rows are added: a
        // masked phone among them is refused with its reason.
        parcel::TablePreview preview;
        preview.ok = true;
        preview.rows = {
            {"订单编号", "买家会员名", "收货人姓名", "联系手机", "收货地址", "宝贝标题",
             "宝贝总数量", "订单备注"},
            {"3305881920", "tb_zhang", "张伟", "'13800138000",
             "浙江省 杭州市 西湖区 文三路90号(310012)", "纯棉T恤 白色", "2", ""},
            {"3305881921", "lixiaoli", "李晓丽", "138****5678", "上海市 浦东新区 世纪大道100号",
             "帆布包", "1", "周末送"},
            {"3305881922", "wang_ming", "王明", "13911112222-3456",
             "广东省 深圳市 南山区 科技园科苑路8号", "马克杯", "1", ""},
        };
        preview.header = parcel::ReadHeader(preview.rows.front());
        parcel::ImportDefaults defaults;
        defaults.sender = tab->Table().CellText(0, parcel::kColumnSender);
        defaults.goods = "衣服";
        defaults.weight = "1";
        desktop::ImportMappingDialog dialog(preview, preview.header.mapping, defaults, main);
        drawModal(QStringLiteral("/import-columns.png"));
        dialog.exec();
    }
    // The editor on a row not yet ordered whose address misspells its district: it opens on
    // the receiver page, with the places the address may mean offered under it.
    const std::string sender = tab->Table().CellText(0, parcel::kColumnSender);
    tab->Table().AppendRow({"13", "", sender, "孙丽,13810097947,河北省秦皇岛市北戴和区海滨路1号"});
    Pause(300);
    tab->View()->selectRow(tab->Table().RowCount() - 1);
    drawModal(QStringLiteral("/parcel-editor.png"));
    tab->OpenRowEditor();
    // The history: a query (its question about the row not ordered yet answered Yes by the
    // closer), the newest orders first, narrowed by the filter box.
    tab->QueryOrders(0, true);
    for (int i = 0; i < 100 && !tab->HistoryGuard().IsIdle(); ++i)
        Pause(100);
    tab->View()->sortByColumn(parcel::kColumnOrderTime, Qt::DescendingOrder);
    auto* filter = main->findChild<QLineEdit*>(QStringLiteral("筛选框"));
    filter->setText(QStringLiteral("幸福路1"));
    Pause(300);
    ok = Save(main, folder + QStringLiteral("/order-history.png")) && ok;
    filter->clear();
    main->findChild<QTabWidget*>(QStringLiteral("高级选择夹1"))->setCurrentIndex(1);
    Pause(300);
    // A chosen sender address fills the form.
    main->Settings()->Addresses()->View()->selectRow(0);
    Pause(300);
    ok = Save(main, folder + QStringLiteral("/main-window-settings.png")) && ok;
    main->ShowSettingsPage(1);
    main->Settings()->Consumption()->QueryConsumption(0, true);
    for (int i = 0; i < 50 && main->Settings()->Consumption()->Querying(); ++i)
        Pause(100);
    Pause(300);
    ok = Save(main, folder + QStringLiteral("/main-window-records.png")) && ok;

    // The plugin page: the catalogue's cards, the menu of the demo plugin's card, and the card
    // as the install ends.
    main->ShowSettingsPage(2);
    desktop::PluginPage* plugins = main->Settings()->Plugins();
    for (int i = 0; i < 100 && (plugins->Loading() || plugins->List()->RowCount() == 0); ++i)
        Pause(100);
    Pause(300);
    QPushButton* action = nullptr;
    for (QFrame* card : plugins->List()->Cards()) {
        auto* title = card->findChild<QLabel*>(QStringLiteral("PluginTitle"));
        if (card->isVisible() && title && title->text() == QStringLiteral("演示插件"))
            action = card->findChild<QPushButton*>(QStringLiteral("PluginAction"));
    }
    if (!action) {
        std::fprintf(stderr, "no card of the demo plugin\n");
        return 1;
    }
    // The press opens the menu with the items that fit; it is drawn where it pops up (a popup
    // may close at once on a display without a window manager).
    action->click();
    QMenu* menu = plugins->ActionMenu();
    menu->adjustSize();
    const QPixmap menuPicture = menu->grab();
    menu->close();
    {
        QPixmap picture = main->grab();
        QPainter painter(&picture);
        painter.drawPixmap(action->mapTo(main, QPoint(-6, action->height() + 2)), menuPicture);
        painter.end();
        ok = picture.save(folder + QStringLiteral("/plugin-menu.png"), "PNG") && ok;
    }
    plugins->Install();
    for (int i = 0; i < 100 && plugins->Running() > 0; ++i)
        Pause(100);
    Pause(200);
    ok = Save(main, folder + QStringLiteral("/main-window-plugins.png")) && ok;
    // Uninstalled again, so that the demo world stays as it was.
    plugins->Uninstall();
    for (int i = 0; i < 100 && plugins->Running() > 0; ++i)
        Pause(100);
    ok = DrawServiceWindows(shell.Services(), main, argv[1], folder) && ok;
    return ok ? 0 : 1;
}
