#include "core/parcel/order_entry.h"

#include "core/app/message_pump.h"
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
                     std::span<const std::string> lines, const app::TaskGuard& guard) {
    int added = 0;
    if (table.ColumnCount() < kOrderColumnCount)
        return added;
    for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
        // A stop request arrives with the events, so look at the guard after them.
        app::ServiceMessages();
        if (!guard.IsRunning())
            break;
        std::string receiver = text::TrimBlanks(*it);
        if (receiver.empty())
            continue;
        std::vector<std::string> cells(table.ColumnCount());
        cells[kColumnNumber] = std::to_string(table.RowCount() + 1);
        cells[kColumnSender] = batch.sender;
        cells[kColumnReceiver] = std::move(receiver);
        cells[kColumnGoods] = batch.goods;
        cells[kColumnWeight] = batch.weight;
        cells[kColumnCompany] = batch.company;
        table.AppendRow(std::move(cells));
        ++added;
    }
    return added;
}

ImportResult PasteRows(OrderTable& table, std::string_view clipboardText, app::TaskGuard& guard) {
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
    if (!guard.Begin(kPasteStopCaption, true, true)) {
        result.status = ImportResult::Status::kBusy;
        return result;
    }
    const int base = table.RowCount();
    std::vector<TableRow> batch;
    std::size_t pos = 0;
    std::string_view line;
    while (sheets::NextLine(clipboardText, pos, line)) {
        app::ServiceMessages();
        if (!guard.IsRunning()) {
            result.status = ImportResult::Status::kStopped;
            break;
        }
        if (text::TrimBlanksView(line).empty())
            continue;
        TableRow row;
        row.cells.resize(table.ColumnCount());
        row.cells[kColumnNumber] = std::to_string(base + result.rows + 1);
        int column = kColumnSender;
        for (std::string_view field : sheets::SplitFields(line, separator)) {
            if (column > kColumnWeight)
                break;
            row.cells[column++] = text::TrimBlanks(field);
        }
        batch.push_back(std::move(row));
        ++result.rows;
        // A long paste shows up in steps rather than row by row.
        if (batch.size() >= 1024) {
            table.AppendRows(std::move(batch));
            batch.clear();
        }
    }
    table.AppendRows(std::move(batch));
    guard.End(true);
    return result;
}

}  // namespace kelvari::parcel
