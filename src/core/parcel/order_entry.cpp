#include "core/parcel/order_entry.h"

#include <algorithm>

#include "core/address/receiver_line.h"
#include "core/parcel/import_columns.h"
#include "core/parcel/numbered_rows.h"
#include "core/sheets/delimited_text.h"
#include "core/text/trim.h"

namespace kelvari::parcel {

std::vector<std::string> SplitEntryLines(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t pos = 0;
    std::string_view line;
    while (sheets::NextLine(text, pos, line))
        lines.emplace_back(line);
    return lines;
}

int AddReceiverLines(OrderTable& table, const ReceiverBatch& batch,
                     std::span<const std::string> lines, std::stop_token stop,
                     const sheets::ProgressCallback& progress) {
    if (table.ColumnCount() < kOrderColumnCount)
        return 0;
    const std::uint64_t total = lines.size();
    std::uint64_t looked = 0;
    NumberedRowAppender rows(table, kEntryAppendStep);
    for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
        if (stop.stop_requested() || !sheets::ReportProgress(progress, ++looked, total))
            break;
        std::string receiver = text::TrimBlanks(*it);
        if (receiver.empty())
            continue;
        TableRow row;
        row.cells.resize(table.ColumnCount());
        row.cells[kColumnSender] = batch.sender;
        row.cells[kColumnReceiver] = std::move(receiver);
        row.cells[kColumnGoods] = batch.goods;
        row.cells[kColumnWeight] = batch.weight;
        row.cells[kColumnCompany] = batch.company;
        rows.Add(std::move(row));
    }
    rows.Flush();
    return rows.Added();
}

std::string_view PasteSeparator(std::string_view clipboardText) {
    bool anyLine = false;
    bool everyLineTabbed = true;
    std::size_t pos = 0;
    std::string_view line;
    while (everyLineTabbed && sheets::NextLine(clipboardText, pos, line)) {
        if (text::TrimBlanksView(line).empty())
            continue;
        anyLine = true;
        everyLineTabbed = line.find('\t') != std::string_view::npos;
    }
    // Spreadsheet cells: a comma inside one (the template's "name,phone,address,zip") must not
    // cut it, so tabs come before the older order below.
    if (anyLine && everyLineTabbed)
        return "\t";
    for (std::string_view candidate : {"|", ",", "\t"})
        if (clipboardText.find(candidate) != std::string_view::npos)
            return candidate;
    return {};
}

namespace {

// The import template's notice row or header row, copied with its rows.
bool IsTemplateRow(std::string_view line, std::string_view separator) {
    std::string_view first = text::TrimBlanksView(line);
    if (first.starts_with('"'))
        first.remove_prefix(1);
    if (first.starts_with("空包导入模板"))
        return true;
    if (!first.starts_with("发货信息"))
        return false;
    const std::vector<std::string_view> fields = sheets::SplitFields(line, separator);
    return ReadHeader(fields).isTemplate;
}

}  // namespace

ImportResult PasteRows(OrderTable& table, std::string_view clipboardText, std::stop_token stop,
                       const sheets::ProgressCallback& progress) {
    ImportResult result;
    if (text::TrimBlanksView(clipboardText).empty() || table.ColumnCount() < kOrderColumnCount)
        return result;
    const std::string_view separator = PasteSeparator(clipboardText);
    const std::uint64_t total = clipboardText.size();
    NumberedRowAppender rows(table, kEntryAppendStep);
    std::size_t pos = 0;
    std::string_view line;
    while (sheets::NextLine(clipboardText, pos, line)) {
        if (stop.stop_requested()) {
            result.status = ImportResult::Status::kStopped;
            break;
        }
        if (text::TrimBlanksView(line).empty() || IsTemplateRow(line, separator))
            continue;
        if (!sheets::ReportProgress(progress, pos, total)) {
            result.status = ImportResult::Status::kStopped;
            break;
        }
        TableRow row;
        row.cells.resize(table.ColumnCount());
        int column = kColumnSender;
        for (std::string_view field : sheets::SplitFields(line, separator)) {
            if (column > kColumnWeight)
                break;
            row.cells[column++] = text::TrimBlanks(field);
        }
        rows.Add(std::move(row));
    }
    rows.Flush();
    result.rows = rows.Added();
    return result;
}

namespace {

// A cell holding a whole contact on its own, as the table's 发货信息 and 收货信息 cells do
// ("name,phone,address,zip"). A sender's name may be a shop's.
bool IsContactCell(std::string_view cell) {
    return ParseReceiverLine(text::TrimBlanksView(cell), false, ContactKind::kSender).code ==
           RecognitionCode::kSuccess;
}

// A line in the table's own layout holds, beside other cells, a cell that is a whole contact:
// the 发货信息 or 收货信息 cell, the first or second cell of an import line, the second or third
// after the waybill of a row copied from the table. Its cells end at tabs or bars (a contact
// cell holds commas), or at commas when its contacts are written without them. A receiver line
// split the same way has its name, phone and address in cells of their own. At commas a
// receiver line may well carry its whole contact before the first one (a postcode, a flat
// number or a remark follows), so there the first cell does not count.
bool IsTableLine(std::string_view line) {
    for (std::string_view separator : {"\t", "|", ","}) {
        if (line.find(separator) == std::string_view::npos)
            continue;
        const std::vector<std::string_view> cells = sheets::SplitFields(line, separator);
        const std::size_t first = separator == "," ? 1 : 0;
        for (std::size_t i = first; i < std::min<std::size_t>(cells.size(), 3); ++i)
            if (IsContactCell(cells[i]))
                return true;
    }
    return false;
}

bool IsReceiverLine(std::string_view line) {
    return ParseReceiverLine(line, false).code == RecognitionCode::kSuccess;
}

}  // namespace

// The whole paste is one or the other, as it comes from one copy: a paste is receiver lines
// when none of its lines is in the table's layout (IsTableLine) and at least one reads as a
// receiver (a phone, a name and an address, whatever the separators). Lines of a receiver paste
// that the reader refuses (a header, a line without a phone) go in with the others, so that the
// order check writes their reason into the status column, as it does for typed lines. A paste in
// which no line reads as a receiver is table rows, as every paste was before.
PasteKind ReadPasteKind(std::string_view clipboardText, std::stop_token stop) {
    bool receiverFound = false;
    std::size_t pos = 0;
    std::string_view line;
    while (sheets::NextLine(clipboardText, pos, line)) {
        if (stop.stop_requested())
            return PasteKind::kTableRows;
        const std::string_view trimmed = text::TrimBlanksView(line);
        if (trimmed.empty())
            continue;
        if (IsTableLine(line))
            return PasteKind::kTableRows;
        if (!receiverFound)
            receiverFound = IsReceiverLine(trimmed);
    }
    return receiverFound ? PasteKind::kReceivers : PasteKind::kTableRows;
}

std::optional<std::string_view> PastedHeaderSeparator(std::string_view clipboardText) {
    std::size_t pos = 0;
    std::string_view line;
    while (sheets::NextLine(clipboardText, pos, line)) {
        if (text::TrimBlanksView(line).empty())
            continue;
        const std::string_view separator = PasteSeparator(clipboardText);
        const HeaderRead header = ReadHeader(sheets::SplitFields(line, separator));
        if (header.isHeader && !header.isTemplate)
            return separator;
        return std::nullopt;
    }
    return std::nullopt;
}

PasteResult PasteText(OrderTable& table, std::string_view clipboardText,
                      const std::optional<ReceiverBatch>& receivers, std::stop_token stop,
                      const ImportOptions& mapped) {
    PasteResult result;
    if (const std::optional<std::string_view> separator = PastedHeaderSeparator(clipboardText)) {
        result.kind = PasteKind::kMappedRows;
        result.import = ImportTextLines(table, clipboardText, *separator, stop, mapped);
        return result;
    }
    result.kind = ReadPasteKind(clipboardText, stop);
    if (stop.stop_requested()) {
        result.import.status = ImportResult::Status::kStopped;
        return result;
    }
    if (result.kind == PasteKind::kTableRows) {
        result.import = PasteRows(table, clipboardText, stop);
        return result;
    }
    if (!receivers)
        return result;
    const std::vector<std::string> lines = SplitEntryLines(clipboardText);
    result.import.rows = AddReceiverLines(table, *receivers, lines, stop);
    const auto filled = std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
        return !text::TrimBlanksView(line).empty();
    });
    if (stop.stop_requested() && result.import.rows < filled)
        result.import.status = ImportResult::Status::kStopped;
    return result;
}

}  // namespace kelvari::parcel
