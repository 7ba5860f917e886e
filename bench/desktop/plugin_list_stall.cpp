// bench_plugin_list: the plugin page as a user meets it. Twenty catalogue entries with logos
// (the stand-in's two pages of ten) are loaded from a started kelvari-service, then a list of
// 200 cards is scrolled from top to bottom and back by the wheel, one notch every 5 ms. The
// figures: the longest time the GUI thread could not react (a 10 ms timer's longest gap) and
// the wall time.
//
// Usage: bench_plugin_list [repetitions, default 3]

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QScrollBar>
#include <QTimer>
#include <QWheelEvent>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "../service_launcher.h"
#include "core/client/api_client.h"
#include "core/platform/files.h"
#include "core/plugins/plugin_catalog.h"
#include "core/plugins/plugin_folder.h"
#include "core/startup/app_globals.h"
#include "desktop/app/job_runner.h"
#include "desktop/app/prompts.h"
#include "desktop/plugins/plugin_list.h"
#include "desktop/plugins/plugin_page.h"
#include "gap_meter.h"

using namespace kelvari;

namespace {

// Stands in for the page's prompts: Show discards the text and Ask always answers No, so no dialog
// waits on a user while the meter runs.
class QuietPrompts : public desktop::Prompts {
public:
    void Show(QWidget*, desktop::PromptKind, const QString&) override {}
    bool Ask(QWidget*, const QString&) override { return false; }
};

// Draws a 48×48 image filled with one colour and encodes it as PNG into an in-memory buffer; the
// bytes serve both as the published logo file and as each card's logo.
std::string Png(QColor colour) {
    QImage image(48, 48, QImage::Format_ARGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes.toStdString();
}

// Sorts a copy and takes the element at size/2, so for an even count it picks the upper middle
// value (4 values give index 2); repetitions is at least 1, so v is never empty here.
double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    // A non-numeric argument makes atoi return 0, which the max turns into one repetition.
    const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;

    bench::ServiceLauncher service({"--demo"});
    if (!service.Started()) {
        std::fprintf(stderr, "bench_plugin_list: %s\n", service.Error().c_str());
        return 1;
    }
    // Sixteen more entries with logos beside the demo world's four.
    const std::string package = service.Folder() + "/package.zip";
    const std::string logo = service.Folder() + "/logo.png";
    // One dummy package and one logo file are written once and reused for every published entry.
    platform::WriteFileAtomically(package, std::string(4096, 'p'));
    platform::WriteFileAtomically(logo, Png(QColor(24, 144, 255)));
    for (int i = 0; i < 16; ++i) {
        const std::string n = std::to_string(i + 1);
        // Any failed publish ends the run with exit code 1 before any measurement.
        if (!service.Admin({"publish-plugin", "--package", package, "--name", "bench" + n,
                            "--title", "插件" + n, "--description", "测试用的插件", "--version",
                            "1", "--logo", logo})) {
            std::fprintf(stderr, "bench_plugin_list: cannot publish\n");
            return 1;
        }
    }
    startup::AppGlobals globals;
    globals.api.SetBaseUrl(service.BaseUrl());
    if (auto login = globals.api.Login("demo1", "demo1234", api::kProductWord); !login.Ok()) {
        std::fprintf(stderr, "bench_plugin_list: login: %s\n", login.Message().c_str());
        return 1;
    }
    QuietPrompts prompts;
    desktop::JobRunner jobs;

    std::vector<double> loadGap, loadMs, scrollGap, scrollMs;
    for (int r = 0; r < repetitions; ++r) {
        // Each repetition gets its own plugins folder (client0, client1, ...) under the service's
        // folder.
        auto catalog = std::make_shared<plugins::PluginCatalog>(
            globals.api, plugins::PluginsFolder(service.Folder() + "/client" + std::to_string(r)),
            plugins::PluginTrust{});  // lists and scrolls only: no key, so nothing installs
        desktop::PluginPage page(catalog, globals.log, prompts, jobs);
        page.resize(700, 426);
        page.show();
        bench::GapMeter meter;
        int asked = 0;
        // The condition drives the loading itself. While a load runs it returns false. The first
        // call asks for page 1; once page 1 has brought exactly 10 rows it asks for page 2; it
        // ends at 20 rows. If page 1 yields another count, asked stays 1 and the loop waits for 20
        // rows without asking again.
        meter.RunUntil([&] {
            if (page.Loading())
                return false;
            if (asked == 0 || (asked == 1 && page.List()->RowCount() == 10)) {
                page.LoadPage(++asked);
                return false;
            }
            return page.List()->RowCount() >= 20;
        });
        loadGap.push_back(meter.LongestMs());
        loadMs.push_back(meter.ElapsedMs());

        // 200 cards, each with its logo, scrolled to the end and back.
        std::vector<plugins::PluginRecord> records(200);
        const std::string picture = Png(QColor(82, 196, 26));
        for (int i = 0; i < 200; ++i) {
            records[i].id = i + 1;
            records[i].title = "插件" + std::to_string(i + 1);
            records[i].description = "测试用的插件";
            records[i].size = 4096 * (i + 1);
            records[i].logo = picture;
        }
        desktop::PluginList* list = page.List();
        list->SetRecords(records, false);
        QScrollBar* bar = list->ScrollBar();
        // A negative direction gives an angle delta of -120, one wheel notch towards the bottom.
        int direction = -1;  // towards the user: down
        bool done = false;
        QTimer notch;
        notch.setInterval(5);
        // The notch timer runs on the GUI thread too, so the time each notch takes shows up in the
        // meter's gaps. Each tick sends one notch; at the scroll bar's maximum the direction
        // flips, and back at its minimum done is set.
        QObject::connect(&notch, &QTimer::timeout, [&] {
            // The position is local to the container, and the global position is mapped from it,
            // so the event lands inside the list.
            QWheelEvent event(QPointF(20, 20), list->Container()->mapToGlobal(QPointF(20, 20)),
                              QPoint(), QPoint(0, 120 * direction), Qt::NoButton, Qt::NoModifier,
                              Qt::NoScrollPhase, false);
            QCoreApplication::sendEvent(list->Container(), &event);
            if (direction < 0 && bar->value() == bar->maximum())
                direction = 1;
            else if (direction > 0 && bar->value() == bar->minimum())
                done = true;
        });
        // A second meter, so the load figures already read from the first one stay apart from the
        // scroll figures.
        bench::GapMeter scroll;
        notch.start();
        scroll.RunUntil([&] { return done; });
        notch.stop();
        scrollGap.push_back(scroll.LongestMs());
        scrollMs.push_back(scroll.ElapsedMs());
    }
    // The job runner is shut down before printing and returning.
    jobs.ShutDown(desktop::JobRunner::kShutDownBound);
    std::printf("%d repetitions (gap: the longest of them; times: the median)\n", repetitions);
    // Per-repetition figures come first, then each summary line pairs the largest gap over all
    // repetitions with the median time.
    for (int r = 0; r < repetitions; ++r)
        std::printf("  repetition %d: load gap %.1f ms in %.1f ms, scroll gap %.1f ms\n", r + 1,
                    loadGap[r], loadMs[r], scrollGap[r]);
    std::printf("%-40s gap max %6.1f ms | %8.1f ms\n", "load 20 plugins with logos (2 pages)",
                *std::max_element(loadGap.begin(), loadGap.end()), Median(loadMs));
    std::printf("%-40s gap max %6.1f ms | %8.1f ms\n", "scroll 200 cards down and back",
                *std::max_element(scrollGap.begin(), scrollGap.end()), Median(scrollMs));
    return 0;
}
