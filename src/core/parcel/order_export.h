#pragma once
// Writing a table (the order table or the consumption table) to a TXT, CSV, XLS or XLSX file:
// the chosen columns in the chosen order, an optional title line or row, then one line or row
// per table row from the first to the last. Besides the table's own columns an order table offers
// the receiver cell's four fields apart and the courier company's title.
//
// Text files are local text (GB18030) with "\r\n" after every line. TXT fields are joined by
// the chosen separator as they stand; CSV fields by "," and quoted when they hold a comma, a
// quote or a line break. Workbooks hold the number columns (weight, price, amount) as number
// cells where the text is a plain decimal number, and every other cell as text (phone, postcode
// and waybill numbers keep their digits), in 微软雅黑 11, centred, rows 20 points high; title cells
// get column width 18, a green fill and a white font. An .xls sheet holds at most 65536 rows:
// longer tables go on to further sheets, each starting with the titles when there are titles.

#include <functional>
#include <map>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/parcel/history_pages.h"
#include "core/parcel/order_table.h"
#include "core/sheets/table_file.h"

namespace kelvari::parcel {

// Title modes of the export wizard.
enum TitleMode : int { kTitlesSmart = -1, kTitlesNone = 0, kTitlesWritten = 1 };

// Whether a file of the kind gets titles in the mode: TXT and CSV only with kTitlesWritten,
// workbooks unless kTitlesNone.
bool TitlesWanted(sheets::TableFileKind kind, int titleMode);

// Columns an export may write beside an order table's own, made from the row: the receiver
// cell's fields apart (read by ReadContactFields, as the parcel editor reads the cell) and the
// title of the row's company. Their ids lie above every table column.
enum ExportExtraColumn : int {
    kExportReceiverName = 100,
    kExportReceiverPhone,
    kExportReceiverAddress,
    kExportReceiverZip,
    kExportCompanyTitle,
};

// One column the wizard offers: an id (a table column index or an ExportExtraColumn), its title,
// and whether it starts among the chosen columns.
struct ExportColumn {
    int id = 0;
    std::string title;
    bool chosen = true;

    friend bool operator==(const ExportColumn&, const ExportColumn&) = default;
};

// What a table with these column titles offers: every column but the first, chosen, in the
// table's order; for the order table then the extra columns, not chosen.
std::vector<ExportColumn> ExportColumnsFor(const std::vector<std::string>& titles);

// How a column's cells go into a workbook: the weight, price and amount columns as numbers,
// everything else as text.
enum class ExportCellKind { kText, kNumber };
ExportCellKind ExportColumnKind(const std::vector<std::string>& titles, int column);

// The value of a number cell for a text that is a plain decimal number ("2.5", "+100.00",
// "-3", " 12 "); nullopt for anything else ("", "1e5", "0x10", "12kg"), which stays text.
std::optional<double> ExportNumber(std::string_view text);

// Company identifier -> the title people know (CourierCompany::name -> title).
using CompanyTitles = std::map<std::string, std::string, std::less<>>;

struct ExportOptions {
    std::vector<int> columns;  // column ids (ExportColumn::id) in the order of writing
    int titleMode = kTitlesSmart;
    std::string separator;  // TXT only; empty writes the fields back to back
    // Every page of the last query rather than the rows on screen (the caller fetches them).
    bool allPages = false;
    // For kExportCompanyTitle; a company not named here shows its identifier.
    CompanyTitles companyTitles;
};

struct ExportResult {
    enum class Status {
        kWritten,      // every row written
        kStopped,      // stopped on request: the file holds the rows written so far
        kCancelled,    // stopped before the file was begun: nothing written
        kUnsupported,  // not a .txt, .csv, .xls or .xlsx path: nothing written
        kBadColumns,   // no column chosen, or one the table does not have
        kFailed,       // the file could not be written
    };
    Status status = Status::kWritten;
    int rows = 0;  // table rows written
    std::string message;
};

// The text layout of the chosen columns, with the separator given and (for CSV) quoted fields.
ExportResult WriteTextExport(const std::string& path, const OrderTable& table,
                             const ExportOptions& options, bool titles, std::string_view separator,
                             bool csvQuoting, const sheets::ProgressCallback& progress = {});

// The workbook layout of the chosen columns, as .xls or .xlsx by `kind`.
ExportResult WriteExcelExport(const std::string& path, const OrderTable& table,
                              const ExportOptions& options, bool titles, sheets::TableFileKind kind,
                              const sheets::ProgressCallback& progress = {});

// Writes by the type of the path; progress counts rows.
ExportResult WriteTableExport(const std::string& path, const OrderTable& table,
                              const ExportOptions& options,
                              const sheets::ProgressCallback& progress = {});

inline constexpr std::string_view kExportStopCaption = "停止导出";

// WriteTableExport as the table's export command runs it: a stop request, or `progress`
// returning false, ends the row loop with kStopped and the file holds the rows written so far.
// A window runs it as a job of the table under its guard (stop caption "停止导出") and starts
// nothing when the guard refuses.
ExportResult ExportOrderFile(const std::string& path, const OrderTable& table,
                             const ExportOptions& options, std::stop_token stop = {},
                             const sheets::ProgressCallback& progress = {});

// Fills `rows` (an empty table of the exported table's columns) with every page of a query
// (FetchEveryOrderPage or FetchEveryRecordPage bound to the service and the filters).
using PageWalk =
    std::function<PagesResult(OrderTable& rows, std::stop_token stop, const PageProgress&)>;

// The "全部" export: `walk` brings every page of the query into a new table of the columns of
// `like` (the table on screen, which stays as it is), then ExportOrderFile writes them. A stop or
// a failure while the pages come writes nothing (kCancelled with kExportCancelledMessage, or
// kFailed with the service's message); a stop while the rows are written gives kStopped as
// ExportOrderFile does.
ExportResult ExportAllPages(const std::string& path, const OrderTable& like, const PageWalk& walk,
                            const ExportOptions& options, std::stop_token stop = {},
                            const PageProgress& pages = {},
                            const sheets::ProgressCallback& progress = {});

inline constexpr std::string_view kExportCancelledMessage = "已停止导出，未写入文件";

// The proposed name of an export file: "空包数据" and the time as "yyyyMMddHHmmss".
std::string ProposedExportName();

}  // namespace kelvari::parcel
