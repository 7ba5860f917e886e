#pragma once
// The rows of the order table that are not ordered yet, kept in a file of the run folder per
// account, so that a crash, a kill or a closed window loses none of them: the window writes them
// a few seconds after each change and offers them back at the next login of the same account.
//
// The file is CSV in UTF-8 (every cell of a row, quoted where needed, and for a row whose last
// request got no answer two more fields: the time it was sent and the company it named),
// written atomically and readable by its owner only. The account name only picks the file (by its
// MD5), so no name can lead outside the folder.

#include <string>
#include <string_view>
#include <vector>

#include "core/parcel/order_table.h"

namespace kelvari::parcel {

// "<run folder>/pending/<MD5 of the account, hex>.csv".
std::string PendingRowsPath(const std::string& runFolder, std::string_view account);

// Writes the table's pending rows (IsRowPending) to the file, replacing it; with none the file
// is removed. False when the file could not be written (the old one then stays as it was).
bool SavePendingRows(const OrderTable& table, const std::string& path);

// The rows in the file, each with as many cells as `columns` (extra cells dropped, missing ones
// empty), the state its status text stands for and its unanswered-request mark when it has one;
// none when there is no file or it cannot be read.
std::vector<TableRow> LoadPendingRows(const std::string& path, int columns);

}  // namespace kelvari::parcel
