#include "core/parcel/order_entry.h"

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

namespace {

// Hands a step of rows to the table, numbered after the rows it holds when the step arrives,
// as rows added one by one would be.
void AppendNumbered(OrderTable& table, std::vector<TableRow>& rows) {
    if (rows.empty())
        return;
    const int base = table.RowCount();
    for (std::size_t i = 0; i < rows.size(); ++i)
        rows[i].cells[kColumnNumber] = std::to_string(base + static_cast<int>(i) + 1);
    table.AppendRows(std::move(rows));
    rows.clear();
}

}  // namespace

int AddReceiverLines(OrderTable& table, const ReceiverBatch& batch,
                     std::span<const std::string> lines, std::stop_token stop,
                     const sheets::ProgressCallback& progress) {
    int added = 0;
    if (table.ColumnCount() < kOrderColumnCount)
        return added;
    const std::uint64_t total = lines.size();
    std::uint64_t looked = 0;
    std::vector<TableRow> step;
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
        step.push_back(std::move(row));
        ++added;
        if (step.size() >= kEntryAppendStep)
            AppendNumbered(table, step);
    }
    AppendNumbered(table, step);
    return added;
}

ImportResult PasteRows(OrderTable& table, std::string_view clipboardText, std::stop_token stop,
                       const sheets::ProgressCallback& progress) {
    ImportResult result;
    if (text::TrimBlanksView(clipboardText).empty() || table.ColumnCount() < kOrderColumnCount)
        return result;
    std::string_view separator;
    for (std::string_view candidate : {"|", ",", "\t"}) {
        if (clipboardText.find(candidate) != std::string_view::npos) {
            separator = candidate;
            break;
        }
    }
    const int base = table.RowCount();
    const std::uint64_t total = clipboardText.size();
    std::vector<TableRow> step;
    std::size_t pos = 0;
    std::string_view line;
    while (sheets::NextLine(clipboardText, pos, line)) {
        if (stop.stop_requested()) {
            result.status = ImportResult::Status::kStopped;
            break;
        }
        if (text::TrimBlanksView(line).empty())
            continue;
        if (!sheets::ReportProgress(progress, pos, total)) {
            result.status = ImportResult::Status::kStopped;
            break;
        }
        TableRow row;
        row.cells.resize(table.ColumnCount());
        row.cells[kColumnNumber] = std::to_string(base + result.rows + 1);
        int column = kColumnSender;
        for (std::string_view field : sheets::SplitFields(line, separator)) {
            if (column > kColumnWeight)
                break;
            row.cells[column++] = text::TrimBlanks(field);
        }
        step.push_back(std::move(row));
        ++result.rows;
        if (step.size() >= kEntryAppendStep) {
            table.AppendRows(std::move(step));
            step.clear();
        }
    }
    table.AppendRows(std::move(step));
    return result;
}

}  // namespace kelvari::parcel
