#pragma once
// Rows into the order table from TXT, CSV, XLS and XLSX files: one row per line (per sheet row
// of a workbook). Empty lines are skipped and take no row number.
//
// A file whose first row is a header (a platform's order export: 收货人姓名, 联系手机, 收货地址 …;
// see import_columns.h) is read by its columns' meanings: each row becomes a receiver row with
// the defaults of ImportOptions for what it lacks; header rows repeated further down (exports
// put together) are skipped. Any other file keeps the fixed layout: the fields 发货信息, 收货信息,
// 物品 and 重量 into columns 2 to 5, trimmed; further fields are ignored and missing ones leave
// their cells empty. The import template's notice row and header row are skipped wherever they
// stand.
//
// Text files are read as UTF-8 when they are strictly valid UTF-8 (with or without a byte-order
// mark) and as GB18030 otherwise.

#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/parcel/import_columns.h"
#include "core/parcel/order_table.h"
#include "core/sheets/table_file.h"

namespace kelvari::parcel {

struct ImportResult {
    enum class Status {
        kImported,     // read to the end
        kStopped,      // stopped on request; the rows read so far stay in the table
        kNotFound,     // no such file
        kUnreadable,   // the file could not be opened or is no workbook
        kUnsupported,  // not a .txt, .csv, .xls or .xlsx path
    };
    Status status = Status::kImported;
    int rows = 0;  // rows added
    std::string message;
    bool mapped = false;    // read by a column mapping
    ColumnMapping mapping;  // mapped: the mapping read by
    int refused = 0;        // mapped: rows added refused already (a masked phone)
};

// How a file with a header is read.
struct ImportOptions {
    // What mapped rows take where their own columns say nothing (the form's sender, goods,
    // weight and company). Rows in the fixed layout take nothing from here.
    ImportDefaults defaults;
    // Read by this mapping whether or not the file has a header (a header row is still
    // skipped); without it, a file with a header is read by the mapping its names give.
    std::optional<ColumnMapping> mapping;
};

// The first rows of a file, for the mapping dialog and a dry run: up to `rows` non-empty rows
// (the template's notice row left out), each with all its cells, and what the first of them is.
struct TablePreview {
    bool ok = false;
    std::string message;  // !ok: why
    std::vector<std::vector<std::string>> rows;
    HeaderRead header;  // of rows[0]
};
TablePreview ReadTablePreview(const std::string& path, int rows = 20);
// The same of pasted text, split as PasteRows splits it.
TablePreview ReadTextPreview(std::string_view text, std::string_view separator, int rows = 20);

// How fields are told apart: at every separator, or (CSV) with double quotes protecting a
// field that holds the separator, a quote or a line break.
enum class FieldQuoting { kNone, kCsv };

// Reads a text file into rows. With one separator it is used; with several, the first of them
// that occurs in the first non-empty line is used for the whole file (none: each line is one
// field). Progress counts bytes of the text.
ImportResult ImportTextRows(OrderTable& table, const std::string& path,
                            std::span<const std::string_view> separators,
                            FieldQuoting quoting = FieldQuoting::kNone,
                            const sheets::ProgressCallback& progress = {},
                            const ImportOptions& options = {});

// Reads the first sheet of an .xls or .xlsx file into rows; sheet rows without text are skipped.
// A workbook beyond the sheet limits (sheets::SheetLimits: the text of a cell, the rows, the
// texts together, the bytes inflated from an .xlsx file) is refused as kUnreadable with a
// message that names the bound, and the rows it had added are taken out again.
ImportResult ImportWorkbookRows(OrderTable& table, const std::string& path,
                                sheets::TableFileKind kind,
                                const sheets::ProgressCallback& progress = {},
                                const ImportOptions& options = {});

// Imports by file type: ".txt" split at "|" or else at tab, ".csv" at ",", workbooks from their
// first sheet; any other type imports nothing.
ImportResult ImportTableFile(OrderTable& table, const std::string& path,
                             const sheets::ProgressCallback& progress = {},
                             const ImportOptions& options = {});

inline constexpr std::string_view kImportStopCaption = "停止导入";

// ImportTableFile as the table's import command runs it: nothing when the file does not exist;
// otherwise a stop request, or `progress` returning false, ends the import with kStopped and the
// rows read so far stay. A window runs it as a job of the table under its guard (stop caption
// "停止导入") and starts nothing when the guard refuses.
ImportResult ImportOrderFile(OrderTable& table, const std::string& path, std::stop_token stop = {},
                             const sheets::ProgressCallback& progress = {},
                             const ImportOptions& options = {});

// Lines of text (a paste) through the same reading: the first non-empty line a header or not,
// each line split at `separator`. Progress counts bytes of the text.
ImportResult ImportTextLines(OrderTable& table, std::string_view text, std::string_view separator,
                             std::stop_token stop = {}, const ImportOptions& options = {});

}  // namespace kelvari::parcel
