/*
 * Mirrors the row ids of an OrderTable into a Qt table model that lives on the GUI thread. The
 * table's subscription calls Queue on whatever thread changes the table. Queue stores the change
 * with the row ids read at that moment and posts at most one ApplyPendingChanges per drained
 * batch. ApplyPendingChanges replays the changes in order on the model's thread, merging inserts
 * that follow on one another. Cell changes are gathered into one rectangle announced by a
 * single-shot timer, and that rectangle is flushed before any row insertion or removal shifts the
 * indexes. Cells are read through the row id held in the mirror.
 */
#include "desktop/parcel/order_table_model.h"

#include <QMetaObject>
#include <algorithm>

#include "desktop/app/qt_support.h"

namespace kelvari::desktop {

using parcel::RowId;
using parcel::TableChange;

OrderTableModel::OrderTableModel(parcel::OrderTable& table, QObject* parent)
    : QAbstractTableModel(parent), table_(table) {
    cellTimer_.setSingleShot(true);
    cellTimer_.setInterval(kCellFlushMs);
    connect(&cellTimer_, &QTimer::timeout, this, &OrderTableModel::FlushCells);
    // The first reset carries the rows there are; every change after it follows in order.
    subscription_ = table_.Subscribe([this](const TableChange& c) { Queue(c); }, true);
    // Applies whatever has already been queued, so rows announced so far are present when the
    // constructor returns. A call posted earlier later finds only what was queued after it.
    ApplyPendingChanges();
}

OrderTableModel::~OrderTableModel() {
    // Once this returns no writer is inside Queue any more; what it posted dies with us.
    table_.Unsubscribe(subscription_);
}

// The ids must be read now: by the time the GUI thread applies the change, the table may have
// moved on. Example: rows 3..5 inserted reads RowIds(3, 3).
void OrderTableModel::Queue(const TableChange& change) {
    Change queued{change, {}};
    // The table is locked here and reads as it is right after the change.
    if (change.kind == TableChange::Kind::kRowsInserted)
        queued.ids = table_.RowIds(change.firstRow, change.lastRow - change.firstRow + 1);
    else if (change.kind == TableChange::Kind::kReset)
        queued.ids = table_.RowIds(0, table_.RowCount());
    bool post = false;
    {
        std::lock_guard lock(queueMutex_);
        queue_.push_back(std::move(queued));
        // Only the first change after a drain posts an apply; later ones ride along in the same
        // queue.
        post = !applyPosted_;
        applyPosted_ = true;
    }
    // Posting happens outside the lock.
    if (post)
        QMetaObject::invokeMethod(this, &OrderTableModel::ApplyPendingChanges,
                                  Qt::QueuedConnection);
}

void OrderTableModel::ApplyPendingChanges() {
    std::vector<Change> changes;
    {
        std::lock_guard lock(queueMutex_);
        // Clearing the flag under the same lock means any change queued after the swap posts a new
        // apply.
        changes.swap(queue_);
        applyPosted_ = false;
    }
    // Rows appended one after another (a paste, typed lines) become one insertion.
    int pendingFirst = -1;
    std::vector<RowId> pendingIds;
    auto insertPending = [&] {
        if (pendingFirst >= 0)
            InsertRows(pendingFirst, std::move(pendingIds));
        pendingFirst = -1;
        pendingIds.clear();
    };
    for (Change& c : changes) {
        if (c.change.kind == TableChange::Kind::kRowsInserted) {
            const int first = c.change.firstRow;
            // Example: pending first 10 with 2 ids merges an insert at 12. An insert at 11 instead
            // flushes the pending block and starts a new one.
            if (pendingFirst >= 0 && first == pendingFirst + static_cast<int>(pendingIds.size())) {
                pendingIds.insert(pendingIds.end(), c.ids.begin(), c.ids.end());
                continue;
            }
            insertPending();
            pendingFirst = first;
            pendingIds = std::move(c.ids);
            continue;
        }
        // Any other kind first flushes the pending insertion, so the order of changes is kept.
        insertPending();
        Apply(c);
    }
    insertPending();
}

void OrderTableModel::InsertRows(int first, std::vector<RowId> ids) {
    if (ids.empty())
        return;
    // The changes come in order, so the place fits the mirror; clamped all the same, so that
    // no index can ever point past it.
    first = std::clamp(first, 0, static_cast<int>(mirror_.size()));
    // The dirty rectangle is in pre-insert row numbers, so it is announced before the rows shift.
    FlushCells();
    beginInsertRows({}, first, first + static_cast<int>(ids.size()) - 1);
    mirror_.insert(mirror_.begin() + first, ids.begin(), ids.end());
    endInsertRows();
}

void OrderTableModel::Apply(const Change& c) {
    const int size = static_cast<int>(mirror_.size());
    switch (c.change.kind) {
        case TableChange::Kind::kRowsInserted:
            InsertRows(c.change.firstRow, c.ids);
            break;
        case TableChange::Kind::kRowsRemoved: {
            const int first = std::max(c.change.firstRow, 0);
            // Example: removing 5..9 with 7 rows mirrored removes 5..6. A range wholly outside the
            // mirror is skipped.
            const int last = std::min(c.change.lastRow, size - 1);
            if (first > last)
                break;
            FlushCells();
            beginRemoveRows({}, first, last);
            mirror_.erase(mirror_.begin() + first, mirror_.begin() + last + 1);
            endRemoveRows();
            break;
        }
        case TableChange::Kind::kReset:
            // The mirror is replaced wholesale, so pending cell ranges lose their meaning and are
            // dropped unannounced.
            cellsDirty_ = false;
            cellTimer_.stop();
            beginResetModel();
            mirror_ = c.ids;
            endResetModel();
            break;
        case TableChange::Kind::kCellsChanged: {
            const int top = std::max(c.change.firstRow, 0);
            const int bottom = std::min(c.change.lastRow, size - 1);
            if (top > bottom || c.change.lastColumn < c.change.firstColumn)
                break;  // the item value alone: nothing shows it
            const int left = std::max(c.change.firstColumn, 0);
            // Columns are clamped to the table's columns. Rows clamped to the mirror keep the
            // block inside the model.
            const int right = std::min(c.change.lastColumn, columnCount() - 1);
            // Example: rows 2..3 dirty, then 7..7, gives the block 2..7; unchanged rows inside it
            // are announced too.
            if (!cellsDirty_) {
                cellsDirty_ = true;
                dirtyTop_ = top, dirtyBottom_ = bottom, dirtyLeft_ = left, dirtyRight_ = right;
            } else {
                dirtyTop_ = std::min(dirtyTop_, top);
                dirtyBottom_ = std::max(dirtyBottom_, bottom);
                dirtyLeft_ = std::min(dirtyLeft_, left);
                dirtyRight_ = std::max(dirtyRight_, right);
            }
            // A running timer is not restarted, so the first change sets the deadline and bursts
            // are announced at most once per interval.
            if (!cellTimer_.isActive())
                cellTimer_.start();
            break;
        }
    }
}

void OrderTableModel::FlushCells() {
    cellTimer_.stop();
    if (!cellsDirty_)
        return;
    cellsDirty_ = false;
    const int last = static_cast<int>(mirror_.size()) - 1;
    // Rows may have been removed since the block was recorded, so the bottom is clamped to the
    // mirror. A top beyond it drops the announcement.
    if (dirtyTop_ > last)
        return;
    emit dataChanged(index(dirtyTop_, dirtyLeft_), index(std::min(dirtyBottom_, last), dirtyRight_),
                     {Qt::DisplayRole});
}

int OrderTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(mirror_.size());
}

int OrderTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : table_.ColumnCount();
}

QVariant OrderTableModel::data(const QModelIndex& index, int role) const {
    // An index past the mirror reads empty instead of reaching the table.
    if (!index.isValid() || index.row() >= static_cast<int>(mirror_.size()))
        return {};
    if (role == Qt::DisplayRole || role == Qt::ToolTipRole)
        return ToQt(table_.CellTextById(mirror_[index.row()], index.column()));
    return {};
}

QVariant OrderTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole)
        return {};
    if (orientation == Qt::Horizontal)
        return ToQt(table_.ColumnTitle(section));
    // Vertical headers number rows from 1.
    return section + 1;
}

RowId OrderTableModel::RowIdAt(int row) const {
    return row >= 0 && row < static_cast<int>(mirror_.size()) ? mirror_[row] : 0;
}

// Indexes of other models and invalid ones are skipped. Rows are sorted and made unique because a
// row selection carries one index per column, and id 0 is never returned.
std::vector<RowId> OrderTableModel::RowIds(const QModelIndexList& indexes) const {
    std::vector<int> rows;
    rows.reserve(indexes.size());
    for (const QModelIndex& i : indexes)
        if (i.isValid() && i.model() == this)
            rows.push_back(i.row());
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    std::vector<RowId> ids;
    for (int row : rows)
        if (RowId id = RowIdAt(row))
            ids.push_back(id);
    return ids;
}

int OrderTableModel::RowOf(RowId id) const {
    // Binary search, valid only because the mirror is kept ascending like the table.
    auto it = std::lower_bound(mirror_.begin(), mirror_.end(), id);
    return it != mirror_.end() && *it == id ? static_cast<int>(it - mirror_.begin()) : -1;
}

}  // namespace kelvari::desktop
