// The program's side of bench/xlsx-vs-libreoffice (a plain program, not Google Benchmark):
//
//   bench_xlsx_files csv FILE         writes the 100,000-row order table as CSV with titles
//   bench_xlsx_files write FILE [N]   exports the table to FILE (.xlsx), N times
//   bench_xlsx_files read FILE [N]    reads every cell of FILE's first sheet, then imports it
//                                     into an order table as the program does, N times each
//
// Each timed step prints "<step>_s <fastest of the N runs in seconds>" and the rows it saw; the
// table is built before any timing.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <string_view>

#include "bench_order_table.h"
#include "core/parcel/order_export.h"
#include "core/parcel/order_import.h"
#include "core/sheets/workbook_reader.h"

namespace {

using namespace kelvari;

const parcel::ExportOptions kColumns{{1, 2, 3, 4, 5, 6, 7, 8, 9}, parcel::kTitlesWritten, ","};

// The fastest of `runs` runs of `step`, which returns the rows it handled (-1 on failure).
bool Time(const char* name, int runs, const std::function<long()>& step) {
    double best = 1e30;
    long rows = 0;
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        rows = step();
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        if (rows < 0) {
            std::fprintf(stderr, "%s failed\n", name);
            return false;
        }
        best = std::min(best, took.count());
    }
    std::printf("%s_s %.3f rows %ld\n", name, best, rows);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s csv|write|read FILE [RUNS]\n", argv[0]);
        return 2;
    }
    const std::string_view mode = argv[1];
    const std::string path = argv[2];
    const int runs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 1;
    if (mode == "csv" || mode == "write") {
        const parcel::OrderTable& table = bench::BenchOrderTable();
        const char* name = mode == "csv" ? "write_csv" : "write_xlsx";
        return Time(name, mode == "csv" ? 1 : runs,
                    [&]() -> long {
                        parcel::ExportResult result =
                            parcel::WriteTableExport(path, table, kColumns);
                        return result.status == parcel::ExportResult::Status::kWritten ? result.rows
                                                                                       : -1;
                    })
                   ? 0
                   : 1;
    }
    if (mode == "read") {
        const bool read = Time("read_xlsx", runs, [&]() -> long {
            long rows = 0;
            std::size_t bytes = 0;
            sheets::WorkbookReadResult result =
                sheets::ReadFirstSheet(path, sheets::TableFileKind::kXlsx, 9,
                                       [&](std::uint32_t, std::vector<std::string>& cells) {
                                           ++rows;
                                           for (const std::string& cell : cells)
                                               bytes += cell.size();
                                           return true;
                                       },
                                       {});
            return result.ok && bytes > 0 ? rows : -1;
        });
        const bool imported = Time("import_xlsx", runs, [&]() -> long {
            parcel::OrderTable table;
            parcel::ImportResult result = parcel::ImportTableFile(table, path);
            return result.status == parcel::ImportResult::Status::kImported ? result.rows : -1;
        });
        return read && imported ? 0 : 1;
    }
    std::fprintf(stderr, "unknown step %s\n", argv[1]);
    return 2;
}
