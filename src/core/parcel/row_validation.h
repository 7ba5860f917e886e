#pragma once
// The check of a contact cell of an order row before it is ordered: the outcome goes into the
// row itself, the normalised contact into the cell or the reason into the row's status.

#include "core/address/receiver.h"
#include "core/parcel/order_table.h"

namespace kelvari::parcel {

struct RowCellCheck {
    bool valid = false;
    Receiver fields;  // valid: name, phone, address (normalised) and zip
};

// Checks column kColumnSender or kColumnReceiver of the row. A cell that fails refuses the row
// (RowStatus::kRefused) with the reason: "无效的" + the column's title for an empty cell,
// "<title>中未找到<part>" for one that does not parse; a valid one is rewritten as
// name,phone,address,zip with the normalised address. A row that is gone gives an invalid check
// and changes nothing.
RowCellCheck ValidateRowCell(OrderTable& table, RowId row, int column);

}  // namespace kelvari::parcel
