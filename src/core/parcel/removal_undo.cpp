#include "core/parcel/removal_undo.h"

#include <unordered_map>
#include <unordered_set>

#include "core/parcel/order_submission.h"

namespace kelvari::parcel {
namespace {

std::vector<RowId> IdsOf(const std::vector<TableRow>& rows) {
    std::vector<RowId> ids;
    ids.reserve(rows.size());
    for (const TableRow& row : rows)
        ids.push_back(row.id);
    return ids;
}

// The query's page goes; rows not ordered yet that came since stay, after the ones coming back.
void KeepNewPending(std::vector<TableRow>& rows, std::vector<TableRow> now,
                    const std::vector<RowId>& back) {
    const std::unordered_set<RowId> coming(back.begin(), back.end());
    for (TableRow& row : now)
        if (IsRowPending(row.state) && !coming.contains(row.id))
            rows.push_back(std::move(row));
}

// The rows taken away come back at their places; rows that are still there keep what has
// happened to them since, and rows added since follow.
void MergeWithCurrent(std::vector<TableRow>& rows, std::vector<TableRow> now) {
    std::unordered_map<RowId, std::size_t> current;
    for (std::size_t i = 0; i < now.size(); ++i)
        current.emplace(now[i].id, i);
    std::vector<bool> placed(now.size(), false);
    for (TableRow& row : rows) {
        if (auto it = current.find(row.id); it != current.end()) {
            row = now[it->second];
            placed[it->second] = true;
        }
    }
    for (std::size_t i = 0; i < now.size(); ++i)
        if (!placed[i])
            rows.push_back(std::move(now[i]));
}

}  // namespace

void RemovalUndo::Remember(const OrderTable& table, bool replaceAll) {
    const int count = table.RowCount();
    if (count == 0)
        return;
    taken_ = Taken{table.ReadRows(0, count), replaceAll};
}

bool RemovalUndo::Undo(OrderTable& table, SetAsideRows& setAside) {
    if (!taken_) {
        // Into the table first, then out of the store: a save in between keeps them twice, not
        // never.
        std::vector<TableRow> aside = setAside.Rows();
        if (aside.empty())
            return false;
        const std::vector<RowId> ids = IdsOf(aside);
        table.AppendRows(std::move(aside));
        setAside.Forget(ids);
        return true;
    }
    std::vector<TableRow> rows = std::move(taken_->rows);
    const bool replaceAll = taken_->replaceAll;
    taken_.reset();
    const std::vector<RowId> back = IdsOf(rows);
    std::vector<TableRow> now = table.ReadRows(0, table.RowCount());
    if (replaceAll)
        KeepNewPending(rows, std::move(now), back);
    else
        MergeWithCurrent(rows, std::move(now));
    table.ReplaceRows(std::move(rows));
    setAside.Forget(back);
    return true;
}

}  // namespace kelvari::parcel
