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

OrderTable::OrderTable() : OrderTable(OrderColumnTitles()) {}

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
    cells.resize(titles_.size());
}

int OrderTable::IndexOfLocked(RowId id) const {
    auto it = std::lower_bound(rows_.begin(), rows_.end(), id,
                               [](const TableRow& row, RowId value) { return row.id < value; });
    if (it == rows_.end() || it->id != id)
        return -1;
    return static_cast<int>(it - rows_.begin());
}

RowId OrderTable::AppendRow(std::vector<std::string> cells, std::int64_t item) {
    FitCells(cells);
    std::lock_guard lock(mutex_);
    const RowId id = nextId_++;
    rows_.push_back(TableRow{id, std::move(cells), item, std::nullopt});
    const int row = static_cast<int>(rows_.size()) - 1;
    AnnounceLocked({TableChange::Kind::kRowsInserted, row, row});
    return id;
}

RowId OrderTable::AppendRows(std::vector<TableRow> rows) {
    if (rows.empty())
        return 0;
    for (TableRow& row : rows)
        FitCells(row.cells);
    std::lock_guard lock(mutex_);
    const int first = static_cast<int>(rows_.size());
    const RowId firstId = nextId_;
    rows_.reserve(rows_.size() + rows.size());
    for (TableRow& row : rows) {
        row.id = nextId_++;
        rows_.push_back(std::move(row));
    }
    AnnounceLocked({TableChange::Kind::kRowsInserted, first, static_cast<int>(rows_.size()) - 1});
    return firstId;
}

void OrderTable::ReplaceRows(std::vector<TableRow> rows) {
    for (TableRow& row : rows)
        FitCells(row.cells);
    std::lock_guard lock(mutex_);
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
    std::sort(indexes.begin(), indexes.end());
    indexes.erase(std::unique(indexes.begin(), indexes.end()), indexes.end());
    if (indexes.empty())
        return 0;

    // Runs of neighbouring rows, announced from the last so that earlier indexes stay valid.
    std::vector<std::pair<int, int>> runs;
    for (int index : indexes) {
        if (!runs.empty() && runs.back().second + 1 == index)
            runs.back().second = index;
        else
            runs.emplace_back(index, index);
    }
    std::size_t next = 0;
    std::size_t kept = 0;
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
    std::lock_guard lock(mutex_);
    const int row = IndexOfLocked(id);
    if (row < 0)
        return false;
    int first = ColumnCount();
    int last = -1;
    for (const auto& [column, text] : cells) {
        if (column < 0 || column >= ColumnCount())
            return false;
    }
    for (const auto& [column, text] : cells) {
        rows_[row].cells[column] = text;
        first = std::min(first, column);
        last = std::max(last, column);
    }
    if (last >= 0)
        AnnounceLocked({TableChange::Kind::kCellsChanged, row, row, first, last});
    return true;
}

bool OrderTable::SetItem(RowId id, std::int64_t item) {
    std::lock_guard lock(mutex_);
    const int row = IndexOfLocked(id);
    if (row < 0)
        return false;
    rows_[row].item = item;
    AnnounceLocked({TableChange::Kind::kCellsChanged, row, row, 0, -1});
    return true;
}

bool OrderTable::SetLostAnswer(RowId id, std::optional<LostAnswer> lost) {
    std::lock_guard lock(mutex_);
    const int row = IndexOfLocked(id);
    if (row < 0)
        return false;
    rows_[row].lostAnswer = std::move(lost);
    return true;
}

std::string OrderTable::CellText(int row, int column) const {
    std::lock_guard lock(mutex_);
    if (row < 0 || row >= static_cast<int>(rows_.size()) || column < 0 || column >= ColumnCount())
        return {};
    return rows_[row].cells[column];
}

std::optional<TableRow> OrderTable::RowAt(int row) const {
    std::lock_guard lock(mutex_);
    if (row < 0 || row >= static_cast<int>(rows_.size()))
        return std::nullopt;
    return rows_[row];
}

std::optional<TableRow> OrderTable::RowById(RowId id) const {
    std::lock_guard lock(mutex_);
    const int row = IndexOfLocked(id);
    if (row < 0)
        return std::nullopt;
    return rows_[row];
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
    return rows_[row].cells[column];
}

std::vector<RowId> OrderTable::RowIds(int first, int count) const {
    std::lock_guard lock(mutex_);
    std::vector<RowId> ids;
    const int size = static_cast<int>(rows_.size());
    if (first < 0 || count <= 0 || first >= size)
        return ids;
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
    out.assign(rows_.begin() + first, rows_.begin() + end);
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
    for (std::size_t i = 0; i < pending_.size(); ++i) {
        const TableChange current = pending_[i];
        const auto listeners = listeners_;
        for (const auto& subscription : listeners)
            if (subscription->active)
                subscription->listener(current);
    }
    pending_.clear();
    delivering_ = false;
}

}  // namespace kelvari::parcel
