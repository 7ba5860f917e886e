#pragma once
// Writing a table (the order table or the consumption table) to a TXT, CSV, XLS or XLSX file:
// the chosen columns in the chosen order, an optional title line or row, then one line or row
// per table row from the first to the last.
//
// Text files are local text (GB18030) with "\r\n" after every line. TXT fields are joined by
// the chosen separator as they stand; CSV fields by "," and quoted when they hold a comma, a
// quote or a line break. Workbooks hold every cell as text (phone and waybill numbers keep
// their digits) in 微软雅黑 11, centred, rows 20 points high; title cells get column width 18,
// a green fill and a white font. An .xls sheet holds at most 65536 rows: longer tables go on
// to further sheets, each starting with the titles when there are titles.

#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/parcel/order_table.h"
#include "core/sheets/table_file.h"

namespace kelvari::parcel {

// Title modes of the export wizard.
enum TitleMode : int { kTitlesSmart = -1, kTitlesNone = 0, kTitlesWritten = 1 };

// Whether a file of the kind gets titles in the mode: TXT and CSV only with kTitlesWritten,
// workbooks unless kTitlesNone.
bool TitlesWanted(sheets::TableFileKind kind, int titleMode);

struct ExportOptions {
    std::vector<int> columns;  // table column indexes in the order of writing
    int titleMode = kTitlesSmart;
    std::string separator;  // TXT only; empty writes the fields back to back
};

struct ExportResult {
    enum class Status {
        kWritten,      // every row written
        kStopped,      // stopped on request: the file holds the rows written so far
        kBusy,         // another job of the table runs (the caller's guard refused)
        kUnsupported,  // not a .txt, .csv, .xls or .xlsx path: nothing written
        kBadColumns,   // no column chosen, or one the table does not have
        kFailed,       // the file could not be written
    };
    Status status = Status::kWritten;
    int rows = 0;  // table rows written
    std::string message;
};

// The text layout, with the separator given and (for CSV) quoted fields.
ExportResult WriteTextExport(const std::string& path, const OrderTable& table,
                             std::span<const int> columns, bool titles, std::string_view separator,
                             bool csvQuoting, const sheets::ProgressCallback& progress = {});

// The workbook layout, as .xls or .xlsx by `kind`.
ExportResult WriteExcelExport(const std::string& path, const OrderTable& table,
                              std::span<const int> columns, bool titles, sheets::TableFileKind kind,
                              const sheets::ProgressCallback& progress = {});

// Writes by the type of the path; progress counts rows.
ExportResult WriteTableExport(const std::string& path, const OrderTable& table,
                              const ExportOptions& options,
                              const sheets::ProgressCallback& progress = {});

inline constexpr std::string_view kExportStopCaption = "停止导出";

// WriteTableExport as the table's export command runs it: a stop request, or `progress`
// returning false, ends the row loop with kStopped and the file holds the rows written so far.
// A window runs it as a job of the table under its guard (stop caption "停止导出") and reports
// kBusy itself when the guard refuses.
ExportResult ExportOrderFile(const std::string& path, const OrderTable& table,
                             const ExportOptions& options, std::stop_token stop = {},
                             const sheets::ProgressCallback& progress = {});

// The proposed name of an export file: "空包数据" and the time as "yyyyMMddHHmmss".
std::string ProposedExportName();

}  // namespace kelvari::parcel
