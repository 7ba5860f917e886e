#include "core/parcel/order_import.h"

#include <filesystem>
#include <utility>
#include <vector>

#include "core/platform/files.h"
#include "core/sheets/delimited_text.h"
#include "core/sheets/workbook_reader.h"
#include "core/text/encoding.h"
#include "core/text/trim.h"

namespace kelvari::parcel {
namespace {

constexpr int kImportedFields = 4;
constexpr std::size_t kAppendBatch = 4096;

// Collects imported rows and hands them to the table in batches, numbering them after the
// rows that were there before.
class RowCollector {
public:
    // `unguard`: the fields come from a text file, where a cell that would run as a formula was
    // written after an apostrophe.
    explicit RowCollector(OrderTable& table, bool unguard = false)
        : table_(table), base_(table.RowCount()), unguard_(unguard) {}
    ~RowCollector() { Flush(); }

    template <typename Fields>
    void Add(const Fields& fields) {
        TableRow row;
        row.cells.resize(table_.ColumnCount());
        row.cells[kColumnNumber] = std::to_string(base_ + taken_ + 1);
        int i = 0;
        for (const auto& field : fields) {
            if (i == kImportedFields)
                break;
            const int column = kColumnSender + i++;
            if (column < table_.ColumnCount()) {
                const std::string_view cell = text::TrimBlanksView(field);
                row.cells[column] = std::string(unguard_ ? sheets::UnguardedCell(cell) : cell);
            }
        }
        batch_.push_back(std::move(row));
        ++taken_;
        if (batch_.size() >= kAppendBatch)
            Flush();
    }

    void Flush() {
        if (!batch_.empty()) {
            const std::size_t count = batch_.size();
            const RowId first = table_.AppendRows(std::move(batch_));
            if (first != 0)
                appended_.emplace_back(first, count);
            batch_.clear();
        }
    }

    // Takes the rows of this import out of the table again (those still there), so that the
    // table is as it was before; the rows that were there before stay.
    void Withdraw() {
        batch_.clear();
        std::vector<RowId> ids;
        for (const auto& [first, count] : appended_)
            for (std::size_t i = 0; i < count; ++i)
                ids.push_back(first + i);
        table_.RemoveRows(ids);
        appended_.clear();
        taken_ = 0;
    }

    int taken() const { return taken_; }

private:
    OrderTable& table_;
    int base_;
    bool unguard_;
    int taken_ = 0;
    std::vector<TableRow> batch_;
    std::vector<std::pair<RowId, std::size_t>> appended_;  // first id and count of each batch
};

bool IsBlank(std::string_view line) {
    return text::TrimBlanksView(line).empty();
}

ImportResult Finish(RowCollector& rows, bool stopped) {
    rows.Flush();
    ImportResult result;
    result.status = stopped ? ImportResult::Status::kStopped : ImportResult::Status::kImported;
    result.rows = rows.taken();
    return result;
}

std::string_view ChooseSeparator(std::string_view text,
                                 std::span<const std::string_view> separators) {
    if (separators.empty())
        return {};
    if (separators.size() == 1)
        return separators.front();
    std::size_t pos = 0;
    std::string_view line;
    while (sheets::NextLine(text, pos, line)) {
        if (IsBlank(line))
            continue;
        for (std::string_view separator : separators)
            if (!separator.empty() && line.find(separator) != std::string_view::npos)
                return separator;
        return {};
    }
    return {};
}

}  // namespace

ImportResult ImportTextRows(OrderTable& table, const std::string& path,
                            std::span<const std::string_view> separators, FieldQuoting quoting,
                            const sheets::ProgressCallback& progress) {
    std::optional<std::string> bytes = platform::ReadWholeFile(path);
    if (!bytes) {
        ImportResult result;
        result.status = ImportResult::Status::kUnreadable;
        result.message = "无法读取文件：" + path;
        return result;
    }
    const std::string text = text::DecodeImportedText(*bytes);
    bytes.reset();
    const std::uint64_t total = text.size();
    RowCollector rows(table, true);

    if (quoting == FieldQuoting::kCsv) {
        std::size_t pos = 0;
        std::vector<std::string> fields;
        std::string_view raw;
        while (sheets::NextCsvRecord(text, pos, fields, raw)) {
            if (IsBlank(raw))
                continue;
            if (!sheets::ReportProgress(progress, pos, total))
                return Finish(rows, true);
            rows.Add(fields);
        }
        return Finish(rows, false);
    }

    const std::string_view separator = ChooseSeparator(text, separators);
    std::size_t pos = 0;
    std::string_view line;
    while (sheets::NextLine(text, pos, line)) {
        if (IsBlank(line))
            continue;
        if (!sheets::ReportProgress(progress, pos, total))
            return Finish(rows, true);
        rows.Add(sheets::SplitFields(line, separator));
    }
    return Finish(rows, false);
}

ImportResult ImportWorkbookRows(OrderTable& table, const std::string& path,
                                sheets::TableFileKind kind,
                                const sheets::ProgressCallback& progress) {
    RowCollector rows(table);
    sheets::WorkbookReadResult read = sheets::ReadFirstSheet(
        path, kind, kImportedFields,
        [&](std::uint32_t, std::vector<std::string>& cells) {
            bool blank = true;
            for (const std::string& cell : cells)
                blank = blank && IsBlank(cell);
            if (!blank)
                rows.Add(cells);
            return true;
        },
        progress);
    if (!read.ok) {
        // A file beyond the bounds of a workbook adds no rows; rows read before damage stay,
        // as with a stopped import.
        if (read.tooLarge)
            rows.Withdraw();
        else
            rows.Flush();
        ImportResult result;
        result.status = ImportResult::Status::kUnreadable;
        result.rows = rows.taken();
        result.message = read.message;
        return result;
    }
    return Finish(rows, read.stopped);
}

ImportResult ImportTableFile(OrderTable& table, const std::string& path,
                             const sheets::ProgressCallback& progress) {
    static constexpr std::string_view kTextSeparators[] = {"|", "\t"};
    static constexpr std::string_view kCsvSeparators[] = {","};
    switch (sheets::TableFileKindOf(path)) {
        case sheets::TableFileKind::kText:
            return ImportTextRows(table, path, kTextSeparators, FieldQuoting::kNone, progress);
        case sheets::TableFileKind::kCsv:
            return ImportTextRows(table, path, kCsvSeparators, FieldQuoting::kCsv, progress);
        case sheets::TableFileKind::kXls:
        case sheets::TableFileKind::kXlsx:
            return ImportWorkbookRows(table, path, sheets::TableFileKindOf(path), progress);
        case sheets::TableFileKind::kOther:
            break;
    }
    ImportResult result;
    result.status = ImportResult::Status::kUnsupported;
    result.message = "不支持的文件类型：" + path;
    return result;
}

ImportResult ImportOrderFile(OrderTable& table, const std::string& path, std::stop_token stop,
                             const sheets::ProgressCallback& progress) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) {
        ImportResult result;
        result.status = ImportResult::Status::kNotFound;
        result.message = "文件不存在：" + path;
        return result;
    }
    return ImportTableFile(table, path, [&](std::uint64_t done, std::uint64_t total) {
        return !stop.stop_requested() && sheets::ReportProgress(progress, done, total);
    });
}

}  // namespace kelvari::parcel
