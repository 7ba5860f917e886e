/*
 * Keeps rows of text cells behind one recursive lock and reports every change to subscribed
 * listeners as row and column ranges. Each row gets an id that grows with its position, so lookups
 * by id are binary searches. For the order columns, the status cell is stored as a RowState:
 * TakeIn turns an incoming status text into a state and blanks the cell, and Shown turns the state
 * back into text whenever a row leaves the table. Changes queue in pending_ and go out in order
 * through AnnounceLocked. Because the mutex is recursive, a listener that changes the table has
 * its change queued and sent after the current one.
 */
#include "core/parcel/order_table.h"

#include <algorithm>

namespace kelvari::parcel {

const std::vector<std::string>& OrderColumnTitles() {
    static const std::vector<std::string> titles = {"序号",     "快递单号", "发货信息", "收货信息",
                                                    "物品",     "重量",     "价格",     "快递公司",
                                                    "下单时间", "状态"};
    return titles;
}

const std::vector<std::string>& ConsumptionColumnTitles() {
    static const std::vector<std::string> titles = {"订单号", "金额", "类型", "时间", "说明"};
    return titles;
}

OrderTable::OrderTable() : OrderTable(OrderColumnTitles()) {
    // The delegated constructor leaves statusColumn_ at -1, so only this default table stores
    // states.
    statusColumn_ = kColumnStatus;
}

OrderTable::OrderTable(std::vector<std::string> columnTitles) : titles_(std::move(columnTitles)) {}

std::string OrderTable::ColumnTitle(int column) const {
    if (column < 0 || column >= ColumnCount())
        return {};
    return titles_[column];
}

int OrderTable::RowCount() const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(rows_.size());
}

void OrderTable::FitCells(std::vector<std::string>& cells) const {
    // Extra cells are cut off and missing ones are filled with empty strings, so every stored row
    // has exactly ColumnCount cells.
    cells.resize(titles_.size());
}

// The status cell stays empty inside the table: the state is all there is of it.
void OrderTable::TakeIn(TableRow& row) const {
    // This runs outside the lock in callers; it reads only titles_ and statusColumn_, which never
    // change after construction.
    FitCells(row.cells);
    if (statusColumn_ < 0)
        return;
    row.state = RowStateFromText(row.cells[statusColumn_]);
    row.cells[statusColumn_].clear();
}

TableRow OrderTable::Shown(const TableRow& row) const {
    TableRow shown = row;
    if (statusColumn_ >= 0)
        shown.cells[statusColumn_] = RowStateText(row.state);
    return shown;
}

std::string OrderTable::CellTextLocked(const TableRow& row, int column) const {
    // Callers have already checked the column range; the status column is always made from the
    // state, never from the stored cell, which stays empty.
    return column == statusColumn_ ? RowStateText(row.state) : row.cells[column];
}

RowFacts OrderTable::FactsLocked(const TableRow& row) const {
    // The size test keeps tables with fewer than two columns from indexing past their cells; such
    // rows report no waybill.
    return {row.state.status,
            row.cells.size() > kColumnWaybill && !row.cells[kColumnWaybill].empty(), row.item != 0};
}

int OrderTable::IndexOfLocked(RowId id) const {
    // The binary search needs rows_ to stay sorted by id. Appends take ever-larger ids from
    // nextId_, ReplaceRows numbers rows in their order, and removal keeps the order.
    auto it = std::lower_bound(rows_.begin(), rows_.end(), id,
                               [](const TableRow& row, RowId value) { return row.id < value; });
    if (it == rows_.end() || it->id != id)
        return -1;
    return static_cast<int>(it - rows_.begin());
}

RowId OrderTable::AppendRow(std::vector<std::string> cells, std::int64_t item) {
    // The id 0 placeholder is replaced under the lock, so ids are handed out in the same order as
    // rows are pushed.
    TableRow added{0, std::move(cells), item, std::nullopt, {}};
    TakeIn(added);
    std::lock_guard lock(mutex_);
    const RowId id = nextId_++;
    added.id = id;
    rows_.push_back(std::move(added));
    const int row = static_cast<int>(rows_.size()) - 1;
    AnnounceLocked({TableChange::Kind::kRowsInserted, row, row});
    return id;
}

RowId OrderTable::AppendRows(std::vector<TableRow> rows) {
    // An empty batch returns 0, which names no row, and sends no notification.
    if (rows.empty())
        return 0;
    for (TableRow& row : rows)
        TakeIn(row);
    std::lock_guard lock(mutex_);
    const int first = static_cast<int>(rows_.size());
    const RowId firstId = nextId_;
    rows_.reserve(rows_.size() + rows.size());
    for (TableRow& row : rows) {
        row.id = nextId_++;
        rows_.push_back(std::move(row));
    }
    // One insertion notification covers the whole block, from the first new index to the last.
    AnnounceLocked({TableChange::Kind::kRowsInserted, first, static_cast<int>(rows_.size()) - 1});
    return firstId;
}

void OrderTable::ReplaceRows(std::vector<TableRow> rows) {
    for (TableRow& row : rows)
        TakeIn(row);
    std::lock_guard lock(mutex_);
    // The rows get fresh ids in their given order, so ids of earlier rows are never reused and ids
    // still ascend with position.
    for (TableRow& row : rows)
        row.id = nextId_++;
    rows_ = std::move(rows);
    AnnounceLocked({TableChange::Kind::kReset});
}

bool OrderTable::RemoveRow(RowId id) {
    return RemoveRows(std::span<const RowId>(&id, 1)) == 1;
}

int OrderTable::RemoveRows(std::span<const RowId> ids) {
    std::lock_guard lock(mutex_);
    std::vector<int> indexes;
    indexes.reserve(ids.size());
    for (RowId id : ids) {
        int index = IndexOfLocked(id);
        if (index >= 0)
            indexes.push_back(index);
    }
    // Sorting and removing duplicates makes repeated or gone ids count once or not at all, so the
    // return value is the number of rows actually removed.
    std::sort(indexes.begin(), indexes.end());
    indexes.erase(std::unique(indexes.begin(), indexes.end()), indexes.end());
    if (indexes.empty())
        return 0;

    // Runs of neighbouring rows, announced from the last so that earlier indexes stay valid.
    std::vector<std::pair<int, int>> runs;
    // Example: indexes {2,3,5} give runs (2,3) and (5,5). They are announced as 5 first and then
    // 2–3, so an index announced earlier never moves a later one.
    for (int index : indexes) {
        if (!runs.empty() && runs.back().second + 1 == index)
            runs.back().second = index;
        else
            runs.emplace_back(index, index);
    }
    std::size_t next = 0;
    std::size_t kept = 0;
    // A single in-place compaction moves each kept row down past the removed ones; indexes is
    // sorted, so next only ever moves forward.
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        if (next < indexes.size() && static_cast<std::size_t>(indexes[next]) == i) {
            ++next;
            continue;
        }
        if (kept != i)
            rows_[kept] = std::move(rows_[i]);
        ++kept;
    }
    rows_.resize(kept);
    for (auto run = runs.rbegin(); run != runs.rend(); ++run)
        AnnounceLocked({TableChange::Kind::kRowsRemoved, run->first, run->second});
    return static_cast<int>(indexes.size());
}

void OrderTable::TakeAllRows(const std::function<void(std::vector<TableRow>)>& keep) {
    std::lock_guard lock(mutex_);
    std::vector<TableRow> taken;
    taken.reserve(rows_.size());
    // Rows go out through Shown, so status texts are filled in. keep runs while the lock is held,
    // so no other thread can change the table between the copy and the clear.
    for (const TableRow& row : rows_)
        taken.push_back(Shown(row));
    keep(std::move(taken));
    rows_.clear();
    // shrink_to_fit gives the memory back after a large batch has been taken or cleared.
    rows_.shrink_to_fit();
    AnnounceLocked({TableChange::Kind::kReset});
}

void OrderTable::Clear() {
    std::lock_guard lock(mutex_);
    rows_.clear();
    rows_.shrink_to_fit();
    AnnounceLocked({TableChange::Kind::kReset});
}

bool OrderTable::SetCell(RowId id, int column, std::string text) {
    std::pair<int, std::string> cell(column, std::move(text));
    return SetCells(id, std::span(&cell, 1));
}

bool OrderTable::SetCells(RowId id, std::span<const std::pair<int, std::string>> cells) {
    return SetCellsAndState(id, cells, std::nullopt);
}

bool OrderTable::SetCells(RowId id, std::span<const std::pair<int, std::string>> cells,
                          RowState state) {
    return statusColumn_ >= 0 && SetCellsAndState(id, cells, std::move(state));
}

bool OrderTable::SetCellsAndState(RowId id, std::span<const std::pair<int, std::string>> cells,
                                  std::optional<RowState> state) {
    std::lock_guard lock(mutex_);
    const int row = IndexOfLocked(id);
    if (row < 0)
        return false;
    // first starts past the last column and last at -1, so an empty cell list with no state
    // announces nothing and still returns true.
    int first = ColumnCount();
    int last = -1;
    // Every column is checked before any is written, so one bad column leaves the row unchanged
    // instead of half-updated.
    for (const auto& [column, text] : cells) {
        if (column < 0 || column >= ColumnCount())
            return false;
    }
    TableRow& target = rows_[row];
    for (const auto& [column, text] : cells) {
        // A text written into the status column is read as a state and never stored, so the cell
        // stays empty.
        if (column == statusColumn_)
            target.state = RowStateFromText(text);
        else
            target.cells[column] = text;
        first = std::min(first, column);
        last = std::max(last, column);
    }
    // An explicit state wins over a status text written in the same call, because it is applied
    // after the cells.
    if (state) {
        target.state = std::move(*state);
        first = std::min(first, statusColumn_);
        last = std::max(last, statusColumn_);
    }
    if (last >= 0)
        AnnounceLocked({TableChange::Kind::kCellsChanged, row, row, first, last});
    return true;
}

bool OrderTable::SetState(RowId id, RowState state) {
    return SetCells(id, {}, std::move(state));
}

bool OrderTable::SetStateIf(RowId id, RowState state,
                            const std::function<bool(const RowFacts&)>& allowed) {
    std::lock_guard lock(mutex_);
    const int row = IndexOfLocked(id);
    // The test and the change happen under one lock hold. The recursive mutex lets SetCells lock
    // again, and no other thread can remove or change the row in between.
    if (row < 0 || statusColumn_ < 0 || !allowed(FactsLocked(rows_[row])))
        return false;
    return SetCells(id, {}, std::move(state));
}

bool OrderTable::SetItem(RowId id, std::int64_t item) {
    std::lock_guard lock(mutex_);
    const int row = IndexOfLocked(id);
    if (row < 0)
        return false;
    rows_[row].item = item;
    // The column range 0..-1 marks that only the item value changed, since the item counts as no
    // column.
    AnnounceLocked({TableChange::Kind::kCellsChanged, row, row, 0, -1});
    return true;
}

bool OrderTable::SetLostAnswer(RowId id, std::optional<LostAnswer> lost) {
    std::lock_guard lock(mutex_);
    const int row = IndexOfLocked(id);
    if (row < 0)
        return false;
    // Nothing is announced because no column shows this mark.
    rows_[row].lostAnswer = std::move(lost);
    return true;
}

std::string OrderTable::CellText(int row, int column) const {
    std::lock_guard lock(mutex_);
    if (row < 0 || row >= static_cast<int>(rows_.size()) || column < 0 || column >= ColumnCount())
        return {};
    return CellTextLocked(rows_[row], column);
}

std::optional<TableRow> OrderTable::RowAt(int row) const {
    std::lock_guard lock(mutex_);
    if (row < 0 || row >= static_cast<int>(rows_.size()))
        return std::nullopt;
    return Shown(rows_[row]);
}

std::optional<TableRow> OrderTable::RowById(RowId id) const {
    std::lock_guard lock(mutex_);
    const int row = IndexOfLocked(id);
    if (row < 0)
        return std::nullopt;
    return Shown(rows_[row]);
}

int OrderTable::IndexOf(RowId id) const {
    std::lock_guard lock(mutex_);
    return IndexOfLocked(id);
}

RowId OrderTable::IdAt(int row) const {
    std::lock_guard lock(mutex_);
    if (row < 0 || row >= static_cast<int>(rows_.size()))
        return 0;
    return rows_[row].id;
}

std::string OrderTable::CellTextById(RowId id, int column) const {
    std::lock_guard lock(mutex_);
    const int row = IndexOfLocked(id);
    if (row < 0 || column < 0 || column >= ColumnCount())
        return {};
    return CellTextLocked(rows_[row], column);
}

RowState OrderTable::State(int row) const {
    std::lock_guard lock(mutex_);
    if (row < 0 || row >= static_cast<int>(rows_.size()))
        return {};
    return rows_[row].state;
}

std::vector<RowFacts> OrderTable::FactsOf(std::span<const RowId> ids) const {
    std::lock_guard lock(mutex_);
    std::vector<RowFacts> facts;
    facts.reserve(ids.size());
    for (RowId id : ids) {
        const int row = IndexOfLocked(id);
        if (row >= 0)
            facts.push_back(FactsLocked(rows_[row]));
    }
    return facts;
}

std::vector<RowId> OrderTable::RowIds(int first, int count) const {
    std::lock_guard lock(mutex_);
    std::vector<RowId> ids;
    const int size = static_cast<int>(rows_.size());
    if (first < 0 || count <= 0 || first >= size)
        return ids;
    // Comparing count with size − first avoids the overflow that first + count could cause.
    // Example: first 8, count 5, size 10 gives end 10.
    const int end = count > size - first ? size : first + count;
    ids.reserve(end - first);
    for (int i = first; i < end; ++i)
        ids.push_back(rows_[i].id);
    return ids;
}

std::vector<TableRow> OrderTable::ReadRows(int first, int count) const {
    std::lock_guard lock(mutex_);
    std::vector<TableRow> out;
    const int size = static_cast<int>(rows_.size());
    if (first < 0 || count <= 0 || first >= size)
        return out;
    const int end = count > size - first ? size : first + count;
    out.reserve(end - first);
    for (int i = first; i < end; ++i)
        out.push_back(Shown(rows_[i]));
    return out;
}

int OrderTable::Subscribe(Listener listener, bool startWithReset) {
    std::lock_guard lock(mutex_);
    const int handle = nextHandle_++;
    auto subscription = std::make_shared<Subscription>(Subscription{handle, std::move(listener)});
    listeners_.push_back(subscription);
    if (startWithReset)
        subscription->listener(TableChange{TableChange::Kind::kReset});
    return handle;
}

void OrderTable::Unsubscribe(int handle) {
    std::lock_guard lock(mutex_);
    for (auto it = listeners_.begin(); it != listeners_.end(); ++it) {
        if ((*it)->handle == handle) {
            (*it)->active = false;  // a delivery under way skips it from now on
            listeners_.erase(it);
            return;
        }
    }
}

void OrderTable::AnnounceLocked(const TableChange& change) {
    pending_.push_back(change);
    if (delivering_)
        return;  // a listener changed the table: the loop below announces it next
    delivering_ = true;
    // The loop indexes pending_ instead of iterating it, because listeners can append to it during
    // the loop. current is copied because a push_back may reallocate the vector.
    for (std::size_t i = 0; i < pending_.size(); ++i) {
        const TableChange current = pending_[i];
        // Copying the shared pointers lets a listener unsubscribe during delivery without breaking
        // this loop; the active flag then skips it.
        const auto listeners = listeners_;
        for (const auto& subscription : listeners)
            if (subscription->active)
                subscription->listener(current);
    }
    pending_.clear();
    delivering_ = false;
}

}  // namespace kelvari::parcel
