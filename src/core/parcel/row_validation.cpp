/*
 * Validates one contact cell of a row and writes the outcome into the table: the normalised cell
 * when it passes, or a refused state with the check's reason when it fails.
 */
#include "core/parcel/row_validation.h"

#include <optional>

#include "core/address/contact_validation.h"

namespace kelvari::parcel {

RowCellCheck ValidateRowCell(OrderTable& table, RowId row, int column) {
    RowCellCheck result;
    const std::optional<TableRow> current = table.RowById(row);
    // When the row, an in-range column or a status column is missing, nothing is changed.
    if (!current || column < 0 || column >= static_cast<int>(current->cells.size()) ||
        table.ColumnCount() <= kColumnStatus)
        return result;
    ContactCellCheck check = ValidateContactCell(current->cells[column], table.ColumnTitle(column));
    if (!check.valid) {
        table.SetState(row, RowState{RowStatus::kRefused, std::move(check.status)});
        return result;
    }
    table.SetCell(row, column, std::move(check.cell));
    result.valid = true;
    result.fields = std::move(check.receiver);
    return result;
}

}  // namespace kelvari::parcel
