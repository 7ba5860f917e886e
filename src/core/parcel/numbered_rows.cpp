/*
 * Collects rows and appends them to the table in batches of `step`, numbering each batch from the
 * table's row count when it is flushed. It records each batch's first id and count so that
 * Withdraw can remove them.
 */
#include "core/parcel/numbered_rows.h"

#include <string>

namespace kelvari::parcel {

NumberedRowAppender::NumberedRowAppender(OrderTable& table, std::size_t step)
    : table_(table), step_(step) {}

void NumberedRowAppender::Add(TableRow row) {
    held_.push_back(std::move(row));
    ++added_;
    if (held_.size() >= step_)
        Flush();
}

void NumberedRowAppender::Flush() {
    if (held_.empty())
        return;
    const int base = table_.RowCount();
    for (std::size_t i = 0; i < held_.size(); ++i)
        held_[i].cells[kColumnNumber] = std::to_string(base + static_cast<int>(i) + 1);
    const std::size_t count = held_.size();
    const RowId first = table_.AppendRows(std::move(held_));
    // A zero first id records nothing, so Withdraw leaves that batch alone.
    if (first != 0)
        appended_.emplace_back(first, count);
    held_.clear();
}

void NumberedRowAppender::Withdraw() {
    held_.clear();
    std::vector<RowId> ids;
    for (const auto& [first, count] : appended_)
        for (std::size_t i = 0; i < count; ++i)
            ids.push_back(first + i);
    table_.RemoveRows(ids);
    appended_.clear();
    added_ = 0;
}

}  // namespace kelvari::parcel
