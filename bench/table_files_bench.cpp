// Import and export of a 100,000-row order table in each file format: time, rows per second
// and the peak resident memory of the process (for exports the table included); and the import
// of a 100,000-row platform export read by its header against the same rows without it. Run one
// case per process for a peak that belongs to that case alone (see bench/README.md).
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "bench_order_table.h"
#include "core/parcel/order_export.h"
#include "core/parcel/order_import.h"
#include "core/parcel/order_table.h"

namespace {

using namespace kelvari::parcel;

constexpr int kRows = kelvari::bench::kBenchRows;

const OrderTable& BenchTable() {
    return kelvari::bench::BenchOrderTable();
}

std::string BenchPath(const std::string& extension) {
    return (std::filesystem::temp_directory_path() /
            ("kelvari-bench-" + std::to_string(::getpid()) + extension))
        .string();
}

double PeakMegabytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;  // kilobytes on Linux
}

const ExportOptions kOptions{{1, 2, 3, 4, 5, 6, 7, 8, 9}, kTitlesSmart, "|"};

void Export(benchmark::State& state, const std::string& extension) {
    const OrderTable& table = BenchTable();
    const std::string path = BenchPath(extension);
    int rows = 0;
    for (auto _ : state) {
        ExportResult result = WriteTableExport(path, table, kOptions);
        if (result.status != ExportResult::Status::kWritten)
            state.SkipWithError(result.message.c_str());
        rows = result.rows;
    }
    state.counters["rows"] = rows;
    state.counters["rows_per_s"] = benchmark::Counter(
        static_cast<double>(rows), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["file_MB"] =
        static_cast<double>(std::filesystem::file_size(path)) / (1024.0 * 1024.0);
    state.counters["peak_MB"] = PeakMegabytes();
    std::filesystem::remove(path);
}

void Import(benchmark::State& state, const std::string& extension) {
    const std::string path = BenchPath(extension);
    // The file is written by a child process, so that the peak below is the import's own.
    const pid_t child = ::fork();
    if (child == 0) {
        const bool written =
            WriteTableExport(path, BenchTable(), kOptions).status == ExportResult::Status::kWritten;
        ::_exit(written ? 0 : 1);
    }
    int status = -1;
    if (child < 0 || ::waitpid(child, &status, 0) != child || status != 0) {
        state.SkipWithError("could not write the file to import");
        return;
    }
    int rows = 0;
    for (auto _ : state) {
        OrderTable table;
        ImportResult result = ImportTableFile(table, path);
        if (result.status != ImportResult::Status::kImported)
            state.SkipWithError(result.message.c_str());
        rows = result.rows;
    }
    state.counters["rows"] = rows;
    state.counters["rows_per_s"] = benchmark::Counter(
        static_cast<double>(rows), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["peak_MB"] = PeakMegabytes();
    std::filesystem::remove(path);
}

// A platform's order export (Taobao's columns, 15 of them) of kRows orders: every receiver
// different, phones guarded as spreadsheets save them, the postcode in brackets after the
// address, a remark on some rows.
const std::vector<std::string> kExportTitles = {
    "订单编号",         "买家会员名", "收货人姓名", "联系电话", "联系手机",
    "收货地址",         "宝贝标题",   "宝贝总数量", "运送方式", "订单付款时间",
    "买家实际支付金额", "买家留言",   "卖家备注",   "订单状态", "店铺名称"};

OrderTable& ExportTable() {
    static OrderTable* table = [] {
        auto* t = new OrderTable(kExportTitles);
        std::vector<TableRow> rows;
        rows.reserve(kRows);
        for (int i = 0; i < kRows; ++i) {
            const std::string n = std::to_string(i);
            rows.push_back(
                TableRow{0,
                         {std::to_string(3800000000000000LL + i), "tb_" + n, "李四" + n,
                          i % 3 == 0 ? "0571-8888" + std::to_string(1000 + i % 9000) : "",
                          "'1391234" + std::to_string(1000 + i % 9000),
                          "浙江省 杭州市 西湖区 文三路" + n + "号(310000)", "纯棉T恤 白色 XL",
                          std::to_string(1 + i % 3), "快递", "2024-03-05 10:00:00", "59.00",
                          i % 4 == 0 ? "请尽快发货" : "", "", "卖家已发货", "小店"}});
        }
        t->AppendRows(std::move(rows));
        return t;
    }();
    return *table;
}

// The export with its header read by the mapping, against the same rows without the header
// read in the fixed layout (the first four fields of each row).
void ImportExport(benchmark::State& state, const std::string& extension, bool header) {
    const std::string path = BenchPath(extension);
    const pid_t child = ::fork();
    if (child == 0) {
        kelvari::parcel::ExportOptions options;
        for (int c = 0; c < static_cast<int>(kExportTitles.size()); ++c)
            options.columns.push_back(c);
        const ExportResult written =
            extension == ".csv" ? WriteTextExport(path, ExportTable(), options, header, ",", true)
                                : WriteExcelExport(path, ExportTable(), options, header,
                                                   kelvari::sheets::TableFileKind::kXlsx);
        ::_exit(written.status == ExportResult::Status::kWritten ? 0 : 1);
    }
    int status = -1;
    if (child < 0 || ::waitpid(child, &status, 0) != child || status != 0) {
        state.SkipWithError("could not write the file to import");
        return;
    }
    ImportOptions options;
    options.defaults = {"王发货,13912345678,浙江省杭州市余杭区文一西路1号,311100", "", "1", "yto"};
    int rows = 0;
    bool mapped = false;
    for (auto _ : state) {
        OrderTable table;
        ImportResult result = ImportTableFile(table, path, {}, options);
        if (result.status != ImportResult::Status::kImported)
            state.SkipWithError(result.message.c_str());
        rows = result.rows;
        mapped = result.mapped;
    }
    if (mapped != header)
        state.SkipWithError("the header was not read as expected");
    state.counters["rows"] = rows;
    state.counters["rows_per_s"] = benchmark::Counter(
        static_cast<double>(rows), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["file_MB"] =
        static_cast<double>(std::filesystem::file_size(path)) / (1024.0 * 1024.0);
    state.counters["peak_MB"] = PeakMegabytes();
    std::filesystem::remove(path);
}

// Bulk appends of the whole table (one notification each) to a table a view listens to.
void AppendRows(benchmark::State& state) {
    const std::vector<TableRow> rows = BenchTable().ReadRows(0, kRows);
    std::size_t notified = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<TableRow> copy = rows;
        auto table = std::make_unique<OrderTable>();
        table->Subscribe([&](const TableChange&) { ++notified; });
        state.ResumeTiming();
        table->AppendRows(std::move(copy));
        benchmark::DoNotOptimize(table->RowCount());
        state.PauseTiming();
        table.reset();  // freeing the rows is not part of the append
        state.ResumeTiming();
    }
    state.counters["rows_per_s"] = benchmark::Counter(
        static_cast<double>(kRows), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["notifications"] = static_cast<double>(notified) / state.iterations();
}

}  // namespace

BENCHMARK(AppendRows)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_CAPTURE(Export, txt, std::string(".txt"))->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(Export, csv, std::string(".csv"))->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(Export, xls, std::string(".xls"))->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(Export, xlsx, std::string(".xlsx"))->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(Import, txt, std::string(".txt"))->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(Import, csv, std::string(".csv"))->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(Import, xls, std::string(".xls"))->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(Import, xlsx, std::string(".xlsx"))->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK_CAPTURE(ImportExport, csv_mapped, std::string(".csv"), true)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK_CAPTURE(ImportExport, csv_plain, std::string(".csv"), false)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK_CAPTURE(ImportExport, xlsx_mapped, std::string(".xlsx"), true)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK_CAPTURE(ImportExport, xlsx_plain, std::string(".xlsx"), false)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

BENCHMARK_MAIN();
