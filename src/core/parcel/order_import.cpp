/*
 * Reads order rows from text files, CSV files, the first sheet of a workbook or pasted text into
 * an OrderTable, and reads the first rows of the same sources for a preview. Each source is turned
 * into rows of fields by ReadTextFields or sheets::ReadFirstSheet. Their per-row callback feeds a
 * RowCollector, whose first kept row fixes for the whole import whether rows are mapped by columns
 * or laid out fixed. Stopping goes through the progress callback or through the row callback
 * returning false. Finish flushes the collector before filling the ImportResult. Previews use the
 * same readers but only trim and store the cells.
 */
#include "core/parcel/order_import.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <utility>
#include <vector>

#include "core/parcel/import_template.h"
#include "core/parcel/numbered_rows.h"
#include "core/platform/files.h"
#include "core/sheets/delimited_text.h"
#include "core/sheets/workbook_reader.h"
#include "core/text/encoding.h"
#include "core/text/trim.h"

namespace kelvari::parcel {
namespace {

// The fixed layout's fields fill consecutive columns from kColumnSender; a fifth or later field is
// dropped.
constexpr int kImportedFields = 4;
// Cells read of each workbook row: platform exports run to a few dozen columns.
constexpr int kWorkbookColumns = 64;
// Step size handed to the row appender, which passes rows to the table in numbered steps.
constexpr std::size_t kAppendStep = 4096;

// Whitespace-only text counts as blank, like empty text; used for lines, CSV records, sheet cells
// and the fixed fields of sheet rows.
bool IsBlank(std::string_view line) {
    return text::TrimBlanksView(line).empty();
}

// Collects imported rows and hands them to the table in numbered steps. The first row decides how
// all are read: a header gives the column mapping (or the options' mapping is used), anything else
// the fixed layout.
class RowCollector {
public:
    // `unguard`: the fields come from a text file, where a cell that would run as a formula was
    // written after an apostrophe.
    // `sheet`: the rows are sheet rows, read wider than the four fields of the fixed layout.
    RowCollector(OrderTable& table, bool unguard, const ImportOptions& options = {},
                 bool sheet = false)
        : table_(table),
          rows_(table, kAppendStep),
          unguard_(unguard),
          sheet_(sheet),
          options_(options) {}

    // A row that is not blank, in file order.
    void Add(std::span<const std::string_view> fields) {
        // The notice row is dropped before anything else, so it neither decides the mode nor takes
        // a row.
        if (IsTemplateNotice(fields))
            return;
        // Only the first row past the notice check decides the mode. A header row found then is
        // consumed and adds nothing, while a data row falls through and is added under the mode
        // just chosen.
        if (mode_ == Mode::kUndecided) {
            Decide(fields);
            if (!header_.empty())
                return;
        } else if (IsHeaderAgain(fields)) {
            // Later copies of the header, or the template's header row, are skipped in either
            // mode.
            return;
        }
        if (mode_ == Mode::kMapped)
            AddMapped(fields);
        else
            AddFixed(fields);
    }
    // Sheet rows arrive as owned strings; views_ is reused across rows, and its views point into
    // `fields`, so they are valid only during this call.
    void Add(const std::vector<std::string>& fields) {
        views_.assign(fields.begin(), fields.end());
        Add(std::span<const std::string_view>(views_));
    }

    void Flush() { rows_.Flush(); }

    // Takes the rows of this import out of the table again (those still there), so that the
    // table is as it was before; the rows that were there before stay.
    void Withdraw() {
        // refused_ is reset along with the rows it counted, so a withdrawn import reports no
        // refusals.
        rows_.Withdraw();
        refused_ = 0;
    }

    void Fill(ImportResult& result) const {
        result.rows = rows_.Added();
        result.mapped = mode_ == Mode::kMapped;
        // The mapping is copied only in mapped mode; otherwise the result keeps a default
        // ColumnMapping.
        if (result.mapped)
            result.mapping = mapping_;
        result.refused = refused_;
    }

private:
    enum class Mode { kUndecided, kFixed, kMapped };

    // A mapping in the options wins even when the first row is a data row or the template's
    // header. Without one, only a non-template header gives the mapped mode, and the template's
    // header gives the fixed layout. header_ is stored whenever the first row is a header, so
    // later copies of it can be recognised and skipped.
    void Decide(std::span<const std::string_view> fields) {
        const HeaderRead header = ReadHeader(fields);
        if (header.isHeader)
            header_.assign(fields.begin(), fields.end());
        if (options_.mapping) {
            mode_ = Mode::kMapped;
            mapping_ = *options_.mapping;
        } else if (header.isHeader && !header.isTemplate) {
            mode_ = Mode::kMapped;
            mapping_ = header.mapping;
        } else {
            mode_ = Mode::kFixed;
        }
        // The ColumnPlan is built once from the chosen mapping and reused for every row in
        // AddMapped.
        if (mode_ == Mode::kMapped)
            plan_.emplace(mapping_);
    }

    // The header again (files of one export put together), or the template's header row.
    bool IsHeaderAgain(std::span<const std::string_view> fields) const {
        // Trimmed cells are compared over header_'s width: a missing field counts as empty and
        // extra fields are ignored. Example: with header [A, B], the row [A, B, x] matches, and
        // the row [A] matches only when B trims to empty.
        if (!header_.empty() && !fields.empty() &&
            text::TrimBlanksView(fields[0]) == text::TrimBlanksView(header_[0])) {
            bool same = true;
            for (std::size_t i = 1; i < header_.size() && same; ++i)
                same = text::TrimBlanksView(i < fields.size() ? fields[i] : std::string_view{}) ==
                       text::TrimBlanksView(header_[i]);
            if (same)
                return true;
        }
        // The prefix test on the first cell is a cheap filter, so ReadHeader runs only on rows
        // likely to be the template's header.
        return !fields.empty() &&
               text::TrimBlanksView(fields[0]).starts_with(kTemplateHeaders[0].substr(0, 12)) &&
               ReadHeader(fields).isTemplate;
    }

    // Returns a view into `field`, trimmed first and then unguarded, and unguarded only for text
    // files.
    std::string_view Cell(std::string_view field) const {
        const std::string_view cell = text::TrimBlanksView(field);
        return unguard_ ? sheets::UnguardedCell(cell) : cell;
    }

    void AddFixed(std::span<const std::string_view> fields) {
        // Of a sheet row only the four fields count: text beyond them alone makes no row.
        const std::size_t used = std::min<std::size_t>(fields.size(), kImportedFields);
        // Only the first `used` fields are tested, so a sheet row with text only past its fourth
        // cell is skipped. An empty field list is skipped too, because all_of over nothing is
        // true. Text rows are not skipped here.
        if (sheet_ && std::all_of(fields.begin(), fields.begin() + used, IsBlank))
            return;
        TableRow row;
        // Cells are sized to the table's full width, so columns the layout does not touch stay
        // empty strings.
        row.cells.resize(table_.ColumnCount());
        int i = 0;
        for (std::string_view field : fields) {
            if (i == kImportedFields)
                break;
            const int column = kColumnSender + i++;
            // Fields whose column lies past the table's width are dropped rather than written out
            // of range.
            if (column < table_.ColumnCount())
                row.cells[column] = std::string(Cell(field));
        }
        rows_.Add(std::move(row));
    }

    void AddMapped(std::span<const std::string_view> fields) {
        // Mapped text rows are trimmed and unguarded into unguarded_ before MapRow; sheet and
        // pasted rows reach MapRow as given.
        if (unguard_) {
            unguarded_.assign(fields.begin(), fields.end());
            for (std::string_view& cell : unguarded_)
                cell = Cell(cell);
            fields = unguarded_;
        }
        MappedRow mapped = MapRow(fields, *plan_, options_.defaults);
        TableRow row;
        row.cells = std::move(mapped.cells);
        // The resize after the move both pads a short mapped row and cuts one wider than the
        // table.
        row.cells.resize(table_.ColumnCount());
        // A refusal is written to the status column and counted only when the table has that
        // column; otherwise it is dropped and refused_ stays unchanged.
        if (mapped.refusal && table_.ColumnCount() > kColumnStatus) {
            row.cells[kColumnStatus] = std::move(*mapped.refusal);
            ++refused_;
        }
        rows_.Add(std::move(row));
    }

    OrderTable& table_;
    NumberedRowAppender rows_;
    bool unguard_;
    bool sheet_;
    // Held by reference, so the options passed in must outlive the collector.
    const ImportOptions& options_;
    Mode mode_ = Mode::kUndecided;
    std::vector<std::string> header_;
    ColumnMapping mapping_;
    // Empty until Decide chooses kMapped; AddMapped dereferences it only in that mode.
    std::optional<ColumnPlan> plan_;
    int refused_ = 0;
    std::vector<std::string_view> views_;
    std::vector<std::string_view> unguarded_;
};

ImportResult Finish(RowCollector& rows, bool stopped) {
    // Flush comes first, so rows still held from the last partial step reach the table before the
    // result is filled.
    rows.Flush();
    ImportResult result;
    result.status = stopped ? ImportResult::Status::kStopped : ImportResult::Status::kImported;
    rows.Fill(result);
    return result;
}

// With several separators the first non-blank line decides. The first separator in list order that
// occurs anywhere in that line wins, not the one met first in the line. Example: separators {"|",
// "\t"} and the line "a\tb|c" give "|".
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
        // Only the first non-blank line is examined. If it holds no separator, the empty one is
        // returned for the whole text.
        return {};
    }
    return {};
}

}  // namespace

namespace {

// Order matters: "|" is preferred over tab when a line holds both.
constexpr std::string_view kTextSeparators[] = {"|", "\t"};
constexpr std::string_view kCsvSeparators[] = {","};

using FieldsCallback = std::function<bool(std::span<const std::string_view> fields)>;

struct TextRead {
    bool ok = true;
    // Set when progress or onRow answered false; reading to the end leaves it false.
    bool stopped = false;
};

// The non-blank rows of a text, each split into its fields; `onRow` returning false stops.
TextRead ReadTextFields(std::string_view text, std::string_view separator, FieldQuoting quoting,
                        const FieldsCallback& onRow, const sheets::ProgressCallback& progress) {
    TextRead read;
    const std::uint64_t total = text.size();
    std::size_t pos = 0;
    // CSV records may span lines, so they come from NextCsvRecord, and their raw text is used for
    // the blank test. Other text is split line by line at the one separator.
    if (quoting == FieldQuoting::kCsv) {
        std::vector<std::string> fields;
        std::vector<std::string_view> views;
        std::string_view raw;
        while (sheets::NextCsvRecord(text, pos, fields, raw)) {
            if (IsBlank(raw))
                continue;
            // Progress is reported before each non-blank row, with the byte offset reached. Blank
            // lines get no callback, and a false answer stops before the row is handed on.
            if (!sheets::ReportProgress(progress, pos, total)) {
                read.stopped = true;
                return read;
            }
            // The views point into `fields`, which the next record refills, so onRow must not keep
            // them.
            views.assign(fields.begin(), fields.end());
            if (!onRow(views)) {
                read.stopped = true;
                return read;
            }
        }
        return read;
    }
    std::string_view line;
    while (sheets::NextLine(text, pos, line)) {
        if (IsBlank(line))
            continue;
        if (!sheets::ReportProgress(progress, pos, total)) {
            read.stopped = true;
            return read;
        }
        const std::vector<std::string_view> fields = sheets::SplitFields(line, separator);
        if (!onRow(fields)) {
            read.stopped = true;
            return read;
        }
    }
    return read;
}

// Returns nullopt only when the bytes cannot be read; DecodeImportedText picks the encoding.
std::optional<std::string> ReadTextFile(const std::string& path) {
    std::optional<std::string> bytes = platform::ReadWholeFile(path);
    if (!bytes)
        return std::nullopt;
    return text::DecodeImportedText(*bytes);
}

ImportResult Unreadable(const std::string& path) {
    ImportResult result;
    result.status = ImportResult::Status::kUnreadable;
    result.message = "无法读取文件：" + path;
    return result;
}

// At least kWorkbookColumns cells, more when a given mapping's plan is wider, so mapped columns
// beyond the default width are still read.
int WorkbookColumns(const ImportOptions& options) {
    int width = kWorkbookColumns;
    if (options.mapping)
        width = std::max(width, ColumnPlan(*options.mapping).Width());
    return width;
}

// Every cell is trimmed and trailing empty cells are dropped, so a row ends at its last filled
// cell. Example: ["a ", "", " "] becomes ["a"].
void AddToPreview(TablePreview& preview, std::span<const std::string_view> fields) {
    if (IsTemplateNotice(fields))
        return;
    std::vector<std::string> row;
    for (std::string_view field : fields)
        row.emplace_back(text::TrimBlanksView(field));
    while (!row.empty() && row.back().empty())
        row.pop_back();
    preview.rows.push_back(std::move(row));
}

void FinishPreview(TablePreview& preview) {
    // ok is set even when there are no rows, in which case the header stays default.
    preview.ok = true;
    if (!preview.rows.empty())
        preview.header = ReadHeader(std::span<const std::string>(preview.rows.front()));
}

}  // namespace

ImportResult ImportTextRows(OrderTable& table, const std::string& path,
                            std::span<const std::string_view> separators, FieldQuoting quoting,
                            const sheets::ProgressCallback& progress,
                            const ImportOptions& options) {
    const std::optional<std::string> text = ReadTextFile(path);
    if (!text)
        return Unreadable(path);
    // true: text-file cells have the guard in front of formula-like text removed by Cell.
    RowCollector rows(table, true, options);
    // CSV fields are split by their own quoting, so no separator is chosen for them.
    const std::string_view separator =
        quoting == FieldQuoting::kCsv ? std::string_view{} : ChooseSeparator(*text, separators);
    const TextRead read = ReadTextFields(
        *text, separator, quoting,
        [&rows](std::span<const std::string_view> fields) {
            rows.Add(fields);
            // The row callback never stops the read; only `progress` can.
            return true;
        },
        progress);
    return Finish(rows, read.stopped);
}

ImportResult ImportTextLines(OrderTable& table, std::string_view text, std::string_view separator,
                             std::stop_token stop, const ImportOptions& options) {
    // false: pasted text is taken as written, without unguarding.
    RowCollector rows(table, false, options);
    const TextRead read = ReadTextFields(
        text, separator, FieldQuoting::kNone,
        [&rows](std::span<const std::string_view> fields) {
            rows.Add(fields);
            return true;
        },
        [&stop](std::uint64_t, std::uint64_t) { return !stop.stop_requested(); });
    return Finish(rows, read.stopped);
}

ImportResult ImportWorkbookRows(OrderTable& table, const std::string& path,
                                sheets::TableFileKind kind,
                                const sheets::ProgressCallback& progress,
                                const ImportOptions& options) {
    // sheet = true: fixed-layout rows blank in their first four cells are skipped.
    RowCollector rows(table, false, options, true);
    sheets::WorkbookReadResult read = sheets::ReadFirstSheet(
        path, kind, WorkbookColumns(options),
        [&](std::uint32_t, std::vector<std::string>& cells) {
            // A row whose cells are all blank is skipped before the collector, so it neither
            // decides the mode nor takes a number.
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
        // The status is kUnreadable with the reader's message, while Fill still reports the row
        // count and mapping.
        ImportResult result;
        result.status = ImportResult::Status::kUnreadable;
        rows.Fill(result);
        result.message = read.message;
        return result;
    }
    return Finish(rows, read.stopped);
}

namespace {

// The import of a file whose kind its path has already told.
ImportResult ImportFileOfKind(OrderTable& table, const std::string& path,
                              sheets::TableFileKind kind, const sheets::ProgressCallback& progress,
                              const ImportOptions& options) {
    // Any kind not listed here, kOther included, leaves the switch and yields kUnsupported.
    switch (kind) {
        case sheets::TableFileKind::kText:
            return ImportTextRows(table, path, kTextSeparators, FieldQuoting::kNone, progress,
                                  options);
        case sheets::TableFileKind::kCsv:
            return ImportTextRows(table, path, kCsvSeparators, FieldQuoting::kCsv, progress,
                                  options);
        case sheets::TableFileKind::kXls:
        case sheets::TableFileKind::kXlsx:
            return ImportWorkbookRows(table, path, kind, progress, options);
        case sheets::TableFileKind::kOther:
            break;
    }
    ImportResult result;
    result.status = ImportResult::Status::kUnsupported;
    result.message = "不支持的文件类型：" + path;
    return result;
}

}  // namespace

ImportResult ImportTableFile(OrderTable& table, const std::string& path,
                             const sheets::ProgressCallback& progress,
                             const ImportOptions& options) {
    return ImportFileOfKind(table, path, sheets::TableFileKindOf(path), progress, options);
}

ImportResult ImportOrderFile(OrderTable& table, const std::string& path, std::stop_token stop,
                             const sheets::ProgressCallback& progress,
                             const ImportOptions& options) {
    std::error_code error;
    // The error_code overload keeps a failing check from throwing; an error, a missing path and a
    // directory all give kNotFound.
    if (!std::filesystem::is_regular_file(path, error)) {
        ImportResult result;
        result.status = ImportResult::Status::kNotFound;
        result.message = "文件不存在：" + path;
        return result;
    }
    return ImportFileOfKind(
        table, path, sheets::TableFileKindOf(path),
        [&](std::uint64_t done, std::uint64_t total) {
            // The stop token is checked first, so once a stop is requested the caller's progress
            // callback is no longer called.
            return !stop.stop_requested() && sheets::ReportProgress(progress, done, total);
        },
        options);
}

TablePreview ReadTablePreview(const std::string& path, int rows) {
    TablePreview preview;
    auto onRow = [&](std::span<const std::string_view> fields) {
        AddToPreview(preview, fields);
        // Stops the reader once `rows` rows are stored, while the notice row is skipped without
        // counting. Example: with rows = 20, reading stops right after the twentieth stored row;
        // with rows ≤ 0, one row still gets in.
        return static_cast<int>(preview.rows.size()) < rows;
    };
    const sheets::TableFileKind kind = sheets::TableFileKindOf(path);
    if (kind == sheets::TableFileKind::kText || kind == sheets::TableFileKind::kCsv) {
        const std::optional<std::string> text = ReadTextFile(path);
        if (!text) {
            preview.message = "无法读取文件：" + path;
            return preview;
        }
        const bool csv = kind == sheets::TableFileKind::kCsv;
        const std::string_view separator =
            csv ? std::string_view{} : ChooseSeparator(*text, kTextSeparators);
        ReadTextFields(*text, separator, csv ? FieldQuoting::kCsv : FieldQuoting::kNone, onRow, {});
        // Unguarding runs after reading, on cells already trimmed, in the same order as Cell:
        // trim, then unguard.
        for (auto& row : preview.rows)
            for (std::string& cell : row)
                cell = std::string(sheets::UnguardedCell(cell));
    } else if (kind == sheets::TableFileKind::kXls || kind == sheets::TableFileKind::kXlsx) {
        std::vector<std::string_view> views;
        const sheets::WorkbookReadResult read =
            sheets::ReadFirstSheet(path, kind, kWorkbookColumns,
                                   [&](std::uint32_t, std::vector<std::string>& cells) {
                                       bool blank = true;
                                       for (const std::string& cell : cells)
                                           blank = blank && IsBlank(cell);
                                       // All-blank rows are skipped without counting toward
                                       // `rows`.
                                       if (blank)
                                           return true;
                                       // The views borrow from `cells` and are valid only for this
                                       // callback.
                                       views.assign(cells.begin(), cells.end());
                                       return onRow(views);
                                   },
                                   {});
        // A reader failure leaves ok false. Text reads ignore their TextRead because stopping
        // early at `rows` is the normal end.
        if (!read.ok) {
            preview.message = read.message;
            return preview;
        }
    } else {
        preview.message = "不支持的文件类型：" + path;
        return preview;
    }
    FinishPreview(preview);
    return preview;
}

TablePreview ReadTextPreview(std::string_view text, std::string_view separator, int rows) {
    TablePreview preview;
    // Pasted text is split at the caller's separator as given, and no unguarding is applied.
    ReadTextFields(text, separator, FieldQuoting::kNone,
                   [&](std::span<const std::string_view> fields) {
                       AddToPreview(preview, fields);
                       return static_cast<int>(preview.rows.size()) < rows;
                   },
                   {});
    FinishPreview(preview);
    return preview;
}

}  // namespace kelvari::parcel
