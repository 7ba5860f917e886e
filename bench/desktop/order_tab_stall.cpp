// bench_order_tab: the batch order tab's long jobs, done through the tab as a user does them,
// against the same work done by the core alone. For each job: the longest gap between the ticks
// of a 10 ms timer on the GUI thread, the wall time through the tab and the core's wall time for
// the same work (and their ratio). Also: how long a press of the stop button takes to end an
// import of 100,000 rows. Runs under the offscreen platform unless another one is set, with a
// kelvari-service of its own for the order run.
//
// Usage: bench_order_tab [repetitions, default 3]

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "../service_launcher.h"
#include "core/client/api_client.h"
#include "core/parcel/api_parcel_service.h"
#include "core/parcel/batch_worker.h"
#include "core/parcel/order_entry.h"
#include "core/parcel/order_export.h"
#include "core/parcel/order_import.h"
#include "core/parcel/order_submission.h"
#include "core/startup/app_globals.h"
#include "desktop/app/file_chooser.h"
#include "desktop/app/job_runner.h"
#include "desktop/app/prompts.h"
#include "desktop/parcel/export_wizard.h"
#include "desktop/parcel/order_tab.h"
#include "desktop/shell/desktop_services.h"
#include "gap_meter.h"
#include "support/person_names.h"

using namespace kelvari;

namespace {

constexpr const char* kSender = "王发货,13912345678,浙江省杭州市余杭区文一西路1号,311100";

class QuietPrompts : public desktop::Prompts {
public:
    void Show(QWidget*, desktop::PromptKind, const QString& text) override { last = text; }
    bool Ask(QWidget*, const QString&) override { return false; }
    // The question before an order run: the figures are for the run, so it is answered Yes.
    bool AskWithOption(QWidget*, const QString&, const QString&, bool&) override { return true; }
    QString last;
};

class FixedFiles : public desktop::FileChooser {
public:
    QString OpenFile(QWidget*, const QString&, const QString&) override { return path; }
    QString SaveFile(QWidget*, const QString&, const QString&, const QString&, int) override {
        return path;
    }
    QString ChooseFolder(QWidget*, const QString&) override { return path; }
    QString path;
};

std::string ReceiverLine(int n) {
    return kelvari::testing::PersonName(n) + "," + std::to_string(13800000000LL + n) +
           ",广东省 深圳市 福田区 幸福路" + std::to_string(n) + "号";
}

std::vector<parcel::TableRow> Rows(int count) {
    std::vector<parcel::TableRow> rows(count);
    for (int n = 0; n < count; ++n) {
        rows[n].cells.resize(parcel::kOrderColumnCount);
        rows[n].cells[parcel::kColumnNumber] = std::to_string(n + 1);
        rows[n].cells[parcel::kColumnSender] = kSender;
        rows[n].cells[parcel::kColumnReceiver] = ReceiverLine(n);
    }
    return rows;
}

double Ms(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

template <typename Work>
double TimeCore(Work work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return Ms(std::chrono::steady_clock::now() - start);
}

struct Figures {
    std::vector<double> gap, tab, core;
};

void Print(const char* what, const Figures& f) {
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    auto max = [](const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); };
    std::printf("%-34s gap max %6.1f ms | tab %8.1f ms | core %8.1f ms | ratio %.2f\n", what,
                max(f.gap), median(f.tab), median(f.core), median(f.tab) / median(f.core));
}

struct Bench {
    Bench() : service({"--demo"}), services{globals, prompts, files, jobs} {}

    bool Prepare(std::string& error) {
        if (!service.Started()) {
            error = service.Error();
            return false;
        }
        // Enough money for every order run.
        if (!service.Admin({"credit", "--name", "demo1", "--amount", "50000000"})) {
            error = "cannot credit the demo account";
            return false;
        }
        globals.api.SetBaseUrl(service.BaseUrl());
        if (auto login = globals.api.Login("demo1", "demo1234", api::kProductWord); !login.Ok()) {
            error = "login: " + login.Message();
            return false;
        }
        folder = service.Folder();
        // Files of the sizes the goals name, written once by the core.
        parcel::OrderTable big;
        big.AppendRows(Rows(100000));
        parcel::ExportOptions all{{2, 3}, parcel::kTitlesNone, ""};
        csv = folder + "/rows.csv";
        xls = folder + "/rows.xls";
        parcel::OrderTable sheetRows;
        sheetRows.AppendRows(Rows(65536));
        if (parcel::WriteTableExport(csv, big, all).status !=
                parcel::ExportResult::Status::kWritten ||
            parcel::WriteTableExport(xls, sheetRows, all).status !=
                parcel::ExportResult::Status::kWritten) {
            error = "cannot write the import files";
            return false;
        }
        return true;
    }

    // One job through a fresh tab: `start` presses the control, the meter runs until the tab's
    // table job has ended.
    double ThroughTab(const std::function<void(desktop::OrderTab&)>& prepare,
                      const std::function<void(desktop::OrderTab&)>& start, double& gap) {
        desktop::OrderTab tab(Orders());
        tab.resize(1000, 600);
        tab.show();
        prepare(tab);
        bench::GapMeter meter;
        bool started = false;
        meter.RunUntil([&] {
            if (!started) {
                started = true;
                start(tab);
            }
            return tab.OrderGuard().IsIdle();
        });
        gap = meter.LongestMs();
        return meter.ElapsedMs();
    }

    // What a tab of the main window gets.
    desktop::OrderServices Orders() {
        return desktop::OrderServicesOf(services,
                                        std::make_shared<parcel::ApiParcelService>(globals.api));
    }

    startup::AppGlobals globals;
    QuietPrompts prompts;
    FixedFiles files;
    desktop::JobRunner jobs;
    bench::ServiceLauncher service;
    desktop::DesktopServices services;
    std::string folder, csv, xls;
};

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    Bench b;
    std::string error;
    if (!b.Prepare(error)) {
        std::fprintf(stderr, "bench_order_tab: %s\n", error.c_str());
        return 1;
    }
    std::map<std::string, Figures> figures;
    std::vector<double> stopMs;
    auto nothing = [](desktop::OrderTab&) {};
    for (int r = 0; r < repetitions; ++r) {
        double gap = 0;
        // Imports through the open dialog's button.
        for (const auto& [name, path] :
             {std::pair<std::string, std::string>{"import CSV 100,000 rows", b.csv},
              {"import XLS 65,536 rows", b.xls}}) {
            b.files.path = QString::fromStdString(path);
            const double tab = b.ThroughTab(
                nothing, [](desktop::OrderTab& t) { t.ShowImportDialog(); }, gap);
            const double core = TimeCore([&] {
                parcel::OrderTable table;
                parcel::ImportOrderFile(table, path);
            });
            figures[name].gap.push_back(gap);
            figures[name].tab.push_back(tab);
            figures[name].core.push_back(core);
        }
        // A paste of 10,000 lines.
        std::string paste;
        for (int n = 0; n < 10000; ++n)
            paste += std::string(kSender) + "|" + ReceiverLine(n) + "\n";
        QApplication::clipboard()->setText(QString::fromStdString(paste));
        const double pasteTab = b.ThroughTab(
            nothing, [](desktop::OrderTab& t) { t.PasteRows(); }, gap);
        figures["paste 10,000 lines"].gap.push_back(gap);
        figures["paste 10,000 lines"].tab.push_back(pasteTab);
        figures["paste 10,000 lines"].core.push_back(TimeCore([&] {
            parcel::OrderTable table;
            parcel::PasteText(table, paste, std::nullopt);
        }));
        // The same receivers without the sender cells: each line read as a receiver, then
        // added with the sender chosen in the tab.
        std::string receivers;
        for (int n = 0; n < 10000; ++n)
            receivers += ReceiverLine(n) + "\n";
        QApplication::clipboard()->setText(QString::fromStdString(receivers));
        const double receiversTab = b.ThroughTab(
            [](desktop::OrderTab& t) {
                t.SetSenders({{"请选择发货信息", 0}, {kSender, 1}});
                t.findChild<QComboBox*>(QStringLiteral("组合框2"))->setCurrentIndex(1);
            },
            [](desktop::OrderTab& t) { t.PasteRows(); }, gap);
        figures["paste 10,000 receiver lines"].gap.push_back(gap);
        figures["paste 10,000 receiver lines"].tab.push_back(receiversTab);
        figures["paste 10,000 receiver lines"].core.push_back(TimeCore([&] {
            parcel::OrderTable table;
            parcel::PasteText(table, receivers, parcel::ReceiverBatch{kSender});
        }));
        // An export of 100,000 rows to XLSX through the wizard (accepted as it opens).
        b.files.path = QString::fromStdString(b.folder + "/out.xlsx");
        const double exportTab =
            b.ThroughTab([](desktop::OrderTab& t) { t.Table().AppendRows(Rows(100000)); },
                         [](desktop::OrderTab& t) {
                             QTimer::singleShot(0, [] {
                                 if (auto* w = qobject_cast<desktop::ExportWizardWindow*>(
                                         QApplication::activeModalWidget()))
                                     w->Save();
                             });
                             t.ShowExportDialog();
                         },
                         gap);
        figures["export XLSX 100,000 rows"].gap.push_back(gap);
        figures["export XLSX 100,000 rows"].tab.push_back(exportTab);
        {
            parcel::OrderTable table;
            table.AppendRows(Rows(100000));
            parcel::ExportOptions options;
            for (int c = 1; c < parcel::kOrderColumnCount; ++c)
                options.columns.push_back(c);
            figures["export XLSX 100,000 rows"].core.push_back(TimeCore(
                [&] { parcel::ExportOrderFile(b.folder + "/core.xlsx", table, options); }));
        }
        // 10,000 rows ordered from a started stand-in service.
        const double submitTab = b.ThroughTab(
            [](desktop::OrderTab& t) {
                t.Table().AppendRows(Rows(10000));
                t.LoadCompanies();
                auto* companies = t.findChild<QComboBox*>(QStringLiteral("组合框1"));
                while (companies->count() < 2)
                    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
                companies->setCurrentIndex(companies->count() - 1);  // 圆通
            },
            [](desktop::OrderTab& t) { t.SubmitBatch(); }, gap);
        figures["order 10,000 rows"].gap.push_back(gap);
        figures["order 10,000 rows"].tab.push_back(submitTab);
        {
            parcel::OrderTable table;
            table.AppendRows(Rows(10000));
            parcel::ApiParcelService service(b.globals.api);
            figures["order 10,000 rows"].core.push_back(TimeCore([&] {
                parcel::BatchWorker(table, service, {"yto", kSender, "", 1});
            }));
        }
        // The stop button during an import of 100,000 rows: from the press to the job's end.
        b.files.path = QString::fromStdString(b.csv);
        {
            desktop::OrderTab tab(b.Orders());
            tab.show();
            bench::GapMeter meter;
            double pressed = -1;
            tab.ShowImportDialog();
            meter.RunUntil([&] {
                if (pressed < 0 && tab.Table().RowCount() > 0) {
                    pressed = meter.NowMs();
                    tab.findChild<QPushButton*>(QStringLiteral("按钮1"))->click();
                }
                return tab.OrderGuard().IsIdle();
            });
            if (pressed >= 0)
                stopMs.push_back(meter.ElapsedMs() - pressed);
        }
    }
    std::printf("%d repetitions (gap: the longest of them; times: the median)\n", repetitions);
    for (const auto& [name, f] : figures)
        Print(name.c_str(), f);
    if (!stopMs.empty()) {
        std::sort(stopMs.begin(), stopMs.end());
        std::printf("%-34s min %.1f ms, median %.1f ms, max %.1f ms\n",
                    "stop pressed during an import", stopMs.front(), stopMs[stopMs.size() / 2],
                    stopMs.back());
    }
    return 0;
}
