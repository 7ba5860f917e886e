/*
 * Helpers for list pages. One turns the first selected row id into a table index. The other copies
 * one cell, or a whole row, of that index to the system clipboard.
 */
#include "desktop/parcel/table_pages.h"

#include <QApplication>
#include <QClipboard>

namespace kelvari::desktop {

std::optional<int> FirstSelectedRow(const parcel::OrderTable& table,
                                    const std::vector<parcel::RowId>& selected) {
    if (selected.empty())
        return std::nullopt;
    // IndexOf gives a negative index for an id the table no longer holds, and that is reported as
    // no row.
    const int row = table.IndexOf(selected.front());
    return row >= 0 ? std::optional<int>(row) : std::nullopt;
}

void CopyRowToClipboard(const parcel::OrderTable& table, std::optional<int> row,
                        std::optional<int> column) {
    if (!row)
        return;
    const std::optional<std::string> text =
        column ? parcel::CopyCell(table, *row, *column) : parcel::CopyWholeRow(table, *row);
    // When the copy yields no text, the clipboard is left unchanged.
    if (text)
        QApplication::clipboard()->setText(ToQt(*text));
}

}  // namespace kelvari::desktop
