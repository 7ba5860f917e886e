#pragma once
// New rows for the order table, handed over in steps: a view gets one notification per step
// rather than one per row. Each row is numbered in column 1 (序号) after the rows the table
// holds when its step arrives, as rows appended one by one would be.

#include <cstddef>
#include <utility>
#include <vector>

#include "core/parcel/order_table.h"

namespace kelvari::parcel {

class NumberedRowAppender {
public:
    // `step`: the most rows handed to the table at once.
    NumberedRowAppender(OrderTable& table, std::size_t step);
    ~NumberedRowAppender() { Flush(); }
    NumberedRowAppender(const NumberedRowAppender&) = delete;
    NumberedRowAppender& operator=(const NumberedRowAppender&) = delete;

    // The next row; a full step goes to the table at once.
    void Add(TableRow row);
    // Hands the rows held so far to the table.
    void Flush();
    // Drops the rows held and takes those handed over out of the table again (the ones still
    // there), so that the table is as it was; the rows that were there before stay.
    void Withdraw();
    // Rows added since the start (or the last Withdraw), handed over or not.
    int Added() const { return added_; }

private:
    OrderTable& table_;
    std::size_t step_;
    int added_ = 0;
    std::vector<TableRow> held_;
    std::vector<std::pair<RowId, std::size_t>> appended_;  // first id and count of each step
};

}  // namespace kelvari::parcel
