// bench_table_view: does the window stay smooth while a worker fills the order table?
//
// A 10 ms timer on the GUI thread notes the longest gap between its ticks while
//   (a) 100,000 rows are appended to the order table in one bulk from a worker and the view
//       (a QTableView on OrderTableModel, on screen) shows them, and
//   (b) a worker writes 100,000 results (waybill, price, time, status per row), as a batch does.
// It also weighs the heap taken by the 100,000 rows in the core table alone and what the model
// and the view add on top (mallinfo2). Runs under the offscreen platform unless another one is
// set. Usage: bench_table_view [repetitions, default 5]

#include <malloc.h>

#include <QApplication>
#include <QTableView>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/parcel/order_table.h"
#include "desktop/parcel/order_table_model.h"
#include "desktop/ui/controls.h"
#include "gap_meter.h"

using namespace kelvari;

namespace {

constexpr int kRows = 100000;

std::vector<parcel::TableRow> MakeRows() {
    std::vector<parcel::TableRow> rows(kRows);
    for (int i = 0; i < kRows; ++i) {
        auto& cells = rows[i].cells;
        cells.resize(parcel::kOrderColumnCount);
        cells[parcel::kColumnNumber] = std::to_string(i + 1);
        cells[parcel::kColumnSender] = "李四,13912345678,浙江省 杭州市 西湖区 文三路90号,310000";
        cells[parcel::kColumnReceiver] =
            "张三" + std::to_string(i) + ",1388888" + std::to_string(1000 + i % 9000) +
            ",广东省 深圳市 福田区 联合广场B座" + std::to_string(i % 40) + "楼,518000";
        cells[parcel::kColumnGoods] = "衣服";
        cells[parcel::kColumnWeight] = "1";
        cells[parcel::kColumnCompany] = "yto";
    }
    return rows;
}

std::size_t HeapInUse() {
    return mallinfo2().uordblks;
}

struct Figures {
    double appendGapMs, appendShownMs, resultGapMs, resultShownMs, tableMb, viewMb;
};

Figures RunOnce() {
    Figures f{};
    parcel::OrderTable table;
    const std::size_t before = HeapInUse();
    {
        // The core table alone, for the memory figure.
        parcel::OrderTable alone;
        alone.AppendRows(MakeRows());
        f.tableMb = (HeapInUse() - before) / 1048576.0;
    }

    desktop::OrderTableModel model(table);
    QTableView* view = desktop::NewListView("超级列表框1", QStringLiteral("订单列表"));
    view->setModel(&model);
    view->resize(1000, 500);
    view->show();
    bench::GapMeter meter;

    // (a) One bulk of 100,000 rows from a worker.
    std::vector<parcel::TableRow> rows = MakeRows();
    const std::size_t rowsReady = HeapInUse();
    std::thread appender([&] { table.AppendRows(std::move(rows)); });
    meter.RunUntil([&] { return model.rowCount() == kRows; });
    appender.join();
    view->scrollToBottom();
    f.appendGapMs = meter.LongestMs();
    f.appendShownMs = meter.ElapsedMs();
    // What the table, the model and the view hold now, less the rows built before the append
    // (they moved into the table).
    f.viewMb = (HeapInUse() - before) / 1048576.0 - (rowsReady - before) / 1048576.0 + f.tableMb;

    // (b) 100,000 results from a worker.
    std::vector<parcel::RowId> ids = table.RowIds(0, kRows);
    std::atomic<bool> written{false};
    std::thread writer([&] {
        for (int i = 0; i < kRows; ++i) {
            const std::pair<int, std::string> cells[] = {
                {parcel::kColumnWaybill, "YT" + std::to_string(7000000000000LL + i)},
                {parcel::kColumnPrice, "2.5"},
                {parcel::kColumnOrderTime, "2026-12-13 22:00:00"},
                {parcel::kColumnStatus, "下单成功"}};
            table.SetCells(ids[i], cells);
        }
        written = true;
    });
    meter.RunUntil([&] {
        return written && model.data(model.index(kRows - 1, parcel::kColumnStatus)).toString() ==
                              QStringLiteral("下单成功");
    });
    writer.join();
    f.resultGapMs = meter.LongestMs();
    f.resultShownMs = meter.ElapsedMs();
    view->setModel(nullptr);
    delete view;
    return f;
}

void Print(const char* what, std::vector<double> v, const char* unit) {
    std::sort(v.begin(), v.end());
    std::printf("%-58s min %8.1f  median %8.1f  max %8.1f %s\n", what, v.front(), v[v.size() / 2],
                v.back(), unit);
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    std::vector<double> appendGap, appendShown, resultGap, resultShown, tableMb, viewMb, ratio;
    for (int i = 0; i < repetitions; ++i) {
        const Figures f = RunOnce();
        appendGap.push_back(f.appendGapMs);
        appendShown.push_back(f.appendShownMs);
        resultGap.push_back(f.resultGapMs);
        resultShown.push_back(f.resultShownMs);
        tableMb.push_back(f.tableMb);
        viewMb.push_back(f.viewMb);
        ratio.push_back(f.viewMb / f.tableMb);
    }
    std::printf("%d repetitions, %d rows\n", repetitions, kRows);
    Print("(a) bulk append: longest gap between 10 ms ticks", appendGap, "ms");
    Print("(a) bulk append: until the view has every row", appendShown, "ms");
    Print("(b) 100,000 results: longest gap between 10 ms ticks", resultGap, "ms");
    Print("(b) 100,000 results: until the last one shows", resultShown, "ms");
    Print("heap of the core table alone", tableMb, "MB");
    Print("heap of the table with its model and view", viewMb, "MB");
    Print("ratio (goal <= 1.5)", ratio, "x");
    return 0;
}
