#pragma once
// The rows of the order table that are not ordered yet, kept in a file of the run folder per
// account, so that a crash, a kill or a closed window loses none of them: the window writes them
// a few seconds after each change and offers them back at the next login of the same account.
//
// The file is CSV in UTF-8 (every cell of a row, quoted where needed, and for a row whose last
// request got no answer two more fields: the time it was sent and the company it named),
// written atomically and readable by its owner only. The account name only picks the file (by its
// MD5), so no name can lead outside the folder.

#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/parcel/order_table.h"

namespace kelvari::parcel {

// "<run folder>/pending/<MD5 of the account, hex>.csv".
std::string PendingRowsPath(const std::string& runFolder, std::string_view account);

// The rows not ordered yet that a history query took out of the table. They are kept in the
// file with the table's own until they come back into the table (the undo of the query) or are
// given up on purpose (the offer at the next login declined). Safe to use from any thread.
class SetAsideRows {
public:
    // Keeps the pending rows (IsRowPending) among `rows`, after those kept already.
    void AddPending(std::vector<TableRow> rows);
    // Lets go of the rows with these ids (they are back in the table).
    void Forget(std::span<const RowId> ids);
    // Every row kept, in order; TakeAll empties the store.
    std::vector<TableRow> Rows() const;
    std::vector<TableRow> TakeAll();
    int Count() const;

private:
    mutable std::mutex mutex_;
    std::vector<TableRow> rows_;
};

// How many rows of the table are pending (IsRowPending).
int PendingRowCount(const OrderTable& table);

// Writes the pending rows to the file, replacing it: those set aside first, then the table's (a
// row in both at once, by its id, is written once); with none the file is removed. False when the
// file could not be written (the old one then stays as it was).
bool SavePendingRows(const OrderTable& table, const std::string& path,
                     const SetAsideRows* setAside = nullptr);

// The rows in the file, each with as many cells as `columns` (extra cells dropped, missing ones
// empty), the state its status text stands for and its unanswered-request mark when it has one;
// none when there is no file or it cannot be read.
std::vector<TableRow> LoadPendingRows(const std::string& path, int columns);

}  // namespace kelvari::parcel
