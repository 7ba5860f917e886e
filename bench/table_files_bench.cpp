// Import and export of a 100,000-row order table in each file format: time, rows per second
// and the peak resident memory of the process (for exports the table included). Run one case per
// process for a peak that belongs to that case alone (see bench/README.md).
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

BENCHMARK_MAIN();
