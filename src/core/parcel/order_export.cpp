/*
 * Writes the rows of an order table, or any other table, to a text, CSV, XLS or XLSX file.
 * WriteTableExport picks the writer from the path's file kind and decides whether titles are
 * written. Each writer first checks the chosen columns, then ExportCells hands over one row's
 * cells at a time, while ForEachRow reads rows in batches and reports progress before each row.
 * ExportCells also supplies derived receiver-field and company-title columns, which exist only for
 * a table with exactly the order table's titles. A walk ended by the progress callback still
 * writes the rows read so far and reports kStopped. ExportAllPages fetches every page into a fresh
 * table before exporting it, and a fetch that is stopped writes nothing.
 */
#include "core/parcel/order_export.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <memory>

#include "core/address/receiver_line.h"
#include "core/platform/files.h"
#include "core/sheets/delimited_text.h"
#include "core/sheets/sheet_layout.h"
#include "core/sheets/xls_writer.h"
#include "core/sheets/xlsx_writer.h"
#include "core/text/date_time.h"
#include "core/text/encoding.h"
#include "core/text/trim.h"

namespace kelvari::parcel {
namespace {

constexpr int kReadBatch = 2048;
// Text is converted to local text in pieces of about this size.
constexpr std::size_t kConvertPiece = 1 << 20;

ExportResult Failed(ExportResult::Status status, std::string message) {
    ExportResult result;
    result.status = status;
    result.message = std::move(message);
    return result;
}

// The titles must equal the order table's titles exactly. A table with a renamed or added column
// gets neither the derived columns nor number cells.
bool IsOrderTable(const std::vector<std::string>& titles) {
    return titles == OrderColumnTitles();
}

bool IsExtraColumn(int column) {
    return column >= kExportReceiverName && column <= kExportCompanyTitle;
}

bool ColumnsValid(const OrderTable& table, std::span<const int> columns) {
    if (columns.empty())
        return false;
    const bool orders = IsOrderTable(table.ColumnTitles());
    return std::all_of(columns.begin(), columns.end(), [&](int c) {
        // A column is valid when it is a real column index, or, for an order table only, one of
        // the derived ids. An empty selection is always invalid.
        return (c >= 0 && c < table.ColumnCount()) || (orders && IsExtraColumn(c));
    });
}

// Gives the titles of the derived columns; any other id gets an empty title.
std::string_view ExtraColumnTitle(int column) {
    switch (column) {
        case kExportReceiverName:
            return "收件人";
        case kExportReceiverPhone:
            return "收件电话";
        case kExportReceiverAddress:
            return "收件地址";
        case kExportReceiverZip:
            return "收件邮编";
        case kExportCompanyTitle:
            return "快递公司名称";
        default:
            return {};
    }
}

// The cells of the chosen columns of one row at a time, the receiver cell read once per row
// and only when one of its fields is chosen.
class ExportCells {
public:
    // Cell kinds are computed once, in the order of options.columns, so Kind(i) matches Cell(i).
    // The receiver cell is parsed only if at least one of the four receiver fields is chosen.
    ExportCells(const OrderTable& table, const ExportOptions& options)
        : table_(table), options_(options) {
        for (int c : options.columns) {
            kinds_.push_back(ExportColumnKind(table.ColumnTitles(), c));
            splitReceiver_ =
                splitReceiver_ || (c >= kExportReceiverName && c <= kExportReceiverZip);
        }
    }

    std::size_t size() const { return options_.columns.size(); }
    ExportCellKind Kind(std::size_t i) const { return kinds_[i]; }
    // Returns by value, because a derived column's title is built here rather than stored.
    std::string Title(std::size_t i) const {
        const int c = options_.columns[i];
        return IsExtraColumn(c) ? std::string(ExtraColumnTitle(c)) : table_.ColumnTitle(c);
    }

    // Points the cells at the row.
    void Read(const TableRow& row) {
        // Read must come before Cell for each row. Only a pointer to the row is kept, so the row
        // must outlive the Cell calls. A blank receiver cell gives empty fields without being
        // parsed.
        row_ = &row;
        if (splitReceiver_) {
            const std::string& cell = row.cells[kColumnReceiver];
            receiver_ = text::TrimBlanksView(cell).empty() ? Receiver{} : ReadContactFields(cell);
        }
    }
    // The reference points into receiver_, the company-title map or the row. It stays valid only
    // until the next Read, or until the row is destroyed.
    const std::string& Cell(std::size_t i) const {
        const int c = options_.columns[i];
        switch (c) {
            case kExportReceiverName:
                return receiver_.name;
            case kExportReceiverPhone:
                return receiver_.phone;
            case kExportReceiverAddress:
                return receiver_.address;
            case kExportReceiverZip:
                return receiver_.zip;
            // A company with no entry in companyTitles is written as its identifier.
            case kExportCompanyTitle: {
                const std::string& company = row_->cells[kColumnCompany];
                const auto found = options_.companyTitles.find(company);
                return found != options_.companyTitles.end() ? found->second : company;
            }
            default:
                return row_->cells[c];
        }
    }

private:
    const OrderTable& table_;
    const ExportOptions& options_;
    std::vector<ExportCellKind> kinds_;
    bool splitReceiver_ = false;
    const TableRow* row_ = nullptr;
    Receiver receiver_;
};

// Walks the table's rows in batches, as they are when each batch is read, until the end of
// the table or until the progress callback says stop.
template <typename Visit>
bool ForEachRow(const OrderTable& table, const sheets::ProgressCallback& progress, int& written,
                Visit visit) {
    // The total is the row count when the walk starts. The max keeps done from passing total if
    // rows are added while the walk runs. Progress is told the rows written so far, so 0 before
    // the first row. The walk stops at the first empty batch and returns false only when progress
    // refuses.
    const std::uint64_t total = static_cast<std::uint64_t>(table.RowCount());
    for (int first = 0;; first += kReadBatch) {
        std::vector<TableRow> rows = table.ReadRows(first, kReadBatch);
        if (rows.empty())
            return true;
        for (const TableRow& row : rows) {
            if (!sheets::ReportProgress(progress, static_cast<std::uint64_t>(written),
                                        std::max<std::uint64_t>(total, written)))
                return false;
            visit(row);
            ++written;
        }
    }
}

}  // namespace

// Column 0 is never offered. Real columns are marked true, and the derived order-table columns
// follow them marked false.
std::vector<ExportColumn> ExportColumnsFor(const std::vector<std::string>& titles) {
    std::vector<ExportColumn> columns;
    for (std::size_t c = 1; c < titles.size(); ++c)
        columns.push_back({static_cast<int>(c), titles[c], true});
    if (IsOrderTable(titles)) {
        for (int c = kExportReceiverName; c <= kExportCompanyTitle; ++c)
            columns.push_back({c, std::string(ExtraColumnTitle(c)), false});
    }
    return columns;
}

// Only the order table's weight and price columns, and the consumption table's money column, are
// numbers; every other column is text.
ExportCellKind ExportColumnKind(const std::vector<std::string>& titles, int column) {
    if (IsOrderTable(titles))
        return column == kColumnWeight || column == kColumnPrice ? ExportCellKind::kNumber
                                                                 : ExportCellKind::kText;
    if (titles == ConsumptionColumnTitles())
        return column == kConsumptionMoney ? ExportCellKind::kNumber : ExportCellKind::kText;
    return ExportCellKind::kText;
}

// The sign is removed first, before from_chars parses the rest. For example, " -12.50 " gives
// -12.5, ".5" gives 0.5 and "5." gives 5. But "1e3", "0x1", "1.2.3", "-" and "" all give nullopt.
// "-0" gives negative zero.
std::optional<double> ExportNumber(std::string_view text) {
    std::string_view s = text::TrimBlanksView(text);
    bool negative = false;
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    // Digits with at most one point and a digit on some side of it: no exponent, no hex, no
    // infinities, nothing after the number.
    std::size_t digits = 0, points = 0;
    for (char ch : s) {
        if (ch >= '0' && ch <= '9')
            ++digits;
        else if (ch == '.')
            ++points;
        else
            return std::nullopt;
    }
    if (digits == 0 || points > 1)
        return std::nullopt;
    double value = 0;
    const auto [end, error] =
        std::from_chars(s.data(), s.data() + s.size(), value, std::chars_format::fixed);
    // A value too large for a double makes from_chars report an error, so it yields nullopt rather
    // than an infinity.
    if (error != std::errc() || end != s.data() + s.size() || !std::isfinite(value))
        return std::nullopt;
    return negative ? -value : value;
}

// Text and CSV files get titles only with kTitlesWritten. Excel files get them unless kTitlesNone,
// so any other mode means titles for Excel but not for text. kOther never gets titles.
bool TitlesWanted(sheets::TableFileKind kind, int titleMode) {
    switch (kind) {
        case sheets::TableFileKind::kText:
        case sheets::TableFileKind::kCsv:
            return titleMode == kTitlesWritten;
        case sheets::TableFileKind::kXls:
        case sheets::TableFileKind::kXlsx:
            return titleMode != kTitlesNone;
        case sheets::TableFileKind::kOther:
            break;
    }
    return false;
}

// The whole file is built in memory and written once, atomically. A write failure returns kFailed
// naming the path. A stopped walk still writes its rows, with kStopped.
ExportResult WriteTextExport(const std::string& path, const OrderTable& table,
                             const ExportOptions& options, bool titles, std::string_view separator,
                             bool csvQuoting, const sheets::ProgressCallback& progress) {
    if (!ColumnsValid(table, options.columns))
        return Failed(ExportResult::Status::kBadColumns, "请先选择需要导出的列！");
    ExportCells cells(table, options);
    std::string local;  // the file
    std::string piece;  // UTF-8 not yet converted
    // Rows build up as UTF-8 in piece and are converted to local text after a line once piece
    // reaches about 1 MiB. Because pieces always end at "\r\n", no multi-byte character is split
    // across two conversions.
    auto appendLine = [&](auto cellOf) {
        for (std::size_t i = 0; i < cells.size(); ++i) {
            if (i > 0)
                piece.append(separator);
            // A cell a spreadsheet would run as a formula goes after an apostrophe.
            // (a title comes as a new string: held here for as long as it is used)
            const std::string& held = cellOf(i);
            const std::string_view cell = held;
            // In CSV the guard is joined to the cell before quoting, so the apostrophe lands
            // inside the quotes with the text.
            const std::string_view guard = sheets::FormulaGuard(cell);
            if (csvQuoting && guard.empty())
                sheets::AppendCsvField(piece, cell);
            else if (csvQuoting)
                sheets::AppendCsvField(piece, std::string(guard).append(cell));
            else
                piece.append(guard).append(cell);
        }
        piece.append("\r\n");
        if (piece.size() >= kConvertPiece) {
            local.append(text::Utf8ToLocal(piece));
            piece.clear();
        }
    };
    if (titles)
        appendLine([&](std::size_t i) { return cells.Title(i); });
    ExportResult result;
    const bool complete = ForEachRow(table, progress, result.rows, [&](const TableRow& row) {
        cells.Read(row);
        appendLine([&](std::size_t i) -> const std::string& { return cells.Cell(i); });
    });
    // Converts whatever is left of the last piece, including when the walk stopped early.
    local.append(text::Utf8ToLocal(piece));
    if (!platform::WriteFileAtomically(path, local))
        return Failed(ExportResult::Status::kFailed, "无法写入文件：" + path);
    result.status = complete ? ExportResult::Status::kWritten : ExportResult::Status::kStopped;
    return result;
}

namespace {

// The workbook is held in memory until Save, then written atomically. The title row, when present,
// is repeated at the top of every sheet.
ExportResult WriteXls(const std::string& path, const OrderTable& table, ExportCells& cells,
                      bool titles, const sheets::ProgressCallback& progress) {
    sheets::XlsWorkbook book;
    const sheets::XlsSheetStyles styles = sheets::AddSheetStyles(book);
    const int width = static_cast<int>(cells.size());
    // With titles, each sheet holds kMaxRows - 1 data rows. A row whose written count is a whole
    // multiple of that starts a new sheet.
    const int perSheet = sheets::XlsWorkbook::kMaxRows - (titles ? 1 : 0);
    int sheet = -1;
    int row = 0;
    auto startSheet = [&] {
        // The name is the previous value of sheet plus 2, so the first sheet, made while sheet is
        // -1, is named Sheet1.
        sheet = book.AddSheet("Sheet" + std::to_string(sheet + 2));
        sheets::LayOutSheet(book, sheet, styles, width, titles);
        row = 0;
        if (titles) {
            book.SetRow(sheet, 0, sheets::kSheetRowPoints, styles.cell);
            for (int i = 0; i < width; ++i)
                book.SetText(sheet, 0, i, cells.Title(i), styles.title);
            row = 1;
        }
    };
    startSheet();
    ExportResult result;
    const bool complete = ForEachRow(table, progress, result.rows, [&](const TableRow& r) {
        if (result.rows > 0 && result.rows % perSheet == 0)
            startSheet();
        book.SetRow(sheet, row, sheets::kSheetRowPoints, styles.cell);
        cells.Read(r);
        for (int i = 0; i < width; ++i) {
            const std::string& text = cells.Cell(i);
            std::optional<double> number;
            // A number column whose text fails ExportNumber is still written as text. An empty
            // cell becomes a styled blank rather than an empty text.
            if (cells.Kind(i) == ExportCellKind::kNumber)
                number = ExportNumber(text);
            if (number)
                book.SetNumber(sheet, row, i, *number, styles.number);
            else if (text.empty())
                book.SetBlank(sheet, row, i, styles.cell);
            else
                book.SetText(sheet, row, i, text, styles.cell);
        }
        ++row;
    });
    if (!platform::WriteFileAtomically(path, book.Save()))
        return Failed(ExportResult::Status::kFailed, "无法写入文件：" + path);
    result.status = complete ? ExportResult::Status::kWritten : ExportResult::Status::kStopped;
    return result;
}

// The writer streams to the path as rows come. Unlike the XLS writer, it writes empty texts as
// Text cells.
ExportResult WriteXlsx(const std::string& path, const OrderTable& table, ExportCells& cells,
                       bool titles, const sheets::ProgressCallback& progress) {
    sheets::XlsxWriter book(path);
    if (!book.ok())
        return Failed(ExportResult::Status::kFailed, book.error());
    const int width = static_cast<int>(cells.size());
    auto startSheet = [&] {
        book.StartSheet(width, titles);
        if (titles) {
            book.StartRow(sheets::XlsxWriter::RowKind::kTitle);
            for (int i = 0; i < width; ++i)
                book.Text(i, cells.Title(i));
        }
    };
    startSheet();
    ExportResult result;
    const bool complete = ForEachRow(table, progress, result.rows, [&](const TableRow& r) {
        // A new sheet, with its own title row, starts once the current sheet has reached kMaxRows
        // rows.
        if (book.rowsInSheet() >= sheets::XlsxWriter::kMaxRows)
            startSheet();
        book.StartRow();
        cells.Read(r);
        for (int i = 0; i < width; ++i) {
            const std::string& text = cells.Cell(i);
            std::optional<double> number;
            if (cells.Kind(i) == ExportCellKind::kNumber)
                number = ExportNumber(text);
            if (number)
                book.Number(i, *number);
            else
                book.Text(i, text);
        }
    });
    // Finish also runs after a stopped walk, so the rows written so far are kept. A failure
    // returns the writer's own error message.
    if (!book.Finish())
        return Failed(ExportResult::Status::kFailed, book.error());
    result.status = complete ? ExportResult::Status::kWritten : ExportResult::Status::kStopped;
    return result;
}

}  // namespace

// The columns are checked before any writer is made. Kinds other than XLS and XLSX are refused as
// unsupported.
ExportResult WriteExcelExport(const std::string& path, const OrderTable& table,
                              const ExportOptions& options, bool titles, sheets::TableFileKind kind,
                              const sheets::ProgressCallback& progress) {
    if (!ColumnsValid(table, options.columns))
        return Failed(ExportResult::Status::kBadColumns, "请先选择需要导出的列！");
    ExportCells cells(table, options);
    if (kind == sheets::TableFileKind::kXls)
        return WriteXls(path, table, cells, titles, progress);
    if (kind == sheets::TableFileKind::kXlsx)
        return WriteXlsx(path, table, cells, titles, progress);
    return Failed(ExportResult::Status::kUnsupported, "不支持的文件类型：" + path);
}

// A .txt file uses the caller's separator without CSV quoting, and a .csv file uses commas with
// quoting. An unsupported kind is refused before its columns are checked.
ExportResult WriteTableExport(const std::string& path, const OrderTable& table,
                              const ExportOptions& options,
                              const sheets::ProgressCallback& progress) {
    const sheets::TableFileKind kind = sheets::TableFileKindOf(path);
    const bool titles = TitlesWanted(kind, options.titleMode);
    switch (kind) {
        case sheets::TableFileKind::kText:
            return WriteTextExport(path, table, options, titles, options.separator, false,
                                   progress);
        case sheets::TableFileKind::kCsv:
            return WriteTextExport(path, table, options, titles, ",", true, progress);
        case sheets::TableFileKind::kXls:
        case sheets::TableFileKind::kXlsx:
            return WriteExcelExport(path, table, options, titles, kind, progress);
        case sheets::TableFileKind::kOther:
            break;
    }
    return Failed(ExportResult::Status::kUnsupported, "不支持的文件类型：" + path);
}

ExportResult ExportOrderFile(const std::string& path, const OrderTable& table,
                             const ExportOptions& options, std::stop_token stop,
                             const sheets::ProgressCallback& progress) {
    // The stop token is checked before each row, just as a refusing progress callback is.
    return WriteTableExport(path, table, options, [&](std::uint64_t done, std::uint64_t total) {
        return !stop.stop_requested() && sheets::ReportProgress(progress, done, total);
    });
}

// The rows are fetched into a fresh table. It is a default order table when like has the order
// titles, and otherwise a table with like's titles. A stopped fetch gives kCancelled, a failed one
// gives the walk's message, and neither writes a file.
ExportResult ExportAllPages(const std::string& path, const OrderTable& like, const PageWalk& walk,
                            const ExportOptions& options, std::stop_token stop,
                            const PageProgress& pages, const sheets::ProgressCallback& progress) {
    // An unsupported path or column choice is told before any page is asked for.
    if (sheets::TableFileKindOf(path) == sheets::TableFileKind::kOther)
        return Failed(ExportResult::Status::kUnsupported, "不支持的文件类型：" + path);
    if (!ColumnsValid(like, options.columns))
        return Failed(ExportResult::Status::kBadColumns, "请先选择需要导出的列！");
    const std::unique_ptr<OrderTable> rows =
        IsOrderTable(like.ColumnTitles()) ? std::make_unique<OrderTable>()
                                          : std::make_unique<OrderTable>(like.ColumnTitles());
    const PagesResult fetched = walk(*rows, stop, pages);
    switch (fetched.outcome) {
        case PagesResult::Outcome::kComplete:
            break;
        case PagesResult::Outcome::kStopped:
            return Failed(ExportResult::Status::kCancelled, std::string(kExportCancelledMessage));
        case PagesResult::Outcome::kFailed:
            return Failed(ExportResult::Status::kFailed, fetched.message);
    }
    return ExportOrderFile(path, *rows, options, stop, progress);
}

// The name carries no extension: "空包数据" followed by the local time as yyyyMMddHHmmss.
std::string ProposedExportName() {
    return "空包数据" + text::FormatDateTime(text::CurrentLocalDateTime(), "yyyyMMddHHmmss");
}

}  // namespace kelvari::parcel
