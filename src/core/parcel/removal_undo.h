#pragma once
// Taking back what the last clear, delete or history query took out of the order table.
//
//   RemovalUndo undo;
//   undo.Remember(table, false);  // before a clear or delete
//   table.Clear();
//   undo.Undo(table, setAside);   // the rows come back; rows added since stay
//
// A clear or delete is undone by merging: the rows taken away come back at their places, rows
// still there keep what has happened to them since, rows added since follow. A query replaced
// every row: its undo puts those rows back and keeps only the rows not ordered yet that came
// since. Once nothing is remembered, Undo brings back the rows queries set aside. Not locked: the
// GUI thread owns it; the table and the set-aside store lock themselves.

#include <optional>
#include <vector>

#include "core/parcel/order_table.h"
#include "core/parcel/pending_rows.h"

namespace kelvari::parcel {

class RemovalUndo {
public:
    // Keeps the table's rows as they are now (nothing for an empty table: an earlier undo stays).
    // `replaceAll`: a query is about to replace them all.
    void Remember(const OrderTable& table, bool replaceAll);
    // Whether something is remembered (the set-aside rows aside).
    bool Remembered() const { return taken_.has_value(); }
    // Whether Undo would bring anything back.
    bool CanUndo(const SetAsideRows& setAside) const {
        return Remembered() || setAside.Count() > 0;
    }
    // Brings back what was remembered and forgets it, or else the rows set aside; those that come
    // back are no longer kept as set aside. False when there was nothing to bring back.
    bool Undo(OrderTable& table, SetAsideRows& setAside);

private:
    struct Taken {
        std::vector<TableRow> rows;
        bool replaceAll = false;
    };
    std::optional<Taken> taken_;
};

}  // namespace kelvari::parcel
