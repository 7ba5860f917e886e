#pragma once
// The rows of the batch order tab (ten text columns, an item value and a state per row) and,
// with its own five columns, the consumption table of the records page. Safe to use from any
// thread: one lock guards the rows. A view follows the table through change notifications.
//
// An order row's status column is its state (row_state.h): the table keeps the state and makes
// the column's text from it whenever the row is read. A text that comes into the column (a row
// appended with its cells, a cell written) is read as a state by RowStateFromText.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/parcel/row_state.h"

namespace kelvari::parcel {

// Columns of the order table.
enum OrderColumn : int {
    kColumnNumber = 0,     // 序号: the row's caption, its 1-based number when it was added
    kColumnWaybill = 1,    // 快递单号
    kColumnSender = 2,     // 发货信息
    kColumnReceiver = 3,   // 收货信息
    kColumnGoods = 4,      // 物品
    kColumnWeight = 5,     // 重量
    kColumnPrice = 6,      // 价格
    kColumnCompany = 7,    // 快递公司
    kColumnOrderTime = 8,  // 下单时间
    kColumnStatus = 9,     // 状态
    kOrderColumnCount = 10,
};

// Columns of the consumption table.
enum ConsumptionColumn : int {
    kConsumptionOrderNumber = 0,  // 订单号 (the caption)
    kConsumptionMoney = 1,        // 金额
    kConsumptionType = 2,         // 类型
    kConsumptionTime = 3,         // 时间
    kConsumptionRemark = 4,       // 说明
    kConsumptionColumnCount = 5,
};

const std::vector<std::string>& OrderColumnTitles();
const std::vector<std::string>& ConsumptionColumnTitles();

// Identifies a row for as long as it lives; never reused by the same table. 0 names no row.
using RowId = std::uint64_t;

// An order request of the row that never got an answer: the service may have ordered the row
// all the same, so it is looked for among the account's orders before it is sent again.
struct LostAnswer {
    std::int64_t sentAt = 0;  // when the request went out, seconds since 1970 (this clock)
    std::string company;      // the company identifier the request named

    friend bool operator==(const LostAnswer&, const LostAnswer&) = default;
};

struct TableRow {
    RowId id = 0;                    // given by the table
    std::vector<std::string> cells;  // one text per column; cells[0] is the caption
    std::int64_t item = 0;           // the service's order id once the order exists
    std::optional<LostAnswer> lostAnswer;
    // Read from the table: the row's state, which its status cell shows. A row handed to the
    // table takes its state from its status cell instead.
    RowState state;
};

// What decides which commands fit an order row, read without copying its texts.
struct RowFacts {
    RowStatus status = RowStatus::kPending;
    bool hasWaybill = false;
    bool hasOrderId = false;  // the item value names the service's order

    friend bool operator==(const RowFacts&, const RowFacts&) = default;
};

// What changed, in row indexes. Inserted rows are counted after the change, removed rows
// before it, so a view that applies the notifications in order stays in step.
struct TableChange {
    enum class Kind { kRowsInserted, kRowsRemoved, kCellsChanged, kReset };
    Kind kind = Kind::kReset;
    int firstRow = 0;
    int lastRow = -1;  // inclusive
    int firstColumn = 0;
    int lastColumn = -1;  // inclusive; kCellsChanged only (the item value counts as no column)

    friend bool operator==(const TableChange&, const TableChange&) = default;
};

class OrderTable {
public:
    // Listeners are called after each change, in the order of the changes, on the thread that
    // made it and with the table locked: they may read the table, and changes they make are
    // announced after the current one. They must not wait for another thread that may be
    // waiting for the table (a Qt model posts the change to its own thread).
    using Listener = std::function<void(const TableChange&)>;

    OrderTable();  // the ten order columns, column 9 showing the row's state
    // A table of other columns; its rows have no state.
    explicit OrderTable(std::vector<std::string> columnTitles);
    OrderTable(const OrderTable&) = delete;
    OrderTable& operator=(const OrderTable&) = delete;

    int ColumnCount() const { return static_cast<int>(titles_.size()); }
    const std::vector<std::string>& ColumnTitles() const { return titles_; }
    std::string ColumnTitle(int column) const;

    int RowCount() const;

    // Appends one row. Cells beyond the column count are dropped, missing ones are empty.
    RowId AppendRow(std::vector<std::string> cells, std::int64_t item = 0);
    // Appends many rows with one notification; the ids of the rows given are ignored. Returns
    // the id of the first row appended (0 when none).
    RowId AppendRows(std::vector<TableRow> rows);
    // Replaces every row (a history query): one reset notification.
    void ReplaceRows(std::vector<TableRow> rows);
    // Removes every row (one reset notification), first handing them as read (ids, states and
    // status texts kept) to `keep`, which is called with the table locked, as listeners are: no
    // change falls between what it is given and the clearing.
    void TakeAllRows(const std::function<void(std::vector<TableRow>)>& keep);
    bool RemoveRow(RowId id);
    // Removes the rows that still exist; one notification per run of neighbouring rows, the
    // last run first. Returns how many were removed.
    int RemoveRows(std::span<const RowId> ids);
    void Clear();

    // A text written into the status column sets the state it stands for (RowStateFromText).
    bool SetCell(RowId id, int column, std::string text);
    // Sets several cells of one row with one notification spanning their columns.
    bool SetCells(RowId id, std::span<const std::pair<int, std::string>> cells);
    // The same, and the row's state, still with one notification (the status column included).
    bool SetCells(RowId id, std::span<const std::pair<int, std::string>> cells, RowState state);
    // Announces the status column. False when the row is gone or the table has no states.
    bool SetState(RowId id, RowState state);
    // Sets the state only when `allowed` holds for the row as it is at that moment: the test and
    // the change are one step, so of two threads taking the same row only one succeeds.
    // `allowed` is called with the table locked, as listeners are.
    bool SetStateIf(RowId id, RowState state, const std::function<bool(const RowFacts&)>& allowed);
    bool SetItem(RowId id, std::int64_t item);
    // Marks the row's last request as unanswered, or (nullopt) clears the mark. No column shows
    // it, so nothing is announced.
    bool SetLostAnswer(RowId id, std::optional<LostAnswer> lost);

    // Reading. Out-of-range indexes give "", nullopt, -1 or 0.
    std::string CellText(int row, int column) const;
    std::optional<TableRow> RowAt(int row) const;
    std::optional<TableRow> RowById(RowId id) const;
    int IndexOf(RowId id) const;
    RowId IdAt(int row) const;
    // The cell of the row with this id; "" when the row is gone or the column out of range.
    std::string CellTextById(RowId id, int column) const;
    // The state of the row; pending when there is no such row.
    RowState State(int row) const;
    // The facts of the rows with these ids that still exist, in the order given.
    std::vector<RowFacts> FactsOf(std::span<const RowId> ids) const;
    // The ids of up to `count` rows from `first`.
    std::vector<RowId> RowIds(int first, int count) const;
    // A copy of up to `count` rows from `first`: how exports read a table that may change.
    std::vector<TableRow> ReadRows(int first, int count) const;

    // Returns a handle for Unsubscribe. Once Unsubscribe returns, the listener is not called
    // again. With `startWithReset` the listener is first called with a reset at once, under the
    // same lock, so that what it reads then and the changes after it fit together (a view
    // taking the table's rows). Not to be called from a listener.
    int Subscribe(Listener listener, bool startWithReset = false);
    void Unsubscribe(int handle);

private:
    void FitCells(std::vector<std::string>& cells) const;
    // A row coming in: its cells fitted, its status text turned into its state.
    void TakeIn(TableRow& row) const;
    // A row going out: a copy whose status cell shows its state.
    TableRow Shown(const TableRow& row) const;
    std::string CellTextLocked(const TableRow& row, int column) const;
    bool SetCellsAndState(RowId id, std::span<const std::pair<int, std::string>> cells,
                          std::optional<RowState> state);
    RowFacts FactsLocked(const TableRow& row) const;
    int IndexOfLocked(RowId id) const;
    // Queues the change and, unless a delivery is under way, calls the listeners for every
    // queued change. Called with the lock held.
    void AnnounceLocked(const TableChange& change);

    std::vector<std::string> titles_;
    int statusColumn_ = -1;  // the column that shows the state; -1: the rows have none
    mutable std::recursive_mutex mutex_;
    std::vector<TableRow> rows_;  // ids ascend with the position
    RowId nextId_ = 1;
    int nextHandle_ = 1;
    struct Subscription {
        int handle;
        Listener listener;
        bool active = true;
    };
    std::vector<std::shared_ptr<Subscription>> listeners_;
    std::vector<TableChange> pending_;
    bool delivering_ = false;
};

}  // namespace kelvari::parcel
