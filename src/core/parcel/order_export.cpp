#include "core/parcel/order_export.h"

#include <algorithm>

#include "core/platform/files.h"
#include "core/sheets/delimited_text.h"
#include "core/sheets/sheet_layout.h"
#include "core/sheets/xls_writer.h"
#include "core/sheets/xlsx_writer.h"
#include "core/text/date_time.h"
#include "core/text/encoding.h"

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

bool ColumnsValid(const OrderTable& table, std::span<const int> columns) {
    if (columns.empty())
        return false;
    return std::all_of(columns.begin(), columns.end(),
                       [&](int c) { return c >= 0 && c < table.ColumnCount(); });
}

// Walks the table's rows in batches, as they are when each batch is read, until the end of
// the table or until the progress callback says stop.
template <typename Visit>
bool ForEachRow(const OrderTable& table, const sheets::ProgressCallback& progress, int& written,
                Visit visit) {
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

ExportResult WriteTextExport(const std::string& path, const OrderTable& table,
                             std::span<const int> columns, bool titles, std::string_view separator,
                             bool csvQuoting, const sheets::ProgressCallback& progress) {
    if (!ColumnsValid(table, columns))
        return Failed(ExportResult::Status::kBadColumns, "请先选择需要导出的列！");
    std::string local;  // the file
    std::string piece;  // UTF-8 not yet converted
    auto appendLine = [&](auto cellOf) {
        for (std::size_t i = 0; i < columns.size(); ++i) {
            if (i > 0)
                piece.append(separator);
            // A cell a spreadsheet would run as a formula goes after an apostrophe.
            // (a title comes as a new string: held here for as long as it is used)
            const std::string& held = cellOf(columns[i]);
            const std::string_view cell = held;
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
        appendLine([&](int column) { return table.ColumnTitle(column); });
    ExportResult result;
    const bool complete = ForEachRow(table, progress, result.rows, [&](const TableRow& row) {
        appendLine([&](int column) -> const std::string& { return row.cells[column]; });
    });
    local.append(text::Utf8ToLocal(piece));
    if (!platform::WriteFileAtomically(path, local))
        return Failed(ExportResult::Status::kFailed, "无法写入文件：" + path);
    result.status = complete ? ExportResult::Status::kWritten : ExportResult::Status::kStopped;
    return result;
}

namespace {

ExportResult WriteXls(const std::string& path, const OrderTable& table,
                      std::span<const int> columns, bool titles,
                      const sheets::ProgressCallback& progress) {
    sheets::XlsWorkbook book;
    const sheets::XlsSheetStyles styles = sheets::AddSheetStyles(book);
    const int width = static_cast<int>(columns.size());
    const int perSheet = sheets::XlsWorkbook::kMaxRows - (titles ? 1 : 0);
    int sheet = -1;
    int row = 0;
    auto startSheet = [&] {
        sheet = book.AddSheet("Sheet" + std::to_string(sheet + 2));
        sheets::LayOutSheet(book, sheet, styles, width, titles);
        row = 0;
        if (titles) {
            book.SetRow(sheet, 0, sheets::kSheetRowPoints, styles.cell);
            for (int i = 0; i < width; ++i)
                book.SetText(sheet, 0, i, table.ColumnTitle(columns[i]), styles.title);
            row = 1;
        }
    };
    startSheet();
    ExportResult result;
    const bool complete = ForEachRow(table, progress, result.rows, [&](const TableRow& r) {
        if (result.rows > 0 && result.rows % perSheet == 0)
            startSheet();
        book.SetRow(sheet, row, sheets::kSheetRowPoints, styles.cell);
        for (int i = 0; i < width; ++i) {
            const std::string& text = r.cells[columns[i]];
            if (text.empty())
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

ExportResult WriteXlsx(const std::string& path, const OrderTable& table,
                       std::span<const int> columns, bool titles,
                       const sheets::ProgressCallback& progress) {
    sheets::XlsxWriter book(path);
    if (!book.ok())
        return Failed(ExportResult::Status::kFailed, book.error());
    const int width = static_cast<int>(columns.size());
    auto startSheet = [&] {
        book.StartSheet(width, titles);
        if (titles) {
            book.StartRow(sheets::XlsxWriter::RowKind::kTitle);
            for (int i = 0; i < width; ++i)
                book.Text(i, table.ColumnTitle(columns[i]));
        }
    };
    startSheet();
    ExportResult result;
    const bool complete = ForEachRow(table, progress, result.rows, [&](const TableRow& r) {
        if (book.rowsInSheet() >= sheets::XlsxWriter::kMaxRows)
            startSheet();
        book.StartRow();
        for (int i = 0; i < width; ++i)
            book.Text(i, r.cells[columns[i]]);
    });
    if (!book.Finish())
        return Failed(ExportResult::Status::kFailed, book.error());
    result.status = complete ? ExportResult::Status::kWritten : ExportResult::Status::kStopped;
    return result;
}

}  // namespace

ExportResult WriteExcelExport(const std::string& path, const OrderTable& table,
                              std::span<const int> columns, bool titles, sheets::TableFileKind kind,
                              const sheets::ProgressCallback& progress) {
    if (!ColumnsValid(table, columns))
        return Failed(ExportResult::Status::kBadColumns, "请先选择需要导出的列！");
    if (kind == sheets::TableFileKind::kXls)
        return WriteXls(path, table, columns, titles, progress);
    if (kind == sheets::TableFileKind::kXlsx)
        return WriteXlsx(path, table, columns, titles, progress);
    return Failed(ExportResult::Status::kUnsupported, "不支持的文件类型：" + path);
}

ExportResult WriteTableExport(const std::string& path, const OrderTable& table,
                              const ExportOptions& options,
                              const sheets::ProgressCallback& progress) {
    const sheets::TableFileKind kind = sheets::TableFileKindOf(path);
    const bool titles = TitlesWanted(kind, options.titleMode);
    switch (kind) {
        case sheets::TableFileKind::kText:
            return WriteTextExport(path, table, options.columns, titles, options.separator, false,
                                   progress);
        case sheets::TableFileKind::kCsv:
            return WriteTextExport(path, table, options.columns, titles, ",", true, progress);
        case sheets::TableFileKind::kXls:
        case sheets::TableFileKind::kXlsx:
            return WriteExcelExport(path, table, options.columns, titles, kind, progress);
        case sheets::TableFileKind::kOther:
            break;
    }
    return Failed(ExportResult::Status::kUnsupported, "不支持的文件类型：" + path);
}

ExportResult ExportOrderFile(const std::string& path, const OrderTable& table,
                             const ExportOptions& options, std::stop_token stop,
                             const sheets::ProgressCallback& progress) {
    return WriteTableExport(path, table, options, [&](std::uint64_t done, std::uint64_t total) {
        return !stop.stop_requested() && sheets::ReportProgress(progress, done, total);
    });
}

std::string ProposedExportName() {
    return "空包数据" + text::FormatDateTime(text::CurrentLocalDateTime(), "yyyyMMddHHmmss");
}

}  // namespace kelvari::parcel
